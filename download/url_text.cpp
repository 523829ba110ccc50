/*
 * Turns a name into a percent-encoded URL path, and reads the decimal numbers in HTTP header
 * values through one digit reader that refuses values over 2^62.
 */
#include "download/url_text.h"

#include "common/codepage.h"

namespace hm {
namespace {

bool Unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

size_t SkipSpaces(const std::string& text, size_t i) {
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  return i;
}

// Digits from `i`; -1 when there are none or the number is over 2^62.
int64_t Digits(const std::string& text, size_t* i) {
  size_t start = *i;
  int64_t value = 0;
  while (*i < text.size() && text[*i] >= '0' && text[*i] <= '9') {
    if (value > (int64_t{1} << 62) / 10) return -1;
    value = value * 10 + (text[*i] - '0');
    ++*i;
  }
  return *i == start || value > (int64_t{1} << 62) ? -1 : value;
}

}  // namespace

DualString EncodeUrlPath(const DualString& name) {
  DualString copy(name);
  // The name is encoded byte by byte from its UTF-8 form. A name with no text gives an empty path.
  std::string bytes = copy.HasText() ? ToUtf8(copy.Wide(), copy.length) : std::string();
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 3);
  for (unsigned char c : bytes) {
    // Both separators become '/', so "a\b c" gives "a/b%20c".
    if (c == '/' || c == '\\') {
      out += '/';
    } else if (Unreserved(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      // High nibble first: a space (0x20) becomes "%20".
      out += kHex[c & 15];
    }
  }
  return DualString(out.c_str());
}

int64_t ParseHeaderNumber(const std::string& value) {
  size_t i = SkipSpaces(value, 0);
  int64_t number = Digits(value, &i);
  // Spaces are allowed on either side, but nothing else is: " 42 " gives 42 and "42x" gives -1.
  if (number < 0 || SkipSpaces(value, i) != value.size()) return -1;
  return number;
}

int64_t ParseContentRangeStart(const std::string& value) {
  size_t i = SkipSpaces(value, 0);
  // SkipSpaces never passes the end, so compare's position stays valid. For "bytes 100-199/1000"
  // this returns 100; nothing after the '-' is read.
  if (value.compare(i, 5, "bytes") != 0) return -1;
  i = SkipSpaces(value, i + 5);
  int64_t start = Digits(value, &i);
  if (start < 0 || i >= value.size() || value[i] != '-') return -1;
  return start;
}

}  // namespace hm
