// The single-file commands and the version rule; Publish is in publish.cpp.
#include "tools/hmpack/pack.h"

#include <algorithm>
#include <cstdio>

#include "compress/lzari.h"
#include "tools/hmpack/file_io.h"
#include "tools/hmpack/hashing_io.h"
#include "tools/hmpack/pack_text.h"

namespace hm {
namespace hmpack {

namespace fs = std::filesystem;

// Refuses a missing path or a directory before anything is opened, so `out` is never created for
// such input. The size read here is handed to the encoder together with the path.
bool CompressFile(const fs::path& in, const fs::path& out, std::string* error) {
  std::error_code ec;
  uint64_t size = fs::file_size(in, ec);
  if (ec || !fs::is_regular_file(in, ec)) return Fail(error, "cannot read " + Show(in));
  return EncodeToFile(in, size, out, nullptr, nullptr, error);
}

// Opens the input once only to make sure it exists and holds at least the 4-byte header. The
// decoder then writes to `out` + ".hmpack-tmp", which replaces `out` only after a full decode, so
// a failed call leaves `out` as it was.
bool DecompressFile(const std::string& in, const std::string& out, std::string* error) {
  UniqueFile probe(std::fopen(in.c_str(), "rb"));
  if (!probe) return Fail(error, "cannot read " + in);
  unsigned char header[4];
  size_t got = std::fread(header, 1, 4, probe.get());
  // Closes the probe before the decoder opens the same file by name.
  probe.reset();
  if (got < 4) return Fail(error, in + " is not a compressed file: shorter than its 4-byte header");
  std::string temp = out + ".hmpack-tmp";
  if (!LZARI().DecodeFile(temp.c_str(), in.c_str())) {
    std::remove(temp.c_str());
    return Fail(error, "cannot decompress " + in + " into " + temp);
  }
  if (!ReplaceFileNarrow(temp, out)) {
    std::remove(temp.c_str());
    return Fail(error, "cannot rename " + temp + " to " + out);
  }
  return true;
}

// Refuses an empty text, "." and "..", and anything over 100 characters. Then every character must
// be an ASCII letter, digit, '.', '_' or '-', so "../x" fails on its '/' and "1 0" on its space.
bool ValidVersion(const std::string& version) {
  if (version.empty() || version == "." || version == ".." || version.size() > 100) return false;
  return std::all_of(version.begin(), version.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
  });
}

}  // namespace hmpack
}  // namespace hm
