/*
 * Computes MD5 digests incrementally. Update gathers bytes into 64-byte blocks, keeping a partial
 * block in buffer, and hands whole blocks to Transform, which runs the four 16-step rounds on
 * state. Final pads the message with 0x80 and zeros up to 56 bytes mod 64, appends the 64-bit
 * little-endian bit count, and writes state out as the 16 digest bytes, so it must come after
 * every Update. GetMD5 streams a file through one object and formats the result as upper-case hex.
 * IsMd5Text and SameMd5 validate digest texts and compare them regardless of letter case.
 */
#include "common/md5.h"

#include <cstdio>
#include <cstring>

#include "common/file_open.h"

namespace hm {
namespace {

// Bytes asked of each fread in GetMD5; a file's bytes reach Update in pieces of at most this size.
constexpr size_t kReadBlock = 1024;
// Size of the stdio buffer installed under the read block, 64 times kReadBlock.
constexpr size_t kStreamBuffer = 64 * 1024;

// Reads four bytes as a little-endian word on any host: a plain copy where the host is
// little-endian, otherwise the bytes are assembled from lowest to highest.
inline uint32_t Load32(const uint8_t* p) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
#else
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
#endif
}

// Writes v low byte first, the byte order MD5 uses for both the length field and the digest.
inline void Store32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// Every call here passes s between 4 and 23, so neither shift reaches 32.
inline uint32_t Rotl(uint32_t x, int s) {
  return (x << s) | (x >> (32 - s));
}

// Three of the four auxiliary functions (G is written out in its step).
inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return z ^ (x & (y ^ z)); }
// Bitwise parity of the three words.
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ (y ^ z); }
// For example x=0, z=0 gives y ^ 0xFFFFFFFF, the complement of y.
inline uint32_t I(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

// The message word and constant are added before the auxiliary function,
// which waits on b, the value computed last; G is split into its two disjoint
// halves so that only (b & d) waits on it.
#define HM_MD5_STEP(f, a, b, c, d, x, s, t) \
  a += (x) + (t);                           \
  a += f(b, c, d);                          \
  a = Rotl(a, s) + b

// G is (b & d) | (c & ~d); the masks d and ~d select disjoint bits, so OR equals addition and the
// two halves can be added separately.
#define HM_MD5_STEP_G(a, b, c, d, x, s, t) \
  a += (x) + (t) + (c & ~d);                \
  a += b & d;                               \
  a = Rotl(a, s) + b

}  // namespace

// The buffer and bit count start at zero and state at MD5's fixed initial words, so a new object
// digests the empty message until Update is called.
CMD5Checksum::CMD5Checksum() {
  std::memset(buffer, 0, sizeof buffer);
  bitCount[0] = bitCount[1] = 0;
  state[0] = 0x67452301;
  state[1] = 0xefcdab89;
  state[2] = 0x98badcfe;
  state[3] = 0x10325476;
}

CMD5Checksum::~CMD5Checksum() = default;

void CMD5Checksum::Transform(const uint8_t* blocks, size_t blockCount) {
  // State is kept in locals across every block and written back once at the end.
  uint32_t a0 = state[0], b0 = state[1], c0 = state[2], d0 = state[3];
  // blocks must hold blockCount * 64 readable bytes; each pass consumes one 64-byte block.
  for (; blockCount > 0; --blockCount, blocks += 64) {
    const uint8_t* p = blocks;
    uint32_t x0 = Load32(p), x1 = Load32(p + 4), x2 = Load32(p + 8), x3 = Load32(p + 12),
             x4 = Load32(p + 16), x5 = Load32(p + 20), x6 = Load32(p + 24),
             x7 = Load32(p + 28), x8 = Load32(p + 32), x9 = Load32(p + 36),
             x10 = Load32(p + 40), x11 = Load32(p + 44), x12 = Load32(p + 48),
             x13 = Load32(p + 52), x14 = Load32(p + 56), x15 = Load32(p + 60);
    // The rounds work on copies so that the block's result can be added onto the chaining values
    // afterwards.
    uint32_t a = a0, b = b0, c = c0, d = d0;

    // Round one takes message words in order 0 to 15; the registers rotate a, d, c, b from step to
    // step.
    HM_MD5_STEP(F, a, b, c, d, x0, 7, 0xd76aa478);
    HM_MD5_STEP(F, d, a, b, c, x1, 12, 0xe8c7b756);
    HM_MD5_STEP(F, c, d, a, b, x2, 17, 0x242070db);
    HM_MD5_STEP(F, b, c, d, a, x3, 22, 0xc1bdceee);
    HM_MD5_STEP(F, a, b, c, d, x4, 7, 0xf57c0faf);
    HM_MD5_STEP(F, d, a, b, c, x5, 12, 0x4787c62a);
    HM_MD5_STEP(F, c, d, a, b, x6, 17, 0xa8304613);
    HM_MD5_STEP(F, b, c, d, a, x7, 22, 0xfd469501);
    HM_MD5_STEP(F, a, b, c, d, x8, 7, 0x698098d8);
    HM_MD5_STEP(F, d, a, b, c, x9, 12, 0x8b44f7af);
    HM_MD5_STEP(F, c, d, a, b, x10, 17, 0xffff5bb1);
    HM_MD5_STEP(F, b, c, d, a, x11, 22, 0x895cd7be);
    HM_MD5_STEP(F, a, b, c, d, x12, 7, 0x6b901122);
    HM_MD5_STEP(F, d, a, b, c, x13, 12, 0xfd987193);
    HM_MD5_STEP(F, c, d, a, b, x14, 17, 0xa679438e);
    HM_MD5_STEP(F, b, c, d, a, x15, 22, 0x49b40821);

    // Round two takes words starting at 1 and stepping by 5 mod 16.
    HM_MD5_STEP_G(a, b, c, d, x1, 5, 0xf61e2562);
    HM_MD5_STEP_G(d, a, b, c, x6, 9, 0xc040b340);
    HM_MD5_STEP_G(c, d, a, b, x11, 14, 0x265e5a51);
    HM_MD5_STEP_G(b, c, d, a, x0, 20, 0xe9b6c7aa);
    HM_MD5_STEP_G(a, b, c, d, x5, 5, 0xd62f105d);
    HM_MD5_STEP_G(d, a, b, c, x10, 9, 0x02441453);
    HM_MD5_STEP_G(c, d, a, b, x15, 14, 0xd8a1e681);
    HM_MD5_STEP_G(b, c, d, a, x4, 20, 0xe7d3fbc8);
    HM_MD5_STEP_G(a, b, c, d, x9, 5, 0x21e1cde6);
    HM_MD5_STEP_G(d, a, b, c, x14, 9, 0xc33707d6);
    HM_MD5_STEP_G(c, d, a, b, x3, 14, 0xf4d50d87);
    HM_MD5_STEP_G(b, c, d, a, x8, 20, 0x455a14ed);
    HM_MD5_STEP_G(a, b, c, d, x13, 5, 0xa9e3e905);
    HM_MD5_STEP_G(d, a, b, c, x2, 9, 0xfcefa3f8);
    HM_MD5_STEP_G(c, d, a, b, x7, 14, 0x676f02d9);
    HM_MD5_STEP_G(b, c, d, a, x12, 20, 0x8d2a4c8a);

    // Round three starts at word 5 and steps by 3 mod 16.
    HM_MD5_STEP(H, a, b, c, d, x5, 4, 0xfffa3942);
    HM_MD5_STEP(H, d, a, b, c, x8, 11, 0x8771f681);
    HM_MD5_STEP(H, c, d, a, b, x11, 16, 0x6d9d6122);
    HM_MD5_STEP(H, b, c, d, a, x14, 23, 0xfde5380c);
    HM_MD5_STEP(H, a, b, c, d, x1, 4, 0xa4beea44);
    HM_MD5_STEP(H, d, a, b, c, x4, 11, 0x4bdecfa9);
    HM_MD5_STEP(H, c, d, a, b, x7, 16, 0xf6bb4b60);
    HM_MD5_STEP(H, b, c, d, a, x10, 23, 0xbebfbc70);
    HM_MD5_STEP(H, a, b, c, d, x13, 4, 0x289b7ec6);
    HM_MD5_STEP(H, d, a, b, c, x0, 11, 0xeaa127fa);
    HM_MD5_STEP(H, c, d, a, b, x3, 16, 0xd4ef3085);
    HM_MD5_STEP(H, b, c, d, a, x6, 23, 0x04881d05);
    HM_MD5_STEP(H, a, b, c, d, x9, 4, 0xd9d4d039);
    HM_MD5_STEP(H, d, a, b, c, x12, 11, 0xe6db99e5);
    HM_MD5_STEP(H, c, d, a, b, x15, 16, 0x1fa27cf8);
    HM_MD5_STEP(H, b, c, d, a, x2, 23, 0xc4ac5665);

    // Round four starts at word 0 and steps by 7 mod 16.
    HM_MD5_STEP(I, a, b, c, d, x0, 6, 0xf4292244);
    HM_MD5_STEP(I, d, a, b, c, x7, 10, 0x432aff97);
    HM_MD5_STEP(I, c, d, a, b, x14, 15, 0xab9423a7);
    HM_MD5_STEP(I, b, c, d, a, x5, 21, 0xfc93a039);
    HM_MD5_STEP(I, a, b, c, d, x12, 6, 0x655b59c3);
    HM_MD5_STEP(I, d, a, b, c, x3, 10, 0x8f0ccc92);
    HM_MD5_STEP(I, c, d, a, b, x10, 15, 0xffeff47d);
    HM_MD5_STEP(I, b, c, d, a, x1, 21, 0x85845dd1);
    HM_MD5_STEP(I, a, b, c, d, x8, 6, 0x6fa87e4f);
    HM_MD5_STEP(I, d, a, b, c, x15, 10, 0xfe2ce6e0);
    HM_MD5_STEP(I, c, d, a, b, x6, 15, 0xa3014314);
    HM_MD5_STEP(I, b, c, d, a, x13, 21, 0x4e0811a1);
    HM_MD5_STEP(I, a, b, c, d, x4, 6, 0xf7537e82);
    HM_MD5_STEP(I, d, a, b, c, x11, 10, 0xbd3af235);
    HM_MD5_STEP(I, c, d, a, b, x2, 15, 0x2ad7d2bb);
    HM_MD5_STEP(I, b, c, d, a, x9, 21, 0xeb86d391);

    // Adding, rather than replacing, chains each block's output into the next block's input.
    a0 += a;
    b0 += b;
    c0 += c;
    d0 += d;
  }
  state[0] = a0;
  state[1] = b0;
  state[2] = c0;
  state[3] = d0;
}

#undef HM_MD5_STEP
#undef HM_MD5_STEP_G

// Zero bytes change nothing, not even the count, so Final can call Update with a zero-length pad
// safely.
void CMD5Checksum::Update(const uint8_t* bytes, size_t count) {
  if (count == 0) return;
  // Bytes already waiting in buffer, from the count before this call; it must be read before the
  // count grows. After 100 bytes the count is 800 bits, 800 >> 3 = 100, and 100 & 63 = 36.
  size_t used = (bitCount[0] >> 3) & 63;
  // The two 32-bit halves are joined into a 64-bit bit count, which wraps modulo 2^64 bits.
  uint64_t bits = (static_cast<uint64_t>(bitCount[1]) << 32 | bitCount[0]) +
                  (static_cast<uint64_t>(count) << 3);
  bitCount[0] = static_cast<uint32_t>(bits);
  bitCount[1] = static_cast<uint32_t>(bits >> 32);

  // A partial block has to be filled and processed first so blocks stay in message order.
  if (used > 0) {
    size_t take = 64 - used;
    // Too few bytes to finish the block: they are only appended, and no Transform runs.
    if (count < take) {
      std::memcpy(buffer + used, bytes, count);
      return;
    }
    std::memcpy(buffer + used, bytes, take);
    Transform(buffer, 1);
    bytes += take;
    count -= take;
  }
  // Whole blocks straight from the caller's bytes, the rest into the buffer.
  if (count >= 64) {
    // Whole blocks are hashed straight from the caller's memory without a copy.
    Transform(bytes, count / 64);
    // Skips exactly the bytes hashed: 150 bytes hash 2 blocks, advance 128 and leave 22.
    bytes += count & ~static_cast<size_t>(63);
    count &= 63;
  }
  // The remainder is under 64 bytes and lands at the start of the buffer, which is empty at this
  // point.
  if (count > 0) std::memcpy(buffer, bytes, count);
}

void CMD5Checksum::Final(uint8_t digest[16]) {
  // The length is captured before padding, since the Update calls below raise the count.
  uint8_t length[8];
  Store32(length, bitCount[0]);
  Store32(length + 4, bitCount[1]);
  // Only the first byte is 0x80; the remaining 63 are zero.
  static const uint8_t kPadding[64] = {0x80};
  size_t used = (bitCount[0] >> 3) & 63;
  // Pads to 56 mod 64 so the 8 length bytes end on a block boundary. used 55 gives 1 byte; used 56
  // gives 64, spilling into a second block.
  size_t padding = used < 56 ? 56 - used : 120 - used;
  Update(kPadding, padding);
  // This fills the last block exactly, so Update transforms it and the buffer ends empty.
  Update(length, 8);
  // Each state word is written little-endian, state[0] first.
  for (int i = 0; i < 4; ++i) Store32(digest + 4 * i, state[i]);
}

// Requires a present text of exactly 32 UTF-16 units, every one a hex digit of either case.
bool IsMd5Text(const DualString& text) {
  if (text.length != 32 || !text.HasText()) return false;
  std::u16string_view p = text.View();
  for (int i = 0; i < 32; ++i) {
    char16_t c = p[i];
    bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    if (!hex) return false;
  }
  return true;
}

// Texts are compared digit by digit after case folding; an invalid text on either side makes the
// result false, even against itself.
bool SameMd5(const DualString& a, const DualString& b) {
  if (!IsMd5Text(a) || !IsMd5Text(b)) return false;
  DualString x(a), y(b);
  for (int i = 0; i < 32; ++i) {
    char16_t c = x.Wide()[i], d = y.Wide()[i];
    // After the IsMd5Text checks, any unit at or above 'a' is one of a to f, so subtracting 32
    // maps it to A to F.
    if (c >= u'a') c = static_cast<char16_t>(c - 32);
    if (d >= u'a') d = static_cast<char16_t>(d - 32);
    if (c != d) return false;
  }
  return true;
}

// The high nibble of each byte comes first: 0x0A becomes "0A" and 0xAB becomes "AB".
DualString CMD5Checksum::FormatDigest(const uint8_t digest[16]) {
  static const char16_t kDigits[] = u"0123456789ABCDEF";
  char16_t text[33];
  for (int i = 0; i < 16; ++i) {
    text[2 * i] = kDigits[digest[i] >> 4];
    text[2 * i + 1] = kDigits[digest[i] & 15];
  }
  // Terminates the 32 digits for the DualString constructor.
  text[32] = 0;
  return DualString(text);
}

// Reads the file from the start to end of file; an empty file gets the digest of the empty
// message.
DualString CMD5Checksum::GetMD5(const DualString& path) {
  UniqueFile file = OpenFileForRead(path);
  // An unopenable path yields a present but empty text, not a text with no value.
  if (!file) return DualString(u"");
  // A larger stream buffer under the 1024-byte blocks saves system calls.
  std::setvbuf(file.get(), nullptr, _IOFBF, kStreamBuffer);
  CMD5Checksum md5;
  uint8_t block[kReadBlock];
  size_t n;
  while ((n = std::fread(block, 1, sizeof block, file.get())) > 0) md5.Update(block, n);
  // fread returns 0 both at end of file and on error, so ferror tells the two apart; a failed read
  // gives the same empty text as a failed open.
  bool failed = std::ferror(file.get()) != 0;
  if (failed) return DualString(u"");
  uint8_t digest[16];
  // Final runs only after the whole file has been read.
  md5.Final(digest);
  return FormatDigest(digest);
}

}  // namespace hm
