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

// Loads the next block of input; returns its length, 0 at the end of the
// input or after a read error (noted in inFailed_).
size_t LZARI::Refill() {
  if (atEnd_) return 0;
  std::ptrdiff_t n = source_->Read(in_.data(), in_.size());
  if (n <= 0) {
    atEnd_ = true;
    if (n < 0) inFailed_ = true;
    return 0;
  }
  return static_cast<size_t>(n);
}

LZARI::Status LZARI::Decode(ByteSource& source, ByteSink& sink) {
  source_ = &source;
  atEnd_ = false;
  inFailed_ = false;
  declaredLength_ = 0;

  const uint8_t* in = in_.data();
  const uint8_t* inEnd = in;
  uint8_t header[4];
  size_t got = 0;
  while (got < 4) {
    if (in == inEnd) {
      size_t n = Refill();
      if (n == 0) break;
      in = in_.data();
      inEnd = in + n;
    }
    header[got++] = *in++;
  }
  if (inFailed_) return Status::kReadError;
  if (got < 4) return Status::kShortHeader;
  declaredLength_ = uint32_t{header[0]} | uint32_t{header[1]} << 8 | uint32_t{header[2]} << 16 |
                    uint32_t{header[3]} << 24;
  if (declaredLength_ == 0) return Status::kOk;

  // Bit reader: up to 64 bits waiting in `bits`, the next one at the top.
  // Past the end of the input every byte reads as all ones.
  uint64_t bits = 0;
  int bitCount = 0;
  auto fill = [&]() __attribute__((always_inline)) {
    while (bitCount <= 56) {
      uint32_t b;
      if (in != inEnd) {
        b = *in++;
      } else if (size_t n = Refill()) {
        in = in_.data();
        inEnd = in + n;
        b = *in++;
      } else {
        b = 0xFF;
      }
      bits |= uint64_t{b} << (56 - bitCount);
      bitCount += 8;
    }
  };
  auto take = [&](int n) __attribute__((always_inline)) -> uint32_t {  // 1 <= n <= 17
    if (bitCount < n) fill();
    uint32_t v = static_cast<uint32_t>(bits >> (64 - n));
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
  auto renormalise = [&]() {
    // Leading bits shared by low and top leave the interval: shift them out.
    uint32_t diff = (low ^ top) & (kQ4 - 1);
    if ((diff & kQ2) == 0) {
      int n = diff == 0 ? 17 : __builtin_clz(diff << 15);
      low = (low << n) & (kQ4 - 1);
      top = ((top << n) | ((1u << n) - 1)) & (kQ4 - 1);
      offset = (offset << n) | take(n);
    }
    // Now low < Q2 <= top. While low >= Q1 and top < Q3 the interval
    // straddles the middle narrowly: drop the second bit of both.
    uint32_t straddle = (low & ~top) & (kQ2 - 1);
    if (straddle & kQ1) {
      int m = __builtin_clz(~(straddle << 16));
      low = (low << m) & (kQ2 - 1);
      top = kQ2 | ((top << m) & (kQ2 - 1)) | ((1u << m) - 1);
      offset = (offset << m) | take(m);
    }
  };

  model_.Reset();
  std::memset(ring_.data(), kFill, kStartPosition);
  std::memset(ring_.data() + kStartPosition, 0, kRingSize - kStartPosition);
  uint8_t* ring = ring_.data();
  uint32_t r = kStartPosition;
  uint64_t count = 0;
  const uint64_t length = declaredLength_;
  uint8_t* out = out_.data();
  size_t o = 0;
  const uint32_t distanceTotal = kDistance.cum[0];

  while (count < length) {
    uint32_t range = top + 1 - low;
    uint32_t total = model_.Total();
    uint32_t x = ((offset + 1) * total - 1) / range;
    uint32_t above;
    uint32_t rank = model_.FindRank(x, &above);
    uint32_t below = above - model_.Freq(rank);
    uint32_t step = range * below / total;
    top = low + range * above / total - 1;
    low += step;
    offset -= step;
    renormalise();
    uint32_t c = model_.CharOf(rank);
    model_.Update(rank);

    if (c < 256) {
      out[o++] = static_cast<uint8_t>(c);
      ring[r] = static_cast<uint8_t>(c);
      r = (r + 1) & kRingMask;
      ++count;
    } else {
      range = top + 1 - low;
      x = ((offset + 1) * distanceTotal - 1) / range;
      uint32_t p = FindPosition(x);
      step = range * kDistance.cum[p + 1] / distanceTotal;
      top = low + range * kDistance.cum[p] / distanceTotal - 1;
      low += step;
      offset -= step;
      renormalise();
      uint32_t start = (r - p - 1) & kRingMask;
      uint32_t len = c - (255 - kThreshold);
      // Byte by byte: the source may overlap the bytes being produced.
      for (uint32_t k = 0; k < len; ++k) {
        uint8_t b = ring[(start + k) & kRingMask];
        out[o++] = b;
        ring[r] = b;
        r = (r + 1) & kRingMask;
      }
      count += len;
    }
    if (o >= kOutBlock) {
      if (!sink.Write(out, o)) return Status::kWriteError;
      o = 0;
      if (inFailed_) return Status::kReadError;
    }
  }
  if (o != 0 && !sink.Write(out, o)) return Status::kWriteError;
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
