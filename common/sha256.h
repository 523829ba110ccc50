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
  void Blocks(const uint8_t* data, size_t blocks);

  uint32_t state_[8];
  uint64_t length_ = 0;  // bytes hashed
  uint8_t buffer_[64];
  size_t buffered_ = 0;
};

// Whether SHA-256 uses the processor's SHA instructions: chosen once at
// start-up where the processor has them. `use` false makes every hash use
// the portable code (tests compare the two); true restores the choice.
// True when the processor's instructions are in use.
bool Sha256ProcessorInstructions(bool use);

// The 32 digest bytes of `bytes`.
std::string Sha256Of(const std::string& bytes);
std::string Sha256Of(const void* data, size_t size);

// A SHA-256 digest kept as its 32 bytes, or none: the per-file digests a
// manifest names (a task holds two of them, so no 64-digit texts).
class Sha256Digest {
 public:
  Sha256Digest() = default;
  // The digest of 64 hexadecimal digits (either case); false for any other
  // text, which leaves no digest.
  static bool FromHex(const char* text, Sha256Digest* out);
  // The digest of 32 raw bytes (Sha256::Finish); none for another length.
  static Sha256Digest FromBytes(const std::string& raw);

  bool HasValue() const { return present_; }
  // Whether `raw` (32 bytes) is this digest; false when none is held.
  bool Same(const std::string& raw) const;
  // 64 lower-case digits; empty without a digest.
  std::string Hex() const;

 private:
  uint8_t bytes_[Sha256::kDigestSize] = {};
  bool present_ = false;
};

// Lower-case hexadecimal text of bytes, and back: false on an odd length or
// a character that is not a hexadecimal digit.
std::string HexText(const std::string& bytes);
bool HexBytes(const std::string& hex, std::string* bytes);

}  // namespace hm
