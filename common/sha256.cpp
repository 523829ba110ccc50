/*
 * Computes SHA-256 incrementally and converts between digests and hexadecimal text. Sha256 gathers
 * input in a 64-byte buffer and hands whole blocks to the block function held in gBlocks. That
 * function is either the portable compression or, on x86 built with a GCC-style compiler, the
 * processor's SHA instructions when the processor has them. Sha256ProcessorInstructions switches
 * between the two at run time. Finish pads the message, writes the digest big-endian and resets
 * the object; Sha256Digest holds a fixed 32-byte digest with a flag telling whether one was set.
 */
#include "common/sha256.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

#if (defined(__i386__) || defined(__x86_64__)) && defined(__GNUC__)
#include <cpuid.h>
#include <immintrin.h>
// Set only for 32- and 64-bit x86 under a compiler defining __GNUC__, which supplies cpuid.h and
// the target attribute used below.
#define HM_SHA256_X86 1
#else
#define HM_SHA256_X86 0
#endif

namespace hm {
namespace {

// The 64 round constants, one added in each round by both block functions; the x86 path loads them
// four at a time.
constexpr uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must stay within 1..31, because a shift by 32 is undefined; every call here passes 2 to 25.
inline uint32_t Rotate(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// The value of a hexadecimal digit (either case); -1 for anything else.
int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The portable compression function, a block at a time.
void Sha256BlocksPortable(uint32_t state[8], const uint8_t* p, size_t blocks) {
  for (; blocks > 0; --blocks, p += 64) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i) {
      // Each 4-byte group is read big-endian, so the result does not depend on the machine's byte
      // order.
      w[i] = uint32_t{p[4 * i]} << 24 | uint32_t{p[4 * i + 1]} << 16 | uint32_t{p[4 * i + 2]} << 8 | p[4 * i + 3];
    }
    for (int i = 16; i < 64; ++i) {
      // Words 16 to 63 are derived from earlier ones; the whole schedule for the block is built
      // before the rounds start.
      uint32_t s0 = Rotate(w[i - 15], 7) ^ Rotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
      uint32_t s1 = Rotate(w[i - 2], 17) ^ Rotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    // Each round shifts the eight working values down by one, with a and e taking the new sums.
    for (int i = 0; i < 64; ++i) {
      uint32_t t1 = h + (Rotate(e, 6) ^ Rotate(e, 11) ^ Rotate(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
      uint32_t t2 = (Rotate(a, 2) ^ Rotate(a, 13) ^ Rotate(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    // Adding the block's result onto the previous state chains the blocks together.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
  }
}

#if HM_SHA256_X86
// The processor's SHA instructions: each sha256rnds2 does two rounds on the
// state kept as the pairs ABEF and CDGH, and sha256msg1/msg2 extend the
// message four words at a time. Several times the portable speed; used only
// where the processor has them (Sha256ProcessorInstructions).
__attribute__((target("sha,sse4.1,ssse3"))) void Sha256BlocksX86(uint32_t state[8], const uint8_t* p,
                                                                  size_t blocks) {
  const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  // From DCBA and HGFE (the order in memory) to ABEF and CDGH.
  __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
  __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
  __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
  __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
  __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);
  for (; blocks > 0; --blocks, p += 64) {
    // Kept so they can be added back after the block's 64 rounds, as the portable function does.
    const __m128i abefBefore = abef, cdghBefore = cdgh;
    __m128i m[4];
    for (int group = 0; group < 16; ++group) {
      // m is a ring of four: group g's words overwrite group g-4's, which are needed only to
      // compute them.
      __m128i& words = m[group & 3];
      if (group < 4) {
        // The first four groups are the block's own words, byte-swapped from memory into
        // big-endian order.
        words = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * group)), byteSwap);
      } else {
        // W[t..t+3] from W[t-16..t-13], W[t-12..t-9], W[t-7..t-4] and W[t-4..t-1].
        const __m128i& last = m[(group - 1) & 3];
        __m128i sum = _mm_add_epi32(_mm_sha256msg1_epu32(words, m[(group - 3) & 3]),
                                    _mm_alignr_epi8(last, m[(group - 2) & 3], 4));
        words = _mm_sha256msg2_epu32(sum, last);
      }
      __m128i k = _mm_add_epi32(words, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kRound + 4 * group)));
      // The four k values feed two calls of two rounds each, so each of the 16 groups does four
      // rounds, 64 in all.
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, k);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(k, 0x0E));
    }
    abef = _mm_add_epi32(abef, abefBefore);
    cdgh = _mm_add_epi32(cdgh, cdghBefore);
  }
  // The reverse rearrangement, back to the eight words in the order the portable function and
  // Finish use.
  __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
  __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xF0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}

bool ProcessorHasSha() {
  unsigned eax, ebx, ecx, edx;
  // Without basic cpuid leaf 1 there is nothing to detect, so the answer is no.
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  const bool ssse3 = (ecx & (1u << 9)) != 0, sse41 = (ecx & (1u << 19)) != 0;
  // Leaf 7 is asked only when the processor reports it, and only after the needed SSSE3 and SSE4.1
  // checks pass.
  if (!ssse3 || !sse41 || __get_cpuid_max(0, nullptr) < 7) return false;
  __cpuid_count(7, 0, eax, ebx, ecx, edx);
  return (ebx & (1u << 29)) != 0;
}
#endif

using BlockFunction = void (*)(uint32_t*, const uint8_t*, size_t);

BlockFunction ChosenBlocks(bool useProcessor) {
#if HM_SHA256_X86
  // The cpuid query runs once, on first use; later calls only choose.
  static const bool hasSha = ProcessorHasSha();
  if (useProcessor && hasSha) return Sha256BlocksX86;
#else
  (void)useProcessor;
#endif
  return Sha256BlocksPortable;
}

// Chosen during static initialization, so hashing uses the processor instructions by default
// wherever they exist.
std::atomic<BlockFunction> gBlocks{ChosenBlocks(true)};

}  // namespace

void Sha256::Reset() {
  static const uint32_t kStart[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  // Finish also calls Reset, so a Sha256 can be reused after each digest.
  std::memcpy(state_, kStart, sizeof state_);
  length_ = 0;
  buffered_ = 0;
}

bool Sha256ProcessorInstructions(bool use) {
  BlockFunction chosen = ChosenBlocks(use);
  gBlocks.store(chosen);
  // True only when the processor path is in use; asking for it on a processor without SHA gives
  // false.
  return chosen != Sha256BlocksPortable;
}

// A relaxed load suffices because only the function pointer is read; the state it works on belongs
// to this object.
void Sha256::Blocks(const uint8_t* p, size_t blocks) { gBlocks.load(std::memory_order_relaxed)(state_, p, blocks); }

void Sha256::Update(const void* data, size_t size) {
  // An empty file's update may come with no buffer at all.
  if (size == 0) return;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  length_ += size;
  // A partial block is topped up first; if the input cannot fill it, the bytes wait in the buffer.
  if (buffered_ > 0) {
    size_t take = std::min<size_t>(64 - buffered_, size);
    std::memcpy(buffer_ + buffered_, p, take);
    buffered_ += take;
    p += take;
    size -= take;
    if (buffered_ < 64) return;
    Blocks(buffer_, 1);
    buffered_ = 0;
  }
  // Whole blocks are hashed straight from the input without copying. Example: with 10 bytes
  // buffered and 100 given, 54 fill the buffer, which is hashed; no whole block remains, and the
  // last 46 are buffered.
  if (size >= 64) {
    Blocks(p, size / 64);
    p += size / 64 * 64;
    size %= 64;
  }
  std::memcpy(buffer_, p, size);
  buffered_ = size;
}

std::string Sha256::Finish() {
  // Taken before the padding's own Update raises length_.
  const uint64_t bits = length_ * 8;
  // Starts with 0x80 followed by zeros; 72 bytes cover the longest case, 56 bytes buffered, which
  // needs 64 pad bytes plus the 8 length bytes.
  uint8_t pad[72] = {0x80};
  // The 8-byte length must end a block: 46 bytes buffered give 10 pad bytes, 64 in all; 60 leave
  // no room, so 60 pad bytes make 128, two blocks.
  size_t padLength = (buffered_ < 56 ? 56 : 120) - buffered_;
  // The bit length goes big-endian into the 8 bytes after the padding.
  for (int i = 0; i < 8; ++i) pad[padLength + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
  Update(pad, padLength + 8);
  std::string digest(kDigestSize, '\0');
  // Each state word is written big-endian, giving the 32 digest bytes.
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<char>(state_[i] >> (24 - 8 * j));
  }
  Reset();
  return digest;
}

std::string Sha256Of(const void* data, size_t size) {
  Sha256 hash;
  hash.Update(data, size);
  return hash.Finish();
}

std::string Sha256Of(const std::string& bytes) { return Sha256Of(bytes.data(), bytes.size()); }

std::string HexText(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

bool HexBytes(const std::string& hex, std::string* bytes) {
  // An odd count is refused; on any failure *bytes is left as it was.
  if (hex.size() % 2 != 0) return false;
  std::string out;
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    int high = HexDigitValue(hex[i]), low = HexDigitValue(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    out += static_cast<char>(high * 16 + low);
  }
  *bytes = std::move(out);
  return true;
}

bool Sha256Digest::FromHex(const char* text, Sha256Digest* out) {
  *out = Sha256Digest();
  // out is already cleared, so every failure leaves a digest with present_ false.
  if (text == nullptr) return false;
  // Read in place: a manifest has two digests an entry, a hundred thousand
  // entries or more.
  Sha256Digest digest;
  for (size_t i = 0; i < 2 * Sha256::kDigestSize; ++i) {
    const int value = HexDigitValue(text[i]);  // the terminator ends a short text here
    if (value < 0) return false;
    // Two digits fill one byte, the first shifted into the high half.
    digest.bytes_[i / 2] = static_cast<uint8_t>(digest.bytes_[i / 2] << 4 | value);
  }
  // A 65th character makes the text too long, so exactly 64 digits are accepted; "ab" fails
  // earlier, at its terminator, when i is 2.
  if (text[2 * Sha256::kDigestSize] != '\0') return false;
  digest.present_ = true;
  *out = digest;
  return true;
}

Sha256Digest Sha256Digest::FromBytes(const std::string& raw) {
  Sha256Digest digest;
  // Any size other than 32 gives a digest that is not present.
  if (raw.size() != Sha256::kDigestSize) return digest;
  std::memcpy(digest.bytes_, raw.data(), Sha256::kDigestSize);
  digest.present_ = true;
  return digest;
}

bool Sha256Digest::Same(const std::string& raw) const {
  // An absent digest matches nothing, not even an empty raw string.
  return present_ && raw.size() == Sha256::kDigestSize && std::memcmp(bytes_, raw.data(), raw.size()) == 0;
}

std::string Sha256Digest::Hex() const {
  // Lower-case hex, or empty when no digest was set.
  return present_ ? HexText(std::string(reinterpret_cast<const char*>(bytes_), Sha256::kDigestSize)) : std::string();
}

}  // namespace hm
