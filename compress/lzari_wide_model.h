// The decoder's symbol model for processors with AVX2: the same ranks,
// frequencies and halving as RankModel (lzari_decode_model.h), laid out so
// that finding a rank waits on no load that depends on the search.
//
// RankModel searches two levels (the group, then the slot within it), and
// the second level's row can only be loaded once the first level's answer
// is out of its vector, through a mask, a count and an address: about half
// of the time per symbol on the chain from one symbol to the next. Here
// all 320 running sums are one level: a find compares them all with the
// code value at once (20 compares of 16 lanes, which run side by side) and
// the rank is the count of lanes below it. The price is an update that adds
// to every lane from the symbol's slot on (20 vectors instead of 5); that
// work is off the chain, as the next find needs only its stores.
//
// Only the functions marked HM_LZARI_WIDE_TARGET may run, and only on a
// processor that has the features it names (LzariWideSupported).
#pragma once

#include <cstdint>

#include "compress/lzari_decode_model.h"
#include "compress/lzari_model.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__)) && !defined(HM_LZARI_NO_WIDE)
#include <immintrin.h>
#define HM_LZARI_WIDE 1
// The features the wide decode loop is compiled for: AVX2 for the model,
// and LZCNT, BMI1/2 and POPCNT for the renormalisation, the bit reader and
// the counts (without them __builtin_clz becomes BSR, slow on some
// processors, and variable shifts take more instructions).
#define HM_LZARI_WIDE_TARGET __attribute__((target("avx2,bmi,bmi2,lzcnt,popcnt")))
#else
#define HM_LZARI_WIDE 0
#endif

namespace hm {
namespace lzari {

#if HM_LZARI_WIDE

// Each lane's slot number, to compare with the updated slot.
struct LaneNumbers {
  alignas(32) uint16_t number[320];
  constexpr LaneNumbers() : number() {
    for (uint32_t s = 0; s < 320; ++s) number[s] = static_cast<uint16_t>(s);
  }
};
inline constexpr LaneNumbers kLaneNumbers{};

class WideRankModel {
 public:
  static constexpr uint32_t kLanes = 16;
  static constexpr uint32_t kVectors = 20;
  static constexpr uint32_t kSlots = kVectors * kLanes;  // 320; slots 314.. have frequency 0
  static_assert(kSlots >= kSymbols, "every symbol has a slot");

  HM_LZARI_WIDE_TARGET void Reset() {
    slots_.Reset();
    Rebuild();
  }

  uint32_t Total() const { return total_; }

  // The slot (rank - 1) whose interval [cum(rank), cum(rank - 1)) holds
  // x; *below = cum(rank), *above = cum(rank - 1). Values at or past the
  // total give rank 1.
  HM_LZARI_WIDE_TARGET uint32_t Find(uint32_t x, uint32_t* below, uint32_t* above) const {
    // The slot is the count of lanes whose cum(rank) lies above x: they
    // fall as the slot rises, so those lanes come first. Each pair of
    // compares is packed to one mask and counted; the order of the lanes
    // in it does not matter. A value past the total (only a damaged
    // stream gives one) counts no lane, as the total does: rank 1. It is
    // a branch, not a select, to keep it off the path to the compares (the
    // empty asm stops the compiler from making it a select).
    if (__builtin_expect(x > total_, 0)) {
      x = total_;
      asm volatile("" : "+r"(x));
    }
    __m256i xv = _mm256_set1_epi16(static_cast<short>(x));
    // Two running counts, each pair of vectors' count added as it is made
    // (alternately to one and the other, so that two additions run at once).
    uint32_t even = 0, odd = 0;
#pragma GCC unroll 10
    for (uint32_t k = 0; k < kVectors; k += 2) {
      __m256i a = _mm256_cmpgt_epi16(Load(cum_ + k * kLanes), xv);
      __m256i b = _mm256_cmpgt_epi16(Load(cum_ + (k + 1) * kLanes), xv);
      uint32_t n = static_cast<uint32_t>(
          __builtin_popcount(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_packs_epi16(a, b)))));
      if (k % 4 == 0) {
        even += n;
      } else {
        odd += n;
      }
    }
    uint32_t slot = even + odd;
    *below = cum_[slot];
    *above = *below + slots_.freq[slot];
    return slot;
  }

  uint32_t CharAt(uint32_t slot) const { return slots_.chars[slot]; }

  // Counts one more occurrence of the symbol in `slot` (RankSlots::CountOne).
  HM_LZARI_WIDE_TARGET void Update(uint32_t slot) {
    if (total_ >= kMaxCum) Halve();
    uint32_t i = slots_.CountOne(slot);
    // One more in cum() of the ranks above slot i's: the lanes before i
    // (the compare's mask, -1 there, is subtracted).
    __m256i iv = _mm256_set1_epi16(static_cast<short>(i));
#pragma GCC unroll 20
    for (uint32_t k = 0; k < kVectors; ++k) {
      __m256i before = _mm256_cmpgt_epi16(iv, Load(kLaneNumbers.number + k * kLanes));
      Store(cum_ + k * kLanes, _mm256_sub_epi16(Load(cum_ + k * kLanes), before));
    }
    ++total_;
  }

 private:
  static_assert(sizeof(LaneNumbers::number) / sizeof(uint16_t) == kSlots, "a number for every lane");

  HM_LZARI_WIDE_TARGET static __m256i Load(const uint16_t* p) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
  }
  HM_LZARI_WIDE_TARGET static void Store(uint16_t* p, __m256i v) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(p), v);
  }

  void Halve() {
    slots_.HalveFrequencies();
    Rebuild();
  }

  // cum() stays below 2^15: it fits 16-bit signed lanes.
  void Rebuild() {
    uint32_t total = 0;
    for (uint32_t s = 0; s < kSlots; ++s) total += slots_.freq[s];
    total_ = total;
    for (uint32_t s = 0; s < kSlots; ++s) {
      total -= slots_.freq[s];
      cum_[s] = static_cast<uint16_t>(total);
    }
    slots_.IndexRuns();
  }

  alignas(32) uint16_t cum_[kSlots];  // cum(slot + 1): the frequencies of the slots after it
  RankSlots<kSlots> slots_;
  uint32_t total_ = 0;
};

#endif  // HM_LZARI_WIDE

}  // namespace lzari
}  // namespace hm
