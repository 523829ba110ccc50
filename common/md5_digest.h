// Md5Digest: an MD5 digest kept as its 16 bytes instead of its 32-digit
// text, for the records that hold one per game file (the manifest's tasks,
// the local list's entries). The letter case of each digit of the text it
// was read from is kept beside the bytes, so the text is written back
// exactly as it came and two digests are equal exactly when their texts
// are; Same() compares the digests whatever the case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/dual_string.h"

namespace hm {

class Md5Digest {
 public:
  Md5Digest() = default;
  // The digest a text names: exactly 32 hexadecimal digits; anything else
  // (empty, cut short, padded, longer, no text) is no digest.
  Md5Digest(const DualString& text);  // NOLINT: reads as the text it holds
  Md5Digest(const char16_t* text) : Md5Digest(DualString(text)) {}  // NOLINT
  static Md5Digest FromNarrow(const char* text);

  // Whether a digest is held.
  bool HasText() const { return present_; }
  // The 32 digits in the case they came in; no text without a digest.
  DualString Text() const;
  // Appends the 32 digits to `out` (nothing without a digest).
  void AppendTo(std::string* out) const;

  // The same digest, whatever the case of the letters; false when either
  // holds none.
  bool Same(const Md5Digest& other) const;

  bool operator==(const Md5Digest& other) const;
  bool operator!=(const Md5Digest& other) const { return !(*this == other); }
  bool operator==(const char16_t* text) const { return *this == Md5Digest(text); }

 private:
  template <typename Char>
  bool Parse(const Char* text, size_t length);

  uint8_t bytes_[16] = {};
  uint32_t upper_ = 0;  // bit i: digit i was an upper-case letter
  bool present_ = false;
};

}  // namespace hm
