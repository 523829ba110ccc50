// LZARI encoder: writes streams that LZARI (compress/lzari.h) restores byte
// for byte. Same parameters and models as the decoder; the parse is chosen
// by cost: blocks of input are parsed with a shortest-path search over
// literals and matches, priced with the adaptive model as it stands at the
// block's start and the fixed distance model, then coded with the live
// model. Long matches (at least `niceLength`) are taken at once.
//
// Like the decoder it does no I/O of its own and works in constant memory:
// a 4 KB window plus one block of look-ahead.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "compress/lzari.h"

namespace hm {

class LzariEncoder {
 public:
  enum class Status { kOk, kReadError, kWriteError, kLengthMismatch, kTooLarge };

  struct Options {
    uint32_t chainDepth = 256;   // candidates examined per position
    uint32_t niceLength = 60;    // a match this long is taken without a search
    bool optimalParse = true;    // false: greedy longest match, for comparison
  };

  LzariEncoder();
  explicit LzariEncoder(const Options& options);
  ~LzariEncoder();
  LzariEncoder(const LzariEncoder&) = delete;
  LzariEncoder& operator=(const LzariEncoder&) = delete;

  // Encodes exactly `length` bytes read from `source` (the header carries
  // the length, so it must be known up front). kLengthMismatch when the
  // source ends early or holds more; kTooLarge above 4 GB - 1.
  Status Encode(ByteSource& source, uint64_t length, ByteSink& sink);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// Encodes a block of memory into a whole stream.
std::vector<uint8_t> EncodeBuffer(const uint8_t* data, size_t size,
                                  const LzariEncoder::Options& options = LzariEncoder::Options());

}  // namespace hm
