// LZARI decoder: restores files compressed with the LZARI scheme (an LZSS
// sliding-window coder whose literals, match lengths and match distances are
// arithmetic-coded with adaptive and fixed models).
//
// Stream: 4-byte little-endian restored length, then the coded bits, most
// significant bit of each byte first; bits past the end of the input read
// as 1. The coder itself does no I/O of its own: it pulls bytes from a
// ByteSource and pushes bytes to a ByteSink, in fixed-size blocks, so any
// length decodes in constant memory. DecodeFile is the file-level edge.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "compress/lzari_model.h"

namespace hm {

// Where coded or plain bytes come from.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to `size` bytes into `buffer`: the count read, 0 at the end of the
  // input, or -1 on a read error.
  virtual std::ptrdiff_t Read(uint8_t* buffer, size_t size) = 0;
};

// Where bytes go. Returns false when they could not be written.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual bool Write(const uint8_t* data, size_t size) = 0;
};

// A ByteSource over a block of memory.
class MemorySource : public ByteSource {
 public:
  MemorySource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  std::ptrdiff_t Read(uint8_t* buffer, size_t size) override;

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// A ByteSink that appends to a vector, optionally up to a limit (further
// bytes are dropped and the write reports failure).
class VectorSink : public ByteSink {
 public:
  explicit VectorSink(std::vector<uint8_t>* out, size_t limit = SIZE_MAX) : out_(out), limit_(limit) {}
  bool Write(const uint8_t* data, size_t size) override;

 private:
  std::vector<uint8_t>* out_;
  size_t limit_;
};

class LZARI {
 public:
  enum class Status { kOk, kShortHeader, kReadError, kWriteError };

  LZARI();
  virtual ~LZARI();
  LZARI(const LZARI&) = delete;
  LZARI& operator=(const LZARI&) = delete;

  // Decodes the file `source` into `destination` (narrow file names, raw
  // bytes; the destination is created or truncated). False when the source
  // cannot be opened (the destination is then not touched), when the
  // destination cannot be opened, when the source is shorter than its
  // 4-byte header (the destination is left empty), and when reading or
  // writing fails part way.
  bool DecodeFile(const char* destination, const char* source);

  // Decodes one stream. The output is the declared length, or up to 59
  // bytes more when a damaged stream ends inside a match: a match is
  // always copied whole.
  Status Decode(ByteSource& source, ByteSink& sink);

  // Declared length of the last decoded stream.
  uint32_t DeclaredLength() const { return declaredLength_; }

 private:
  static constexpr size_t kInBlock = 16384;
  static constexpr size_t kOutBlock = 16384;

  size_t Refill();

  ByteSource* source_ = nullptr;
  uint32_t declaredLength_ = 0;
  std::array<uint8_t, lzari::kRingSize> ring_{};
  lzari::SymbolModel model_;
  bool atEnd_ = false;
  bool inFailed_ = false;
  std::array<uint8_t, kInBlock> in_{};
  std::array<uint8_t, kOutBlock + lzari::kMaxMatch> out_{};
};

// Decodes a whole stream held in memory; the status of the decode.
LZARI::Status DecodeBuffer(const uint8_t* data, size_t size, std::vector<uint8_t>* out);

}  // namespace hm
