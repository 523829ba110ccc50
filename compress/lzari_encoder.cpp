/*
 * Writes a 4-byte little-endian length followed by an arithmetic-coded stream of literals and
 * matches. Input sits in buf_ at virtual positions starting at kRingSize, so the positions below
 * it can hold the decoder's start window. Hash chains in head_ and prev_ find earlier copies of
 * the data. Greedy or Optimal chooses each literal or match, and EncodeChar and EncodePosition
 * narrow [low_, high_) to code it, while Narrow shifts out the settled bits. Encode must reset all
 * state and call Load before any search, and bytes collect in out_ until FlushOut writes them.
 */
#include "compress/lzari_encoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace hm {

using namespace lzari;

namespace {

constexpr uint32_t kBlock = 4096;             // positions parsed together
constexpr uint32_t kHashBits = 14;
constexpr uint32_t kHashSize = 1u << kHashBits;
// Twice the window, so a position the search can still reach has not had its link overwritten by a
// later position sharing its slot.
constexpr uint32_t kPrevSize = 2 * kRingSize;  // chain links; longer than the window
// Starting at kRingSize keeps v - kRingSize in Load and FindMatches from wrapping below zero for
// the first input byte.
constexpr uint32_t kFirstInput = kRingSize;    // virtual position of the first input byte
// Virtual positions below kFirstInput stand for the decoder's start window:
// spaces from kRingSize - kStartPosition on (the bytes before are never used).
constexpr uint32_t kFirstSpace = kRingSize - kStartPosition;
constexpr uint32_t kSeededSpaces = 256;        // history positions entered in the hash
constexpr uint32_t kPad = 16;                  // slack after the data for wide compares
// One window of history, one block, and look-ahead for matches that start near the block's end.
constexpr uint32_t kBufferSize = kRingSize + kBlock + 2 * kMaxMatch + 64;
constexpr uint32_t kCostScale = 128;           // prices in 1/128 bit
constexpr size_t kOutFlush = 16384;

// On little-endian builds it compares 8 bytes at a time; memcpy puts the lower address in the low
// byte, so ctz / 8 is the first differing index. If bytes 0 to 2 agree, x ^ y has its lowest set
// bit in bits 24 to 31, which gives 3.
inline uint32_t MatchLength(const uint8_t* a, const uint8_t* b, uint32_t max) {
  uint32_t len = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  while (len + 8 <= max) {
    uint64_t x, y;
    std::memcpy(&x, a + len, 8);
    std::memcpy(&y, b + len, 8);
    if (x != y) return len + static_cast<uint32_t>(__builtin_ctzll(x ^ y)) / 8;
    len += 8;
  }
#endif
  while (len < max && a[len] == b[len]) ++len;
  return len;
}

// Price in 1/128 bit of a symbol with count freq out of total; for total 1024 and freq 256,
// log2(4) * 128 gives 256.
uint32_t Cost(double total, double freq) {
  return static_cast<uint32_t>(std::lround(std::log2(total / freq) * kCostScale));
}

// Prices each distance slot from the widths of the fixed cumulative table, the same split
// EncodePosition codes.
struct DistanceCosts {
  std::array<uint32_t, kRingSize> cost;
  DistanceCosts() {
    for (uint32_t p = 0; p < kRingSize; ++p)
      cost[p] = Cost(kDistance.cum[0], kDistance.cum[p] - kDistance.cum[p + 1]);
  }
};

// Built on first use and shared by every encoder.
const DistanceCosts& DistanceCost() {
  static const DistanceCosts costs;
  return costs;
}

// In step_, a distance of 0 marks a literal of length 1.
struct Match {
  uint32_t length;
  uint32_t distance;
};

}  // namespace

class LzariEncoder::Impl {
 public:
  // With a depth of 0 the search would examine no candidate at all.
  explicit Impl(const Options& options) : options_(options), distCost_(DistanceCost()) {
    if (options_.chainDepth == 0) options_.chainDepth = 1;
    if (options_.niceLength < kMinMatch) options_.niceLength = kMinMatch;
  }

  Status Encode(ByteSource& source, uint64_t length, ByteSink& sink);

 private:
  // input window
  bool Load(uint32_t v0);
  // Valid only for positions Load has kept in the buffer.
  const uint8_t* At(uint32_t v) const { return buf_.data() + (v - base_); }
  // Reads 3 bytes at v and keeps the top kHashBits bits of a multiplicative hash.
  uint32_t Hash(uint32_t v) const {
    const uint8_t* p = At(v);
    uint32_t x = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
    return (x * 0x9E3779B1u) >> (32 - kHashBits);
  }
  void Insert(uint32_t v) {
    // Positions whose 3 hashed bytes would pass end_ are never entered.
    if (v + 2 >= end_) return;
    uint32_t h = Hash(v);
    prev_[v & (kPrevSize - 1)] = head_[h];
    head_[h] = v;
  }
  uint32_t FindMatches(uint32_t v, Match* matches);

  // parse
  Status Greedy();
  Status Optimal();
  uint32_t ParseBlock(uint32_t v0);
  void EmitMatch(uint32_t v, const Match& m);

  // coder
  void EncodeChar(uint32_t c);
  void EncodePosition(uint32_t p);
  void Narrow();
  // The pending bits from Narrow's middle case follow as the opposite of bit.
  void Output(uint32_t bit) {
    PutBit(bit);
    for (; shifts_ > 0; --shifts_) PutBit(!bit);
  }
  // Fills bytes from the top bit down and appends each byte once 8 bits are in it.
  void PutBit(uint32_t bit) {
    if (bit) bitBuffer_ |= bitMask_;
    if ((bitMask_ >>= 1) == 0) {
      out_.push_back(static_cast<uint8_t>(bitBuffer_));
      bitBuffer_ = 0;
      bitMask_ = 0x80;
    }
  }
  bool FlushOut(bool all);

  Options options_;
  const DistanceCosts& distCost_;
  ByteSource* source_ = nullptr;
  ByteSink* sink_ = nullptr;
  // These two flags separate kReadError from kLengthMismatch when Load fails.
  bool readFailed_ = false;
  bool writeFailed_ = false;
  bool shortInput_ = false;

  std::array<uint8_t, kBufferSize + kPad> buf_{};
  uint32_t base_ = 0;     // virtual position of buf_[0]
  uint32_t loaded_ = 0;   // virtual position after the last loaded byte
  uint32_t end_ = 0;      // virtual position after the input
  // Newest position for each hash; 0 ends a chain.
  std::array<uint32_t, kHashSize> head_{};
  std::array<uint32_t, kPrevSize> prev_{};

  SymbolModel model_;
  // Current coding interval, plus the count of bits pending from middle-case expansions.
  uint32_t low_ = 0, high_ = kQ4, shifts_ = 0;
  uint32_t bitBuffer_ = 0, bitMask_ = 0x80;
  std::vector<uint8_t> out_;

  // optimal parse state, one block
  std::array<uint32_t, kSymbols> symCost_{};
  // price_[i] is the cheapest cost to reach block offset i, step_[i] is the last step of that
  // route, and path_ holds the route in reverse.
  std::vector<uint32_t> price_;
  std::vector<Match> step_;
  std::vector<Match> path_;
};

bool LzariEncoder::Impl::Load(uint32_t v0) {
  // Keep one window of history before v0, then fill up.
  uint32_t keep = v0 - kRingSize;
  // Only bytes more than one window before v0 are dropped, which requires base_ <= keep; on the
  // first call keep equals base_ and nothing moves.
  if (keep > base_) {
    uint32_t shift = keep - base_;
    std::memmove(buf_.data(), buf_.data() + shift, loaded_ - keep);
    base_ = keep;
  }
  // The source may return short reads, so the loop fills until the buffer is full or all input is
  // loaded; a 0 before end_ means the source ended early.
  while (loaded_ < end_ && loaded_ - base_ < kBufferSize) {
    size_t want = std::min<size_t>(kBufferSize - (loaded_ - base_), end_ - loaded_);
    std::ptrdiff_t n = source_->Read(buf_.data() + (loaded_ - base_), want);
    if (n < 0) {
      readFailed_ = true;
      return false;
    }
    if (n == 0) {
      shortInput_ = true;
      return false;
    }
    loaded_ += static_cast<uint32_t>(n);
  }
  return true;
}

// Matches at v in order of growing length, each with the nearest distance
// that reaches it; enters v in the hash.
uint32_t LzariEncoder::Impl::FindMatches(uint32_t v, Match* matches) {
  uint32_t maxLen = std::min<uint32_t>(kMaxMatch, end_ - v);
  uint32_t count = 0;
  if (maxLen >= kMinMatch) {
    const uint8_t* cur = At(v);
    // Only matches longer than kThreshold are reported; a candidate can beat best only if it also
    // agrees at index best, which is the quick reject below.
    uint32_t best = kThreshold;
    uint32_t limit = v - kRingSize;
    uint32_t c = head_[Hash(v)];
    uint32_t depth = options_.chainDepth;
    // The chain runs newest first, so each recorded length carries the nearest distance that
    // reaches it.
    while (c >= limit && c != 0 && depth-- != 0) {
      const uint8_t* cand = At(c);
      if (cand[best] == cur[best]) {
        uint32_t len = MatchLength(cand, cur, maxLen);
        if (len > best) {
          matches[count++] = Match{len, v - c};
          best = len;
          if (len >= maxLen) break;
        }
      }
      c = prev_[c & (kPrevSize - 1)];
    }
  }
  // v is entered only after the search, so it never matches itself.
  Insert(v);
  return count;
}

// If the interval lies in the lower half a 0 is emitted, in the upper half a 1; if it straddles
// the middle inside [Q1, Q3] a bit is left pending. Each case doubles the interval: low Q1 + 5 and
// high Q3 - 5 become 10 and Q4 - 10. The loop stops once the interval spans more than a quarter
// around the middle.
void LzariEncoder::Impl::Narrow() {
  for (;;) {
    if (high_ <= kQ2) {
      Output(0);
    } else if (low_ >= kQ2) {
      Output(1);
      low_ -= kQ2;
      high_ -= kQ2;
    } else if (low_ >= kQ1 && high_ <= kQ3) {
      ++shifts_;
      low_ -= kQ1;
      high_ -= kQ1;
    } else {
      break;
    }
    low_ += low_;
    high_ += high_;
  }
}

void LzariEncoder::Impl::EncodeChar(uint32_t c) {
  uint32_t rank = model_.RankOf(c);
  uint32_t total = model_.Total();
  uint32_t above = model_.CumAbove(rank);
  uint32_t below = above - model_.Freq(rank);
  uint32_t range = high_ - low_;
  // high_ is computed first because both lines need the old low_.
  high_ = low_ + range * above / total;
  low_ = low_ + range * below / total;
  Narrow();
  // The model is updated after coding, so each symbol is priced with the counts as they stood
  // before it.
  model_.Update(rank);
}

void LzariEncoder::Impl::EncodePosition(uint32_t p) {
  uint32_t range = high_ - low_;
  high_ = low_ + range * kDistance.cum[p] / kDistance.cum[0];
  low_ = low_ + range * kDistance.cum[p + 1] / kDistance.cum[0];
  Narrow();
}

void LzariEncoder::Impl::EmitMatch(uint32_t v, const Match& m) {
  // Length codes follow the 256 literal values: length kThreshold + 1 becomes symbol 256.
  EncodeChar(255 - kThreshold + m.length);
  EncodePosition(m.distance - 1);
  // Position v itself was entered by FindMatches.
  for (uint32_t k = 1; k < m.length; ++k) Insert(v + k);
}

bool LzariEncoder::Impl::FlushOut(bool all) {
  if (writeFailed_) return false;
  // Below kOutFlush bytes nothing is written unless all is set; after a failure FlushOut writes
  // nothing more.
  if (!all && out_.size() < kOutFlush) return true;
  if (!out_.empty() && !sink_->Write(out_.data(), out_.size())) writeFailed_ = true;
  out_.clear();
  return !writeFailed_;
}

LzariEncoder::Status LzariEncoder::Impl::Greedy() {
  Match matches[kMaxMatch];
  uint32_t v = kFirstInput;
  uint32_t nextLoad = v;
  while (v < end_) {
    // A match can jump past nextLoad, so the test is >= rather than ==.
    if (v >= nextLoad) {
      if (!Load(v)) return readFailed_ ? Status::kReadError : Status::kLengthMismatch;
      nextLoad = v + kBlock;
    }
    uint32_t n = FindMatches(v, matches);
    if (n != 0) {
      EmitMatch(v, matches[n - 1]);
      v += matches[n - 1].length;
    } else {
      EncodeChar(*At(v));
      ++v;
    }
    if (!FlushOut(false)) return Status::kWriteError;
  }
  return Status::kOk;
}

LzariEncoder::Status LzariEncoder::Impl::Optimal() {
  price_.resize(kBlock + 1);
  step_.resize(kBlock + 1);
  path_.reserve(kBlock);
  uint32_t v = kFirstInput;
  while (v < end_) {
    if (!Load(v)) return readFailed_ ? Status::kReadError : Status::kLengthMismatch;
    // Each block begins where the previous one's coding ended.
    v = ParseBlock(v);
    if (!FlushOut(false)) return Status::kWriteError;
  }
  return Status::kOk;
}

// Finds the cheapest parse of up to one block from v0 and codes it; returns
// the position after what was coded.
uint32_t LzariEncoder::Impl::ParseBlock(uint32_t v0) {
  uint32_t n = std::min<uint32_t>(kBlock, end_ - v0);
  uint32_t total = model_.Total();
  // Prices use the model as it stands at the block's start, while coding below uses the live
  // model.
  for (uint32_t c = 0; c < kSymbols; ++c) symCost_[c] = Cost(total, model_.Freq(model_.RankOf(c)));
  const uint32_t* lenCost = symCost_.data() + (255 - kThreshold);

  constexpr uint32_t kInfinite = ~0u;
  std::fill(price_.begin(), price_.begin() + n + 1, kInfinite);
  price_[0] = 0;
  Match matches[kMaxMatch];
  uint32_t stop = n;
  Match cut{0, 0};
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t v = v0 + i;
    uint32_t count = FindMatches(v, matches);
    // A long match ends the block's search here; the route up to i is coded, then this match.
    if (count != 0 && matches[count - 1].length >= options_.niceLength) {
      stop = i;
      cut = matches[count - 1];
      break;
    }
    // Every offset can be reached by literals, so here is never kInfinite.
    uint32_t here = price_[i];
    uint32_t p = here + symCost_[*At(v)];
    if (p < price_[i + 1]) {
      price_[i + 1] = p;
      step_[i + 1] = Match{1, 0};
    }
    uint32_t room = n - i;
    // len carries across matches, so each length is priced with the nearest match reaching it:
    // matches {4, 10} and {9, 300} price lengths up to 4 at distance 10 and lengths 5 to 9 at 300.
    uint32_t len = kMinMatch;
    for (uint32_t m = 0; m < count && len <= room; ++m) {
      uint32_t dist = matches[m].distance;
      uint32_t base = here + distCost_.cost[dist - 1];
      uint32_t top = std::min(matches[m].length, room);
      for (; len <= top; ++len) {
        uint32_t q = base + lenCost[len];
        if (q < price_[i + len]) {
          price_[i + len] = q;
          step_[i + len] = Match{len, dist};
        }
      }
    }
  }

  path_.clear();
  // Walks back from stop through the step lengths, so path_ comes out last step first.
  for (uint32_t j = stop; j != 0; j -= step_[j].length) path_.push_back(step_[j]);
  uint32_t v = v0;
  for (auto it = path_.rbegin(); it != path_.rend(); ++it) {
    if (it->distance == 0) {
      EncodeChar(*At(v));
    } else {
      // Positions inside the match were entered during the search.
      EncodeChar(255 - kThreshold + it->length);
      EncodePosition(it->distance - 1);
    }
    v += it->length;
  }
  if (cut.length != 0) {
    EmitMatch(v, cut);
    v += cut.length;
  }
  return v;
}

LzariEncoder::Status LzariEncoder::Impl::Encode(ByteSource& source, uint64_t length, ByteSink& sink) {
  // The limit keeps end_ within 32 bits.
  if (length > 0xFFFFFFFFu - kFirstInput) return Status::kTooLarge;
  source_ = &source;
  sink_ = &sink;
  readFailed_ = writeFailed_ = shortInput_ = false;
  out_.clear();
  out_.reserve(kOutFlush + 1024);
  for (int i = 0; i < 4; ++i) out_.push_back(static_cast<uint8_t>(length >> (8 * i)));

  Status status = Status::kOk;
  if (length != 0) {
    model_.Reset();
    low_ = 0;
    high_ = kQ4;
    shifts_ = 0;
    bitBuffer_ = 0;
    bitMask_ = 0x80;
    head_.fill(0);
    prev_.fill(0);
    buf_.fill(0);
    // The start window is kFill from kFirstSpace up; the bytes below it stay zero.
    std::memset(buf_.data() + kFirstSpace, kFill, kFirstInput - kFirstSpace);
    base_ = 0;
    loaded_ = kFirstInput;
    end_ = kFirstInput + static_cast<uint32_t>(length);
    // The input may start with a match into the decoder's start window.
    if (!Load(kFirstInput)) return readFailed_ ? Status::kReadError : Status::kLengthMismatch;
    // Only the last kSeededSpaces start-window positions are hashed, so an early match can reach
    // back only that far into the start window.
    for (uint32_t v = kFirstInput - kSeededSpaces; v < kFirstInput; ++v) Insert(v);

    status = options_.optimalParse ? Optimal() : Greedy();
    if (status != Status::kOk) return status;
    // End: two bits (with pending ones) pin the final interval; pad the byte.
    ++shifts_;
    Output(low_ < kQ1 ? 0 : 1);
    // Seven zero bits finish any partly filled byte, and they never add a whole byte when none is
    // in progress.
    for (int i = 0; i < 7; ++i) PutBit(0);
  }
  uint8_t extra;
  // Input longer than length is refused as well, and this check also runs for an empty stream.
  std::ptrdiff_t more = source.Read(&extra, 1);
  if (more < 0) return Status::kReadError;
  if (more > 0) return Status::kLengthMismatch;
  if (!FlushOut(true)) return Status::kWriteError;
  return status;
}

LzariEncoder::LzariEncoder() : LzariEncoder(Options()) {}
LzariEncoder::LzariEncoder(const Options& options) : impl_(new Impl(options)) {}
LzariEncoder::~LzariEncoder() = default;

LzariEncoder::Status LzariEncoder::Encode(ByteSource& source, uint64_t length, ByteSink& sink) {
  return impl_->Encode(source, length, sink);
}

std::vector<uint8_t> EncodeBuffer(const uint8_t* data, size_t size, const LzariEncoder::Options& options) {
  std::vector<uint8_t> out;
  MemorySource source(data, size);
  VectorSink sink(&out);
  LzariEncoder(options).Encode(source, size, sink);
  return out;
}

}  // namespace hm
