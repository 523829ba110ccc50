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

  // Bit reader: past the end of the input every byte reads as all ones.
  uint32_t byte = 0, mask = 0;
  auto readBit = [&]() -> uint32_t {
    mask >>= 1;
    if (mask == 0) {
      if (in == inEnd) {
        size_t n = Refill();
        in = in_.data();
        inEnd = in + n;
      }
      byte = in != inEnd ? *in++ : 0xFFu;
      mask = 0x80;
    }
    return (byte & mask) != 0;
  };

  uint32_t low = 0, high = kQ4, value = 0;
  for (int i = 0; i < kStartBits; ++i) value = 2 * value + readBit();
  auto renormalise = [&]() {
    for (;;) {
      if (low >= kQ2) {
        value -= kQ2;
        low -= kQ2;
        high -= kQ2;
      } else if (low >= kQ1 && high <= kQ3) {
        value -= kQ1;
        low -= kQ1;
        high -= kQ1;
      } else if (high > kQ2) {
        break;
      }
      low += low;
      high += high;
      value = 2 * value + readBit();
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
    uint32_t range = high - low;
    uint32_t total = model_.Total();
    uint32_t x = ((value - low + 1) * total - 1) / range;
    uint32_t above;
    uint32_t rank = model_.FindRank(x, &above);
    uint32_t below = above - model_.Freq(rank);
    high = low + range * above / total;
    low = low + range * below / total;
    renormalise();
    uint32_t c = model_.CharOf(rank);
    model_.Update(rank);

    if (c < 256) {
      out[o++] = static_cast<uint8_t>(c);
      ring[r] = static_cast<uint8_t>(c);
      r = (r + 1) & kRingMask;
      ++count;
    } else {
      range = high - low;
      x = ((value - low + 1) * distanceTotal - 1) / range;
      uint32_t p = FindPosition(x);
      high = low + range * kDistance.cum[p] / distanceTotal;
      low = low + range * kDistance.cum[p + 1] / distanceTotal;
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
