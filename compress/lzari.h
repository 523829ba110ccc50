// LZARI decoder: restores files compressed with the LZARI scheme (an LZSS
// sliding-window coder whose literals, match lengths and match distances are
// arithmetic-coded with adaptive and fixed models).
//
// Stream: 4-byte little-endian restored length, then the coded bits, most
// significant bit of each byte first; bits past the end of the input read
// as 1. A complete stream needs at most a couple of bytes' worth of those
// (the coder reads 17 bits ahead of the symbol it decodes; an encoder's final
// flush leaves fewer than that to the end); a stream that keeps reading
// well past its end was cut short or is not a stream at all, and its decode
// fails instead of inventing the rest of a declared length. The coder itself does no I/O of its own: it pulls bytes from a
// ByteSource and pushes bytes to a ByteSink, in fixed-size blocks, so any
// length decodes in constant memory. DecodeFile is the file-level edge.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "compress/lzari_decode_model.h"
#include "compress/lzari_model.h"
#include "compress/lzari_wide_model.h"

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

// A ByteSink that appends to a vector of bytes or a string, optionally up
// to a limit (further bytes are dropped and the write reports failure).
template <typename Bytes>
class AppendingSink : public ByteSink {
 public:
  explicit AppendingSink(Bytes* out, size_t limit = SIZE_MAX) : out_(out), limit_(limit) {}
  bool Write(const uint8_t* data, size_t size) override {
    size_t room = limit_ - out_->size();
    bool fits = size <= room;
    if (!fits) size = room;
    out_->insert(out_->end(), data, data + size);
    return fits;
  }

 private:
  Bytes* out_;
  size_t limit_;
};
using VectorSink = AppendingSink<std::vector<uint8_t>>;
// Decoding straight into a text that is read as one, with no copy.
using StringSink = AppendingSink<std::string>;

// A ByteSource and a ByteSink over an open C file (the caller opens and
// closes it): the file edge used by DecodeFile and by callers that open
// their files themselves (wide names on Windows).
class FileByteSource : public ByteSource {
 public:
  explicit FileByteSource(std::FILE* file) : file_(file) {}
  std::ptrdiff_t Read(uint8_t* buffer, size_t size) override;

 private:
  std::FILE* file_;
};

class FileByteSink : public ByteSink {
 public:
  explicit FileByteSink(std::FILE* file) : file_(file) {}
  bool Write(const uint8_t* data, size_t size) override;

 private:
  std::FILE* file_;
};

class LZARI {
 public:
  enum class Status {
    kOk,
    kShortHeader,
    kReadError,
    kWriteError,
    kTruncated,  // the input ran out long before the declared length was restored
    kTooLong,    // the declared length is over the caller's limit; nothing was written
  };

  // Which decode loop runs. Both give the same output and status on every
  // stream; kFastest takes the one built for the processor's vector
  // instructions where it has them (LzariWideSupported), kGeneric the one
  // that runs on any processor (tests hold the two to each other).
  enum class Path { kFastest, kGeneric };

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
  // A declared length over `maxLength` fails before the destination is
  // created.
  bool DecodeFile(const char* destination, const char* source, uint64_t maxLength = UINT64_MAX);

  // Decodes one stream. The output is the declared length, or up to 59
  // bytes more when a damaged stream ends inside a match: a match is
  // always copied whole. A declared length over `maxLength` is kTooLong
  // with nothing written; an input that runs out is kTruncated after at most
  // one output block (32 KiB) of what the missing bits would have said.
  Status Decode(ByteSource& source, ByteSink& sink, uint64_t maxLength = UINT64_MAX);

  void SetPath(Path path) { path_ = path; }

  // How many all-ones bytes past the end of the input a decode may read
  // before it counts as truncated. A complete stream needs at most 3 pads of
  // 8: up to 15 bits its encoder left to the end plus the reader's 8-byte
  // look-ahead.
  static constexpr uint32_t kMaxEndPads = 4;

  // Declared length of the last decoded stream.
  uint32_t DeclaredLength() const { return declaredLength_; }

 private:
  // Input is read in blocks of kInBlock; the bit reader loads 8 bytes at a
  // time, so 8 more bytes of room hold the end of one block while the next
  // is read, and the bytes past the end of the input (all ones).
  static constexpr size_t kInBlock = 32768;
  static constexpr size_t kInRoom = kInBlock + 16;
  // Output goes to one straight buffer: the last kRingSize bytes produced
  // (the sliding window, read by matches) followed by up to kOutBlock new
  // bytes, written out whenever that much is ready. A match may run up to
  // kMaxMatch bytes past that point, and copies in pieces of up to 16 bytes.
  static constexpr size_t kOutBlock = 32768;
  static constexpr size_t kOutRoom = lzari::kRingSize + kOutBlock + lzari::kMaxMatch + 16;

  struct InputWindow {
    const uint8_t* next;  // the next byte to read
    const uint8_t* end;
  };
  InputWindow TopUp(InputWindow window);
  // The decode loop, from the first coded bit on, over one layout of the
  // symbol model; instantiated once per path (lzari.cpp).
  template <class Model>
  Status DecodeSymbols(Model& model, ByteSink& sink, const uint8_t* in, const uint8_t* inEnd);
  Status DecodeGeneric(ByteSink& sink, const uint8_t* in, const uint8_t* inEnd);
#if HM_LZARI_WIDE
  HM_LZARI_WIDE_TARGET Status DecodeWide(ByteSink& sink, const uint8_t* in, const uint8_t* inEnd);
#endif

  ByteSource* source_ = nullptr;
  uint32_t declaredLength_ = 0;
  bool atEnd_ = false;
  bool inFailed_ = false;
  uint32_t endPads_ = 0;  // all-ones pads handed out past the end of the input
  Path path_ = Path::kFastest;
  // The symbol model in the layout of the loop that runs: one runs at a
  // time, so they share the room; the loop constructs its own.
  union ModelRoom {
    ModelRoom() {}
    lzari::RankModel generic;
#if HM_LZARI_WIDE
    lzari::WideRankModel wide;
#endif
  } model_;
  // Left uninitialised: only bytes already read or written are ever looked at.
  alignas(16) uint8_t in_[kInRoom];
  alignas(16) uint8_t out_[kOutRoom];
};

// Decodes a whole stream held in memory; the status of the decode.
LZARI::Status DecodeBuffer(const uint8_t* data, size_t size, std::vector<uint8_t>* out,
                           LZARI::Path path = LZARI::Path::kFastest);

// Whether this processor (and its system) runs the wide decode loop: AVX2,
// BMI1/2, LZCNT and POPCNT. Checked once.
bool LzariWideSupported();

}  // namespace hm
