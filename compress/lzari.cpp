#include "compress/lzari.h"

#include <cstring>
#include <new>

#include "compress/lzari_divide.h"

#if HM_LZARI_WIDE
#include <cpuid.h>
#endif

namespace hm {

using namespace lzari;

std::ptrdiff_t MemorySource::Read(uint8_t* buffer, size_t size) {
  size_t n = size_ - pos_;
  if (n > size) n = size;
  if (n != 0) std::memcpy(buffer, data_ + pos_, n);
  pos_ += n;
  return static_cast<std::ptrdiff_t>(n);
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

}  // namespace

// Makes at least 8 bytes readable at the next byte to read: moves the few
// unread bytes to the front of the buffer and reads more; past the end of
// the input (or after a read error, noted in inFailed_) the bytes read as
// all ones. The window comes back by value, so that the decode loop can
// keep its ends in registers.
LZARI::InputWindow LZARI::TopUp(InputWindow window) {
  size_t have = static_cast<size_t>(window.end - window.next);
  std::memmove(in_, window.next, have);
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
  return {in_, in_ + have};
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
#if HM_LZARI_WIDE
  if (path_ == Path::kFastest && LzariWideSupported()) return DecodeWide(sink, in, inEnd);
#endif
  return DecodeGeneric(sink, in, inEnd);
}

// The loop itself is inlined into each path's function, so that it is
// compiled for that path's instructions.
template <class Model>
__attribute__((always_inline)) inline LZARI::Status LZARI::DecodeSymbols(Model& model, ByteSink& sink,
                                                                         const uint8_t* in,
                                                                         const uint8_t* inEnd) {
  // Bit reader: `bits` holds `bitCount` input bits at its top, the next one
  // first. A refill loads 8 bytes and keeps 56 to 63 bits; below them may
  // sit the first bits of the next byte, which the next refill ors in
  // again (the same bits, so nothing changes). Every take refills: when
  // a refill is due depends on the data, and a branch on it would be
  // mispredicted about once in five symbols; a refill that is not due
  // loads the same bits again and moves nothing.
  uint64_t bits = 0;
  uint32_t bitCount = 0;
  auto refill = [&]() __attribute__((always_inline)) {
    if (__builtin_expect(inEnd - in < 8, 0)) {
      InputWindow window = TopUp({in, inEnd});
      in = window.next;
      inEnd = window.end;
    }
    bits |= LoadBigEndian64(in) >> bitCount;
    in += (63 - bitCount) >> 3;
    bitCount |= 56;
  };
  // The next n bits (0 <= n <= 17) as a number.
  auto take = [&](uint32_t n) __attribute__((always_inline)) -> uint32_t {
    refill();
    uint32_t v = static_cast<uint32_t>(bits >> 47) >> (17 - n);
    bits <<= n;
    bitCount -= n;
    return v;
  };

  // Coder state: the interval [low, top] (top = high - 1) and the offset of
  // the code value from low (value - low, modulo 2^32). Every renormalising
  // step doubles the offset and adds one input bit, whichever of the three
  // cases it is, so the offset alone carries the code value. low and top
  // are 17-bit numbers kept in the top 17 bits of 32 (top's lower 15 bits
  // all ones): a shift left then drops the bits that leave the interval by
  // itself, and the width is (top - low) / 2^15 + 1.
  constexpr uint32_t kUnder = 15;
  constexpr uint32_t kOnes = (1u << kUnder) - 1;
  uint32_t low = 0, top = ((kQ4 - 1) << kUnder) | kOnes;
  uint32_t offset = take(kStartBits);
  auto width = [&]() __attribute__((always_inline)) { return ((top - low) >> kUnder) + 1; };
  // Renormalises without a loop or a branch. The steps are: while low and
  // top share their leading bit, shift it out (n steps); then, while
  // low >= Q1 and top < Q3, drop the second bit of both (m steps: the bits
  // below the first n that are set in low and clear in top). Every step
  // doubles the width of the interval, which is at least 1 and ends wider
  // than Q1: n + m <= 17.
  //
  // The width is what the code value is divided by for every symbol, and
  // that division would sit on the path from one symbol to the next.
  // Renormalising multiplies the width by 2^shift, so the width is
  // `narrowed << shift`, where `narrowed` is the width the last symbol left
  // before renormalising; its reciprocal is worked out while the
  // renormalisation runs, and a division by the width becomes a shift and a
  // multiply: n / (d * 2^s) = (n >> s) / d.
  uint32_t shift = 0;
  Divisor byNarrowed(kQ4);
  auto narrow = [&](uint32_t step, uint32_t through) __attribute__((always_inline)) {
    top = low + (through << kUnder) - 1;
    low += step << kUnder;
    offset -= step;
    byNarrowed = Divisor(through - step);
  };
  auto renormalise = [&]() __attribute__((always_inline)) {
    uint32_t n = static_cast<uint32_t>(__builtin_clz(low ^ top));  // 17 when equal: top's ones
    uint32_t m = static_cast<uint32_t>(__builtin_clz(~((low & ~top) << (n + 1))));
    uint32_t s = n + m;
    low = (low << s) & 0x7FFFFFFFu;
    top = ~(~top << s) | 0x80000000u;
    offset = (offset << s) | take(s);
    shift = s;
  };

  model.Reset();
  // The window before the first byte, oldest first: ring positions
  // 4036..4095 (zeros), then 0..4035 (spaces).
  constexpr size_t kHistory = kRingSize;
  std::memset(out_, 0, kRingSize - kStartPosition);
  std::memset(out_ + (kRingSize - kStartPosition), kFill, kStartPosition);
  uint8_t* const produced = out_ + kHistory;
  uint8_t* const flushAt = produced + kOutBlock;
  uint8_t* out = produced;
  int64_t left = declaredLength_;  // bytes still to produce from `produced` on
  const uint32_t distanceTotal = kDistance.cum[0];
  // One test per symbol: `limit` is where the output block fills or the
  // output ends, whichever comes first.
  auto limitFor = [&]() {
    return produced + (left < static_cast<int64_t>(kOutBlock) ? left : static_cast<int64_t>(kOutBlock));
  };
  uint8_t* limit = limitFor();
  // The code value's place in the symbol model's total. Each step works it
  // out for the next one at its end, as soon as the renormalisation has
  // made the offset and the model's update the total.
  auto symbolValue = [&]() __attribute__((always_inline)) {
    return byNarrowed.Divide(((offset + 1) * model.Total() - 1) >> shift);
  };
  uint32_t x = symbolValue();

  for (;;) {
    uint32_t range = width();
    uint32_t total = model.Total();
    Share share(range, total);  // ready before the rank is, off the critical path
    uint32_t below, above;
    uint32_t slot = model.Find(x, &below, &above);
    narrow(share.Of(below), share.Of(above));
    renormalise();
    uint32_t c = model.CharAt(slot);
    model.Update(slot);

    if (c < 256) {
      *out++ = static_cast<uint8_t>(c);
    } else {
      Share distanceShare(width(), distanceTotal);
      uint32_t p = FindPosition(byNarrowed.Divide(((offset + 1) * distanceTotal - 1) >> shift));
      narrow(distanceShare.Of(kDistance.cum[p + 1]), distanceShare.Of(kDistance.cum[p]));
      renormalise();
      uint32_t len = c - (255 - kThreshold);
      const uint8_t* from = out - p - 1;
      if (p >= 15) {
        // At least 16 back: each 16-byte piece reads finished bytes only.
        // Most matches fit the first piece, which is copied without a test.
        std::memcpy(out, from, 16);
        for (uint32_t k = 16; k < len; k += 16) std::memcpy(out + k, from + k, 16);
      } else if (p >= 7) {
        for (uint32_t k = 0; k < len; k += 8) std::memcpy(out + k, from + k, 8);
      } else {
        // The source overlaps the bytes being produced: byte by byte.
        for (uint32_t k = 0; k < len; ++k) out[k] = from[k];
      }
      out += len;
    }
    if (__builtin_expect(out >= limit, 0)) {
      if (out >= flushAt) {
        if (!sink.Write(produced, static_cast<size_t>(out - produced))) return Status::kWriteError;
        left -= out - produced;
        std::memmove(out_, out - kHistory, kHistory);
        out = produced;
        if (inFailed_) return Status::kReadError;
        if (endPads_ > kMaxEndPads) return Status::kTruncated;
      }
      if (left - (out - produced) <= 0) break;
      limit = limitFor();
    }
    x = symbolValue();
  }
  if (inFailed_) return Status::kReadError;
  if (endPads_ > kMaxEndPads) return Status::kTruncated;
  if (out != produced && !sink.Write(produced, static_cast<size_t>(out - produced)))
    return Status::kWriteError;
  return inFailed_ ? Status::kReadError : Status::kOk;
}

LZARI::Status LZARI::DecodeGeneric(ByteSink& sink, const uint8_t* in, const uint8_t* inEnd) {
  return DecodeSymbols(*new (&model_.generic) RankModel, sink, in, inEnd);
}

#if HM_LZARI_WIDE
// The same loop compiled for the wide model and the newer instructions
// (HM_LZARI_WIDE_TARGET); the model's functions are inlined into it.
HM_LZARI_WIDE_TARGET LZARI::Status LZARI::DecodeWide(ByteSink& sink, const uint8_t* in, const uint8_t* inEnd) {
  return DecodeSymbols(*new (&model_.wide) WideRankModel, sink, in, inEnd);
}

bool LzariWideSupported() {
  static const bool supported = [] {
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("bmi") ||
        !__builtin_cpu_supports("bmi2") || !__builtin_cpu_supports("popcnt"))
      return false;
    // LZCNT (not every compiler's __builtin_cpu_supports knows it): bit 5
    // of ECX in extended leaf 0x80000001.
    unsigned a, b, c, d;
    return __get_cpuid(0x80000001u, &a, &b, &c, &d) && (c & (1u << 5)) != 0;
  }();
  return supported;
}
#else
bool LzariWideSupported() { return false; }
#endif

LZARI::Status DecodeBuffer(const uint8_t* data, size_t size, std::vector<uint8_t>* out, LZARI::Path path) {
  out->clear();
  MemorySource source(data, size);
  VectorSink sink(out);
  LZARI decoder;
  decoder.SetPath(path);
  return decoder.Decode(source, sink);
}

}  // namespace hm
