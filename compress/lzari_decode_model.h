// The decoder's copy of the adaptive symbol model. It keeps the same ranks,
// frequencies and halving as SymbolModel (lzari_model.h), so both give
// every symbol the same interval, but it is laid out for the two things the
// decoder does per symbol: find the rank whose interval holds a code value,
// and count one more occurrence of it.
//
// Slots 0..319 hold the ranks 1..314 (slot = rank - 1; slots 314..319 have
// frequency 0) in 20 groups of 16. All sums stay below 2^15, so they are
// kept as 16-bit lanes: inner_ holds the running sums within each group
// (inclusive), outer_ the sums of the groups before each group. Finding a
// rank counts the lanes below a value in one row of 24 and one of 16: with
// SSE2 a handful of vector compares, otherwise short fixed loops. Counting
// a symbol finds the start of its run of equal frequencies in a table
// indexed by frequency.
#pragma once

#include <cstdint>

#include "compress/lzari_model.h"

#if (defined(__SSE2__) || defined(_M_X64)) && !defined(HM_LZARI_SCALAR_MODEL)
#include <emmintrin.h>
#define HM_LZARI_SSE2 1
#else
#define HM_LZARI_SSE2 0
#endif

namespace hm {
namespace lzari {

// The symbols of the ranks and their frequencies as both of the decoder's
// models keep them (slot = rank - 1; slots past the symbols have frequency
// 0), with the first slot of each frequency's run.
template <uint32_t kSlots>
struct RankSlots {
  static constexpr uint32_t kSpareRun = kMaxCum + 1;

  void Reset() {
    for (uint32_t s = 0; s < kSlots; ++s) {
      chars[s] = static_cast<uint16_t>(s);
      freq[s] = s < kSymbols ? 1 : 0;
    }
  }

  void HalveFrequencies() {
    for (uint32_t s = 0; s < kSymbols; ++s) freq[s] = static_cast<uint16_t>((freq[s] + 1) / 2);
  }

  // The first slot of each frequency's run, after the frequencies changed.
  void IndexRuns() {
    for (uint32_t s = kSymbols; s-- > 0;) runStart[freq[s]] = static_cast<uint16_t>(s);
  }

  // Counts one more occurrence of the symbol in `slot`: it moves to the
  // first slot of its run of equal frequencies (trading places with the
  // symbol there), and that slot's frequency grows by one. Returns that
  // slot; the caller adds one to the running sums from it on.
  uint32_t CountOne(uint32_t slot) {
    uint32_t f = freq[slot];
    uint32_t i = runStart[f];
    uint16_t ci = chars[i];
    chars[i] = chars[slot];
    chars[slot] = ci;
    freq[i] = static_cast<uint16_t>(f + 1);
    // The run of f now starts one later (or is gone); slot i ends the run
    // of f + 1, or starts it when the slot above holds more. Whether it
    // does is data, not a pattern a branch predictor could learn: the
    // entry is written either way, to a spare one when i ends the run.
    runStart[f] = static_cast<uint16_t>(i + 1);
    uint32_t startsRun = (i == 0) | (freq[i - (i != 0)] != f + 1);
    runStart[startsRun ? f + 1 : kSpareRun] = static_cast<uint16_t>(i);
    return i;
  }

  uint16_t freq[kSlots];
  uint16_t chars[kSlots];
  // Entries for frequencies that no slot holds are stale and never read.
  uint16_t runStart[kSpareRun + 1];
};

template <bool kVector>
class RankModelT {
 public:
  static constexpr uint32_t kGroupSize = 16;
  static constexpr uint32_t kGroups = 20;
  static constexpr uint32_t kSlots = kGroups * kGroupSize;  // 320
  static constexpr uint32_t kRows = 24;                     // group rows, padded to whole vectors
  static_assert(kSlots >= kSymbols && kSlots - kSymbols < kGroupSize, "every group holds a symbol");

  void Reset() {
    slots_.Reset();
    Rebuild();
  }

  uint32_t Total() const { return total_; }

  // The slot (rank - 1) whose interval [cum(rank), cum(rank - 1)) holds
  // x; *below = cum(rank), *above = cum(rank - 1). Values at or past the
  // total give rank 1.
  uint32_t Find(uint32_t x, uint32_t* below, uint32_t* above) const {
    // The first slot whose running sum reaches t, counted from rank 1.
    uint32_t t = x < total_ ? total_ - x : 1;
#if HM_LZARI_SSE2
    if (kVector) {
      // The group's base, outer_[g], is the largest group sum below t: it
      // is taken from the compare's lanes in every lane at once, while g
      // itself is still being counted, so the row's compare need not wait
      // for g, a load and a broadcast one after the other.
      __m128i tv = _mm_set1_epi16(static_cast<short>(t));
      __m128i o0 = Load(outer_), o1 = Load(outer_ + 8), o2 = Load(outer_ + 16);
      __m128i c0 = _mm_cmplt_epi16(o0, tv), c1 = _mm_cmplt_epi16(o1, tv), c2 = _mm_cmplt_epi16(o2, tv);
      uint32_t passed = static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(c0, c1))) |
                        (static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(c2, c2))) & 0xFF) << 16;
      uint32_t g = static_cast<uint32_t>(__builtin_ctz(~passed)) - 1;  // outer_[0] = 0 < t
      __m128i base = _mm_max_epi16(_mm_max_epi16(_mm_and_si128(o0, c0), _mm_and_si128(o1, c1)),
                                   _mm_and_si128(o2, c2));
      base = _mm_max_epi16(base, _mm_shuffle_epi32(base, 0x4E));
      base = _mm_max_epi16(base, _mm_shuffle_epi32(base, 0xB1));
      base = _mm_max_epi16(base, _mm_or_si128(_mm_slli_epi32(base, 16), _mm_srli_epi32(base, 16)));
      __m128i rest = _mm_sub_epi16(tv, base);
      const uint16_t* row = inner_ + g * kGroupSize;
      __m128i r = _mm_packs_epi16(_mm_cmplt_epi16(Load(row), rest), _mm_cmplt_epi16(Load(row + 8), rest));
      uint32_t slot = g * kGroupSize + static_cast<uint32_t>(__builtin_ctz(~static_cast<uint32_t>(_mm_movemask_epi8(r))));
      uint32_t through = outer_[g] + inner_[slot];
      *below = total_ - through;
      *above = *below + slots_.freq[slot];
      return slot;
    }
#endif
    uint32_t g = CountBelow24(outer_, t) - 1;  // outer_[0] = 0 < t
    uint32_t base = outer_[g];
    uint32_t slot = g * kGroupSize + CountBelow16(inner_ + g * kGroupSize, t - base);
    uint32_t through = base + inner_[slot];
    *below = total_ - through;
    *above = *below + slots_.freq[slot];
    return slot;
  }

  uint32_t CharAt(uint32_t slot) const { return slots_.chars[slot]; }

  // Counts one more occurrence of the symbol in `slot` (RankSlots::CountOne).
  void Update(uint32_t slot) {
    if (total_ >= kMaxCum) Halve();
    uint32_t i = slots_.CountOne(slot);
    AddFrom(i, i / kGroupSize);
    ++total_;
  }

 private:
  static constexpr uint16_t kNever = 0x7FFF;  // padding rows: never below any t

#if HM_LZARI_SSE2
  static __m128i Load(const uint16_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }
  static void Store(uint16_t* p, __m128i v) { _mm_store_si128(reinterpret_cast<__m128i*>(p), v); }
#endif

  // The lanes compared below are sorted (rising sums, falling
  // frequencies), so the lanes that pass form a prefix: its length is the
  // count of trailing ones of the mask.
  static uint32_t CountBelow16(const uint16_t* v, uint32_t t) {
#if HM_LZARI_SSE2
    if (kVector) {
      __m128i tv = _mm_set1_epi16(static_cast<short>(t));
      __m128i m = _mm_packs_epi16(_mm_cmplt_epi16(Load(v), tv), _mm_cmplt_epi16(Load(v + 8), tv));
      return static_cast<uint32_t>(__builtin_ctz(~static_cast<uint32_t>(_mm_movemask_epi8(m))));
    }
#endif
    uint32_t n = 0;
    for (uint32_t k = 0; k < 16; ++k) n += v[k] < t;
    return n;
  }
  static uint32_t CountBelow24(const uint16_t* v, uint32_t t) {
#if HM_LZARI_SSE2
    if (kVector) {
      __m128i tv = _mm_set1_epi16(static_cast<short>(t));
      __m128i m = _mm_packs_epi16(_mm_cmplt_epi16(Load(v), tv), _mm_cmplt_epi16(Load(v + 8), tv));
      __m128i c = _mm_cmplt_epi16(Load(v + 16), tv);
      uint32_t bits = static_cast<uint32_t>(_mm_movemask_epi8(m)) |
                      (static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(c, c))) & 0xFF) << 16;
      return static_cast<uint32_t>(__builtin_ctz(~bits));
    }
#endif
    uint32_t n = 0;
    for (uint32_t k = 0; k < 24; ++k) n += v[k] < t;
    return n;
  }
  // One more in the running sums from slot i (group g) on.
  void AddFrom(uint32_t i, uint32_t g) {
    uint32_t j = i % kGroupSize;
#if HM_LZARI_SSE2
    if (kVector) {
      const __m128i lanes = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
      const __m128i eight = _mm_set1_epi16(8);
      // Lanes past the last group never count: their number is -1.
      const __m128i tail = _mm_setr_epi16(16, 17, 18, 19, -1, -1, -1, -1);
      __m128i jv = _mm_set1_epi16(static_cast<short>(j - 1));
      uint16_t* row = inner_ + g * kGroupSize;
      // Subtracting a compare mask (-1 where true) adds one.
      Store(row, _mm_sub_epi16(Load(row), _mm_cmpgt_epi16(lanes, jv)));
      Store(row + 8, _mm_sub_epi16(Load(row + 8), _mm_cmpgt_epi16(_mm_add_epi16(lanes, eight), jv)));
      __m128i gv = _mm_set1_epi16(static_cast<short>(g));
      Store(outer_, _mm_sub_epi16(Load(outer_), _mm_cmpgt_epi16(lanes, gv)));
      Store(outer_ + 8, _mm_sub_epi16(Load(outer_ + 8), _mm_cmpgt_epi16(_mm_add_epi16(lanes, eight), gv)));
      Store(outer_ + 16, _mm_sub_epi16(Load(outer_ + 16), _mm_cmpgt_epi16(tail, gv)));
      return;
    }
#endif
    uint16_t* row = inner_ + g * kGroupSize;
    for (uint32_t k = 0; k < 16; ++k) row[k] = static_cast<uint16_t>(row[k] + (k >= j));
    for (uint32_t k = 0; k < kGroups; ++k) outer_[k] = static_cast<uint16_t>(outer_[k] + (k > g));
  }

  void Halve() {
    slots_.HalveFrequencies();
    Rebuild();
  }

  void Rebuild() {
    uint32_t total = 0;
    for (uint32_t g = 0; g < kRows; ++g) {
      if (g >= kGroups) {
        outer_[g] = kNever;
        continue;
      }
      outer_[g] = static_cast<uint16_t>(total);
      uint32_t sum = 0;
      for (uint32_t j = 0; j < kGroupSize; ++j) {
        sum += slots_.freq[g * kGroupSize + j];
        inner_[g * kGroupSize + j] = static_cast<uint16_t>(sum);
      }
      total += sum;
    }
    total_ = total;
    slots_.IndexRuns();
  }

  alignas(16) uint16_t inner_[kSlots];
  alignas(16) uint16_t outer_[kRows];
  RankSlots<kSlots> slots_;
  uint32_t total_ = 0;
};

using RankModel = RankModelT<true>;

}  // namespace lzari
}  // namespace hm
