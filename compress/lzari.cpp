#include "compress/lzari.h"

#include <cstring>

namespace hm {

using namespace lzari;

std::ptrdiff_t MemorySource::Read(uint8_t* buffer, size_t size) {
  size_t n = size_ - pos_;
  if (n > size) n = size;
  if (n != 0) std::memcpy(buffer, data_ + pos_, n);
  pos_ += n;
  return static_cast<std::ptrdiff_t>(n);
}

bool VectorSink::Write(const uint8_t* data, size_t size) {
  size_t room = limit_ - out_->size();
  bool fits = size <= room;
  if (!fits) size = room;
  out_->insert(out_->end(), data, data + size);
  return fits;
}

LZARI::LZARI() = default;
LZARI::~LZARI() = default;

namespace {

inline uint64_t LoadBigEndian64(const uint8_t* p) {
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  uint64_t v;
  std::memcpy(&v, p, 8);
  return __builtin_bswap64(v);
#else
  uint64_t v = 0;
  for (int k = 0; k < 8; ++k) v = v << 8 | p[k];
  return v;
#endif
}

// Division of 32-bit numbers by a fixed divisor 2 <= d < 2^16 as a multiply:
// with M = ceil(2^64 / d), n * M / 2^64 exceeds n / d by less than 2^-32,
// too little to reach the next whole number (n / d falls at least 1/d
// short of it), so its whole part is exactly n / d.
class Divisor {
 public:
#if defined(__SIZEOF_INT128__)
  explicit Divisor(uint32_t d) : m_(~uint64_t{0} / d + 1) {}
  uint32_t Divide(uint32_t n) const {
    return static_cast<uint32_t>((static_cast<unsigned __int128>(n) * m_) >> 64);
  }

 private:
  uint64_t m_;
#else
  explicit Divisor(uint32_t d) : d_(d) {}
  uint32_t Divide(uint32_t n) const { return n / d_; }

 private:
  uint32_t d_;
#endif
};

}  // namespace

// Makes at least 8 bytes readable at *in: moves the few unread bytes to
// the front of the buffer and reads more; past the end of the input (or
// after a read error, noted in inFailed_) the bytes read as all ones.
void LZARI::TopUp(const uint8_t** in, const uint8_t** end) {
  size_t have = static_cast<size_t>(*end - *in);
  std::memmove(in_, *in, have);
  while (have < 8 && !atEnd_) {
    std::ptrdiff_t n = source_->Read(in_ + have, kInBlock);
    if (n <= 0) {
      atEnd_ = true;
      if (n < 0) inFailed_ = true;
    } else {
      have += static_cast<size_t>(n);
    }
  }
  if (have < 8) {
    std::memset(in_ + have, 0xFF, 8);
    have += 8;
    ++endPads_;
  }
  *in = in_;
  *end = in_ + have;
}

LZARI::Status LZARI::Decode(ByteSource& source, ByteSink& sink, uint64_t maxLength) {
  source_ = &source;
  atEnd_ = false;
  inFailed_ = false;
  endPads_ = 0;
  declaredLength_ = 0;

  const uint8_t* in = in_;
  const uint8_t* inEnd = in_;
  uint8_t header[4];
  size_t got = 0;
  while (got < 4) {
    if (in == inEnd) {
      std::ptrdiff_t n = source_->Read(in_, kInBlock);
      if (n <= 0) {
        atEnd_ = true;
        if (n < 0) inFailed_ = true;
        break;
      }
      in = in_;
      inEnd = in_ + n;
    }
    header[got++] = *in++;
  }
  if (inFailed_) return Status::kReadError;
  if (got < 4) return Status::kShortHeader;
  declaredLength_ = uint32_t{header[0]} | uint32_t{header[1]} << 8 | uint32_t{header[2]} << 16 |
                    uint32_t{header[3]} << 24;
  if (declaredLength_ > maxLength) return Status::kTooLong;
  if (declaredLength_ == 0) return Status::kOk;

  // Bit reader: `bits` holds `bitCount` input bits at its top, the next one
  // first. A refill loads 8 bytes and keeps 56 to 63 bits; below them may
  // sit the first bits of the next byte, which the next refill ors in
  // again (the same bits, so nothing changes).
  uint64_t bits = 0;
  uint32_t bitCount = 0;
  auto refill = [&]() __attribute__((always_inline)) {
    if (__builtin_expect(inEnd - in < 8, 0)) TopUp(&in, &inEnd);
    bits |= LoadBigEndian64(in) >> bitCount;
    in += (63 - bitCount) >> 3;
    bitCount |= 56;
  };
  // The next n bits (0 <= n <= 17) as a number.
  auto take = [&](uint32_t n) __attribute__((always_inline)) -> uint32_t {
    if (bitCount < 17) refill();
    uint32_t v = static_cast<uint32_t>(bits >> 47) >> (17 - n);
    bits <<= n;
    bitCount -= n;
    return v;
  };

  // Coder state: the interval [low, top] (top = high - 1) and the offset of
  // the code value from low (value - low, modulo 2^32). Every renormalising
  // step doubles the offset and adds one input bit, whichever of the three
  // cases it is, so the offset alone carries the code value.
  uint32_t low = 0, top = kQ4 - 1;
  uint32_t offset = take(kStartBits);
  // Renormalises without a loop or a branch. The steps are: while low and
  // top share their leading bit, shift it out (n steps); then, while
  // low >= Q1 and top < Q3, drop the second bit of both (m steps: the bits
  // from 15 down that are set in low and clear in top, after the first
  // n). Every step doubles the width of the interval, which is at least 1
  // and ends wider than Q1: n + m <= 17.
  auto renormalise = [&]() __attribute__((always_inline)) {
    uint32_t n = static_cast<uint32_t>(__builtin_clz(((low ^ top) << 15) | (1u << 14)));  // 17 when equal
    uint64_t straddle = uint64_t{low & ~top} << (n + 16);
    uint32_t m = static_cast<uint32_t>(__builtin_clz(~static_cast<uint32_t>(straddle)));
    uint32_t s = n + m;
    low = (low << s) & (kQ2 - 1);
    top = kQ2 | (((top << s) | ((1u << s) - 1)) & (kQ2 - 1));
    offset = (offset << s) | take(s);
  };

  model_.Reset();
  // The window before the first byte, oldest first: ring positions
  // 4036..4095 (zeros), then 0..4035 (spaces).
  constexpr size_t kHistory = kRingSize;
  std::memset(out_, 0, kRingSize - kStartPosition);
  std::memset(out_ + (kRingSize - kStartPosition), kFill, kStartPosition);
  uint8_t* const produced = out_ + kHistory;
  uint8_t* const flushAt = produced + kOutBlock;
  uint8_t* out = produced;
  int64_t left = declaredLength_;
  const uint32_t distanceTotal = kDistance.cum[0];

  while (left > 0) {
    uint32_t range = top + 1 - low;
    uint32_t total = model_.Total();
    Divisor byTotal(total);  // ready before the rank is, off the critical path
    uint32_t x = ((offset + 1) * total - 1) / range;
    uint32_t below, above;
    uint32_t slot = model_.Find(x, &below, &above);
    uint32_t step = byTotal.Divide(range * below);
    top = low + byTotal.Divide(range * above) - 1;
    low += step;
    offset -= step;
    renormalise();
    uint32_t c = model_.CharAt(slot);
    model_.Update(slot);

    if (c < 256) {
      *out++ = static_cast<uint8_t>(c);
      --left;
    } else {
      range = top + 1 - low;
      x = ((offset + 1) * distanceTotal - 1) / range;
      uint32_t p = FindPosition(x);
      step = range * kDistance.cum[p + 1] / distanceTotal;
      top = low + range * kDistance.cum[p] / distanceTotal - 1;
      low += step;
      offset -= step;
      renormalise();
      uint32_t len = c - (255 - kThreshold);
      const uint8_t* from = out - p - 1;
      if (p >= 7) {
        // At least 8 back: each 8-byte piece reads finished bytes only.
        for (uint32_t k = 0; k < len; k += 8) std::memcpy(out + k, from + k, 8);
      } else {
        // The source overlaps the bytes being produced: byte by byte.
        for (uint32_t k = 0; k < len; ++k) out[k] = from[k];
      }
      out += len;
      left -= len;
    }
    if (__builtin_expect(out >= flushAt, 0)) {
      if (!sink.Write(produced, static_cast<size_t>(out - produced))) return Status::kWriteError;
      std::memmove(out_, out - kHistory, kHistory);
      out = produced;
      if (inFailed_) return Status::kReadError;
      if (endPads_ > kMaxEndPads) return Status::kTruncated;
    }
  }
  if (inFailed_) return Status::kReadError;
  if (endPads_ > kMaxEndPads) return Status::kTruncated;
  if (out != produced && !sink.Write(produced, static_cast<size_t>(out - produced)))
    return Status::kWriteError;
  return inFailed_ ? Status::kReadError : Status::kOk;
}

LZARI::Status DecodeBuffer(const uint8_t* data, size_t size, std::vector<uint8_t>* out) {
  out->clear();
  MemorySource source(data, size);
  VectorSink sink(out);
  LZARI decoder;
  return decoder.Decode(source, sink);
}

}  // namespace hm
