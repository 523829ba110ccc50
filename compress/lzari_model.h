// Shared pieces of the LZARI coder: the parameters of the stream format, the
// adaptive symbol model and the fixed distance model. Used by the decoder
// and the encoder alike, so both agree on every bit (the decoder keeps the
// symbol model in its own layout, lzari_decode_model.h, checked against
// this one by the tests).
//
// The symbol model keeps symbols ranked by falling frequency (rank 1 is the
// most frequent). cum(k) is the summed frequency of the ranks above k, so
// cum(0) is the total and cum(314) is 0. Running sums of the frequencies
// are kept in three levels of eight, so finding the rank for a code value,
// reading cum(k) and counting a symbol each take three short fixed loops
// instead of a walk over the table.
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

// The distance table with room past its end for the look-ahead of
// FindPosition (zeros: never above a code value).
struct PaddedDistanceTable {
  std::array<uint32_t, kRingSize + 5> cum;
  constexpr PaddedDistanceTable() : cum() {
    for (uint32_t i = 0; i <= kRingSize; ++i) cum[i] = kDistance.cum[i];
  }
};
inline constexpr PaddedDistanceTable kPaddedDistance{};

// The answer is the hint plus how many of the next 4 boundaries lie above
// x. They fall with the position, so those that do are the first ones;
// they are counted all at once rather than walked, as a walk's length is
// data a branch predictor cannot learn.
inline uint32_t FindPosition(uint32_t x) {
  if (x >= kDistance.cum[1]) return 0;
  uint32_t p = kPositionHints.start[x >> PositionHints::kShift];
  const uint32_t* next = &kPaddedDistance.cum[p + 1];
  return p + (next[0] > x) + (next[1] > x) + (next[2] > x) + (next[3] > x);
}

class SymbolModel {
 public:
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
  uint32_t CumAbove(uint32_t rank) const { return total_ - Before(rank - 1); }

  // The rank whose interval [cum(rank), cum(rank-1)) holds x, with
  // *above = cum(rank - 1). Values at or past the total give rank 1.
  uint32_t FindRank(uint32_t x, uint32_t* above) const {
    if (x >= total_) {
      *above = total_;
      return 1;
    }
    // The first slot whose running sum reaches t = total - x, one level of
    // eight at a time; each level counts the sums still short of t.
    uint32_t t = total_ - x;
    uint32_t g = Count(top_.data(), t);
    uint32_t sum = top_[g];
    t -= top_[g];
    uint32_t h = Count(mid_[g].data(), t);
    sum += mid_[g][h];
    t -= mid_[g][h];
    uint32_t j = Count(low_[g * 8 + h].data(), t);
    sum += low_[g * 8 + h][j];
    *above = total_ - sum;
    return g * 64 + h * 8 + j + 1;
  }

  // Counts one more occurrence of the symbol at `rank`.
  void Update(uint32_t rank) {
    if (total_ >= kMaxCum) Halve();
    uint32_t f = freq_[rank];
    uint32_t i = rank;
    if (freq_[i - 1] == f) {
      // Frequencies fall with rank, and freq_[0] = 0 stops the range: find
      // the first rank of the run of equal frequencies.
      // Branch-free: `base` ends on the last rank above the run.
      uint32_t base = 0, n = rank;
      while (n > 1) {
        uint32_t half = n >> 1;
        base = freq_[base + half] > f ? base + half : base;
        n -= half;
      }
      i = base + 1;
      uint32_t ci = symToChar_[i];
      uint32_t cs = symToChar_[rank];
      symToChar_[i] = cs;
      symToChar_[rank] = ci;
      charToSym_[ci] = rank;
      charToSym_[cs] = i;
    }
    freq_[i] = f + 1;
    ++total_;
    uint32_t slot = i - 1, g = slot >> 6, h = (slot >> 3) & 7, j = slot & 7;
    for (uint32_t k = 1; k <= 8; ++k) top_[k] += k > g;
    for (uint32_t k = 1; k <= 8; ++k) mid_[g][k] += k > h;
    for (uint32_t k = 1; k <= 8; ++k) low_[g * 8 + h][k] += k > j;
  }

 private:
  // Number of the eight running sums list[1..8] below t.
  static uint32_t Count(const uint32_t* list, uint32_t t) {
    uint32_t n = 0;
    for (uint32_t k = 1; k <= 8; ++k) n += list[k] < t;
    return n;
  }

  // Summed frequency of the first `count` ranks.
  uint32_t Before(uint32_t count) const {
    uint32_t g = count >> 6, h = (count >> 3) & 7, j = count & 7;
    return top_[g] + mid_[g][h] + low_[g * 8 + h][j];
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

  // Running sums in three levels over 512 slots (slot = rank - 1; slots
  // past the last rank hold 0): top_[g] sums the groups of 64 before g,
  // mid_[g][h] the groups of 8 before h within g, low_[g*8+h][j] the slots
  // before j within that group of 8. Index 0 of each list is 0.
  void Rebuild() {
    for (auto& l : top_) l = 0;
    for (auto& m : mid_) m.fill(0);
    for (auto& l : low_) l.fill(0);
    for (uint32_t slot = 0; slot < 512; ++slot) {
      uint32_t f = slot < kSymbols ? freq_[slot + 1] : 0;
      uint32_t g = slot >> 6, h = (slot >> 3) & 7, j = slot & 7;
      for (uint32_t k = g + 1; k <= 8; ++k) top_[k] += f;
      for (uint32_t k = h + 1; k <= 8; ++k) mid_[g][k] += f;
      for (uint32_t k = j + 1; k <= 8; ++k) low_[g * 8 + h][k] += f;
    }
  }

  std::array<uint32_t, kSymbols + 1> symToChar_{};
  std::array<uint32_t, kSymbols> charToSym_{};
  std::array<uint32_t, kSymbols + 1> freq_{};
  std::array<uint32_t, 9> top_{};
  std::array<std::array<uint32_t, 9>, 8> mid_{};
  std::array<std::array<uint32_t, 9>, 64> low_{};
  uint32_t total_ = 0;
};

}  // namespace lzari
}  // namespace hm
