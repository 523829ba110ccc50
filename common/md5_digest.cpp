/*
 * Parses and writes 32-digit MD5 texts as 16 bytes plus one case bit per digit. Parse validates
 * and decodes both narrow and UTF-16 text, and commits bytes_, upper_ and present_ only on
 * success. AppendTo and Text rebuild the digits from the nibbles and case bits, while Same
 * compares only the bytes and operator== also compares the case bits.
 */
#include "common/md5_digest.h"

#include <cstring>
#include <string>

namespace hm {
namespace {

// The value of a hexadecimal digit, -1 for anything else; `upper` is set
// for the letters A to F.
template <typename Char>
int DigitValue(Char c, bool* upper) {
  *upper = false;
  // Works for char and char16_t alike, since every compared character is ASCII.
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') {
    *upper = true;
    return static_cast<int>(c - 'A' + 10);
  }
  return -1;
}

// value must lie in 0 to 15; 11 gives 'b', or 'B' when upper is set.
char DigitText(int value, bool upper) {
  if (value < 10) return static_cast<char>('0' + value);
  return static_cast<char>((upper ? 'A' : 'a') + value - 10);
}

}  // namespace

// Decoding goes into locals, so a text that fails part-way leaves the object unchanged.
template <typename Char>
bool Md5Digest::Parse(const Char* text, size_t length) {
  if (text == nullptr || length != 32) return false;
  uint8_t bytes[16];
  uint32_t upper = 0;
  for (size_t i = 0; i < 32; ++i) {
    bool isUpper = false;
    int value = DigitValue(text[i], &isUpper);
    if (value < 0) return false;
    // One bit per digit index fits all 32 digits in upper_.
    if (isUpper) upper |= uint32_t{1} << i;
    // Even digits are high nibbles and odd ones low: "a5" decodes to 0xA5.
    if (i % 2 == 0) {
      bytes[i / 2] = static_cast<uint8_t>(value << 4);
    } else {
      bytes[i / 2] = static_cast<uint8_t>(bytes[i / 2] | value);
    }
  }
  std::memcpy(bytes_, bytes, sizeof bytes_);
  upper_ = upper;
  present_ = true;
  return true;
}

Md5Digest::Md5Digest(const DualString& text) {
  // A text with no value, or one that fails to parse, leaves the object with no digest.
  if (text.HasText()) Parse(text.View().data(), text.View().size());
}

Md5Digest Md5Digest::FromNarrow(const char* text) {
  Md5Digest digest;
  // A null pointer gives no digest instead of reaching strlen.
  if (text != nullptr) digest.Parse(text, std::strlen(text));
  return digest;
}

void Md5Digest::AppendTo(std::string* out) const {
  if (!present_) return;
  for (size_t i = 0; i < 32; ++i) {
    // The nibble and the case bit are selected by the same digit index, so digits come back as
    // they were read.
    int value = i % 2 == 0 ? bytes_[i / 2] >> 4 : bytes_[i / 2] & 15;
    out->push_back(DigitText(value, (upper_ >> i) & 1));
  }
}

DualString Md5Digest::Text() const {
  // With no digest the result is DualString(), a value that has no text.
  if (!present_) return DualString();
  std::string text;
  AppendTo(&text);
  return DualString(text.c_str());
}

bool Md5Digest::Same(const Md5Digest& other) const {
  // Case bits are ignored here, and an object with no digest is never the same as any other,
  // itself included.
  return present_ && other.present_ && std::memcmp(bytes_, other.bytes_, sizeof bytes_) == 0;
}

bool Md5Digest::operator==(const Md5Digest& other) const {
  if (present_ != other.present_) return false;
  // Two objects with no digest are equal; otherwise both the bytes and the case of each digit must
  // match.
  return !present_ || (upper_ == other.upper_ && std::memcmp(bytes_, other.bytes_, sizeof bytes_) == 0);
}

}  // namespace hm
