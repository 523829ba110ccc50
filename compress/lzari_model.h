// Shared pieces of the LZARI coder: the parameters of the stream format, the
// adaptive symbol model and the fixed distance model. Used by the decoder
// and the encoder alike, so both agree on every bit.
//
// The symbol model keeps symbols ranked by falling frequency (rank 1 is the
// most frequent). cum(k) is the summed frequency of the ranks above k, so
// cum(0) is the total and cum(314) is 0. Frequencies are held in a Fenwick
// tree over the ranks: finding a rank for a code value, reading cum(k) and
// counting a symbol each take O(log 314) steps instead of a walk over the
// table.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

namespace hm {
namespace lzari {

constexpr uint32_t kRingSize = 4096;     // N
constexpr uint32_t kRingMask = kRingSize - 1;
constexpr uint32_t kMaxMatch = 60;       // F
constexpr uint32_t kThreshold = 2;       // matches of up to this length are literals
constexpr uint32_t kMinMatch = kThreshold + 1;
constexpr uint32_t kSymbols = 256 - kThreshold + kMaxMatch;  // 314
constexpr uint32_t kStartPosition = kRingSize - kMaxMatch;   // 4036
constexpr uint8_t kFill = 0x20;

constexpr uint32_t kQ1 = 1u << 15;
constexpr uint32_t kQ2 = 2 * kQ1;
constexpr uint32_t kQ3 = 3 * kQ1;
constexpr uint32_t kQ4 = 4 * kQ1;
constexpr uint32_t kMaxCum = kQ1 - 1;    // halve the frequencies at this total
constexpr int kStartBits = 15 + 2;

// Fixed distance model: cumulative frequencies over positions 0..4095
// (position p = distance - 1), cum[i-1] = cum[i] + 10000 / (i + 200).
struct DistanceTable {
  std::array<uint32_t, kRingSize + 1> cum;
  constexpr DistanceTable() : cum() {
    cum[kRingSize] = 0;
    for (uint32_t i = kRingSize; i >= 1; --i) cum[i - 1] = cum[i] + 10000 / (i + 200);
  }
};
inline constexpr DistanceTable kDistance{};
static_assert(kDistance.cum[0] == 28568, "distance model total");

// Smallest i in 1..4096 with cum[i] <= x, minus one: the position whose
// interval holds x (0 when x is at or above cum[1]).
constexpr uint32_t SearchPosition(const DistanceTable& table, uint32_t x) {
  uint32_t i = 1, j = kRingSize;
  while (i < j) {
    uint32_t k = (i + j) >> 1;
    if (table.cum[k] > x) i = k + 1; else j = k;
  }
  return i - 1;
}

// Start points for the position search: the position of the highest value
// in each group of 8 code values. Intervals are at least 2 wide, so the
// answer lies at most 4 positions further.
struct PositionHints {
  static constexpr uint32_t kShift = 3;
  static constexpr uint32_t kCount = (28568 >> kShift) + 1;
  std::array<uint16_t, kCount> start;
  constexpr PositionHints() : start() {
    for (uint32_t b = 0; b < kCount; ++b)
      start[b] = static_cast<uint16_t>(SearchPosition(kDistance, (b << kShift) + (1u << kShift) - 1));
  }
};
inline constexpr PositionHints kPositionHints{};

inline uint32_t FindPosition(uint32_t x) {
  if (x >= kDistance.cum[1]) return 0;
  uint32_t p = kPositionHints.start[x >> PositionHints::kShift];
  while (kDistance.cum[p + 1] > x) ++p;
  return p;
}

class SymbolModel {
 public:
  static constexpr uint32_t kTreeSize = 512;  // Fenwick tree over ranks 1..314

  void Reset() {
    for (uint32_t sym = 1; sym <= kSymbols; ++sym) {
      symToChar_[sym] = sym - 1;
      charToSym_[sym - 1] = sym;
      freq_[sym] = 1;
    }
    freq_[0] = 0;
    symToChar_[0] = 0;
    total_ = kSymbols;
    Rebuild();
  }

  uint32_t Total() const { return total_; }
  uint32_t Freq(uint32_t rank) const { return freq_[rank]; }
  uint32_t CharOf(uint32_t rank) const { return symToChar_[rank]; }
  uint32_t RankOf(uint32_t c) const { return charToSym_[c]; }

  // cum(rank - 1): the total of the ranks above `rank`.
  uint32_t CumAbove(uint32_t rank) const { return total_ - Prefix(rank - 1); }

  // The rank whose interval [cum(rank), cum(rank-1)) holds x, with
  // *above = cum(rank - 1). Values at or past the total give rank 1.
  uint32_t FindRank(uint32_t x, uint32_t* above) const {
    if (x >= total_) {
      *above = total_;
      return 1;
    }
    uint32_t target = total_ - x;  // smallest rank with prefix >= target
    uint32_t pos = 0, sum = 0;
    for (uint32_t step = 256; step != 0; step >>= 1) {
      uint32_t next = pos + step;
      if (sum + tree_[next] < target) {
        pos = next;
        sum += tree_[next];
      }
    }
    *above = total_ - sum;
    return pos + 1;
  }

  // Counts one more occurrence of the symbol at `rank`.
  void Update(uint32_t rank) {
    if (total_ >= kMaxCum) Halve();
    uint32_t f = freq_[rank];
    uint32_t i = rank;
    if (freq_[i - 1] == f) {
      // Frequencies fall with rank, and freq_[0] = 0 stops the range: find
      // the first rank of the run of equal frequencies.
      uint32_t lo = 1, hi = rank - 1;
      while (lo < hi) {
        uint32_t mid = (lo + hi) >> 1;
        if (freq_[mid] > f) lo = mid + 1; else hi = mid;
      }
      i = lo;
      uint32_t ci = symToChar_[i];
      uint32_t cs = symToChar_[rank];
      symToChar_[i] = cs;
      symToChar_[rank] = ci;
      charToSym_[ci] = rank;
      charToSym_[cs] = i;
    }
    freq_[i] = f + 1;
    ++total_;
    for (uint32_t k = i; k <= kSymbols; k += k & (0u - k)) ++tree_[k];
  }

 private:
  uint32_t Prefix(uint32_t rank) const {
    uint32_t sum = 0;
    for (uint32_t k = rank; k != 0; k &= k - 1) sum += tree_[k];
    return sum;
  }

  void Halve() {
    uint32_t t = 0;
    for (uint32_t i = kSymbols; i >= 1; --i) {
      freq_[i] = (freq_[i] + 1) / 2;
      t += freq_[i];
    }
    total_ = t;
    Rebuild();
  }

  void Rebuild() {
    // Entries past the last rank are never reached: their huge sums stop
    // the search from stepping there.
    tree_.fill(0x40000000);
    std::fill(tree_.begin(), tree_.begin() + kSymbols + 1, 0);
    for (uint32_t k = 1; k <= kSymbols; ++k) {
      tree_[k] += freq_[k];
      uint32_t parent = k + (k & (0u - k));
      if (parent <= kSymbols) tree_[parent] += tree_[k];
    }
  }

  std::array<uint32_t, kSymbols + 1> symToChar_{};
  std::array<uint32_t, kSymbols> charToSym_{};
  std::array<uint32_t, kSymbols + 1> freq_{};
  std::array<uint32_t, kTreeSize> tree_{};
  uint32_t total_ = 0;
};

}  // namespace lzari
}  // namespace hm
