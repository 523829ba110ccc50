// Texts of HTTP addresses and answers for the program, the download engine
// and the plug-in: one percent-encoder, the splitting of addresses and the
// header values the transfers read. The same in every build.
#pragma once

#include <cstdint>
#include <string>

#include "common/dual_string.h"

namespace hm {

// Which bytes a percent-encoding leaves as they are. Every other byte becomes
// "%" and two upper-case hexadecimal digits.
enum class UrlEncoding {
  // The unreserved characters A-Z a-z 0-9 "-" "." "_" "~" stay: query values
  // and the texts appended to service addresses.
  kUnreserved,
  // Letters and digits stay and the six white-space bytes (C locale) become
  // "+": the statistics service's report text.
  kForm,
  // As kUnreserved, and "/" and "\" both become "/": file names as the path
  // of an address, so spaces, "#", "?", "%" and characters outside ASCII
  // reach the server as the name's own characters.
  kPath,
};

// Percent-encodes bytes (normally UTF-8).
std::string PercentEncode(const std::string& bytes, UrlEncoding encoding);
// Percent-encodes the UTF-8 form of a text; empty for no text.
std::string PercentEncodeText(const DualString& text, UrlEncoding encoding);

// A file name as the path of an address (UrlEncoding::kPath).
DualString EncodeUrlPath(const DualString& name);
// A text appended to a service address (UrlEncoding::kUnreserved); empty for
// no text.
DualString UrlEncode(const DualString& text);

// The text between "//" (or the start, when there is none) and the next "/";
// no text when that "/" is missing. A port stays part of the host text.
DualString HostOfUrl(const DualString& url);
// From the first "/" after the host to the end, "/" included; empty when the
// URL has no such "/".
DualString PathOfUrl(const DualString& url);

// An http address split for a request. Only "http://" (any letter case) is
// accepted; the host ends at the first "/" or "?"; the port defaults to 80;
// the object path starts with "/". Refused: no host, a user part ("@"), a
// port outside 1-65535, and a path that would break the request line (space,
// CR, LF, NUL).
struct ParsedAddress {
  std::string server;
  uint16_t port = 80;
  std::string objectPath;
};
bool ParseHttpAddress(const std::string& address, ParsedAddress* out);

// A decimal header value ("Content-Length"): white space around it allowed;
// -1 when it is missing, not a number, or over 2^62.
int64_t ParseHeaderNumber(const std::string& value);

// The first byte position of a "Content-Range" value ("bytes 100-199/200");
// -1 when it is missing or not of that form.
int64_t ParseContentRangeStart(const std::string& value);

}  // namespace hm
