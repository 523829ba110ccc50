// SHA-256 (FIPS 180-4), portable: the digests the operator's signed
// statements carry (the compressed manifest, the full installer) and the
// per-file digests of the manifest. Incremental, so a file can be hashed
// while it is read or written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace hm {

class Sha256 {
 public:
  static constexpr size_t kDigestSize = 32;

  Sha256() { Reset(); }
  void Reset();
  void Update(const void* data, size_t size);
  // The 32 digest bytes; the object is then reset.
  std::string Finish();

 private:
  void Block(const uint8_t* block);

  uint32_t state_[8];
  uint64_t length_ = 0;  // bytes hashed
  uint8_t buffer_[64];
  size_t buffered_ = 0;
};

// The 32 digest bytes of `bytes`.
std::string Sha256Of(const std::string& bytes);
std::string Sha256Of(const void* data, size_t size);

// Lower-case hexadecimal text of bytes, and back: false on an odd length or
// a character that is not a hexadecimal digit.
std::string HexText(const std::string& bytes);
bool HexBytes(const std::string& hex, std::string* bytes);

}  // namespace hm
