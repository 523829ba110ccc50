// CMD5Checksum: the MD5 digest (RFC 1321) of a whole file, as text.
//
// One object digests one message: Update() any number of times, then
// Final(). GetMD5() does that over a file in 1024-byte blocks. Objects are
// not shared between threads; GetMD5 itself may run on several at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/dual_string.h"

namespace hm {

class CMD5Checksum {
 public:
  CMD5Checksum();
  virtual ~CMD5Checksum();

  // The digest of the file's bytes as 32 upper-case hexadecimal digits, two
  // per digest byte in digest order. An empty text when the file cannot be
  // opened for reading or a read fails part-way.
  static DualString GetMD5(const DualString& path);

  void Update(const uint8_t* bytes, size_t count);
  // Pads, appends the bit count and writes the 16 digest bytes. The object is
  // spent afterwards.
  void Final(uint8_t digest[16]);

  // "00" for 0, "0%X" for 1 to 15, "%X" above: two upper-case digits a byte.
  static DualString FormatDigest(const uint8_t digest[16]);

 private:
  void Transform(const uint8_t* blocks, size_t blockCount);

  uint8_t buffer[64];
  uint32_t bitCount[2];  // low, high
  uint32_t state[4];
};

// Whether a text is an MD5 digest: exactly 32 hexadecimal digits. Anything
// else (empty, cut short, padded, longer) names no digest at all.
bool IsMd5Text(const DualString& text);
// Two digests are the same, whatever the case of their letters; false when
// either is not a digest.
bool SameMd5(const DualString& a, const DualString& b);

}  // namespace hm
