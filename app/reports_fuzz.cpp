// Fuzzes the report encoding and the address splitting with arbitrary bytes:
// the encoding must decode back to its input (white space as "+") and use
// only its own alphabet; a parsed address never carries what would break
// the request line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/reports.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string encoded = hm::PercentEncode(bytes);
  std::string decoded;
  for (size_t i = 0; i < encoded.size(); ++i) {
    char c = encoded[i];
    if (c == '%') {
      if (i + 2 >= encoded.size()) std::abort();
      decoded += static_cast<char>(std::strtol(encoded.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else if (c == '+') {
      decoded += ' ';
    } else if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      decoded += c;
    } else {
      std::abort();
    }
  }
  std::string spaced = bytes;
  for (char& c : spaced) {
    if (c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r') c = ' ';
  }
  if (decoded != spaced) std::abort();

  hm::ParsedAddress parsed;
  if (hm::ParseHttpAddress(bytes, &parsed)) {
    if (parsed.server.empty() || parsed.port == 0 || parsed.objectPath.empty() ||
        parsed.objectPath[0] != '/') {
      std::abort();
    }
    if (parsed.objectPath.find_first_of(std::string("\r\n \0", 4)) != std::string::npos) std::abort();
  }
  hm::UrlEncodeUtf8(bytes);
  return 0;
}
