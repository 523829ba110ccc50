// Texts of HTTP addresses and answers, the same in both builds.
#pragma once

#include <cstdint>
#include <string>

#include "common/dual_string.h"

namespace hm {

// A file name as the path of an address: "/" and "\" separate segments (a
// "/" each on the wire), and every byte of a segment's UTF-8 form outside
// the unreserved characters A-Z a-z 0-9 "-" "." "_" "~" is written as "%XX".
// So spaces, "#", "?", "%" and characters outside ASCII reach the server
// as the name's own characters.
DualString EncodeUrlPath(const DualString& name);

// A decimal header value ("Content-Length"): white space around it allowed;
// -1 when it is missing, not a number, or over 2^62.
int64_t ParseHeaderNumber(const std::string& value);

// The first byte position of a "Content-Range" value ("bytes 100-199/200");
// -1 when it is missing or not of that form.
int64_t ParseContentRangeStart(const std::string& value);

}  // namespace hm
