// The decoder's divisions done as multiplies by reciprocals, so that the
// slow part (the reciprocal) can be worked out before the number to divide
// is known. Exact for the ranges each one states.
#pragma once

#include <cstdint>

namespace hm {
namespace lzari {

// The share a * r / d of a width r (at most 2^17) for 0 <= a <= d, with
// 2 <= d < 2^15, as one multiply once r and d are known. M = floor(2^47 / d)
// + 1, with the quotient taken in double precision: it is off by at most
// 2^47 / d * 2^-53 = 2^-6 / d, which never carries it past a whole number
// it should not reach (2^47 / d lies at least 1 / d from the next one up, and
// is exact when whole), so 2^47 / d <= M < 2^47 / d + 1 + 2^-6 / d. Then
// a * r * M / 2^47 exceeds a * r / d by less than
// a * r * (1 + 2^-6 / d) / 2^47 < 1 / d, too little to reach the next whole
// number. (a << 17) * (r * M) / 2^64 is that product: a << 17 < 2^32 and
// r * M < 2^64. The division is the processor's floating-point one: the
// integer divider is busy with Divisor's reciprocal, which the next symbol
// waits for, while this one's divisor (the model's total) is known early.
class Share {
 public:
#if defined(__SIZEOF_INT128__)
  Share(uint32_t r, uint32_t d)
      : k_(r * (static_cast<uint64_t>(static_cast<int64_t>(140737488355328.0 / static_cast<double>(d))) + 1)) {}
  uint32_t Of(uint32_t a) const {
    return static_cast<uint32_t>((static_cast<unsigned __int128>(uint64_t{a} << 17) * k_) >> 64);
  }

 private:
  uint64_t k_;
#else
  Share(uint32_t r, uint32_t d) : r_(r), d_(d) {}
  uint32_t Of(uint32_t a) const { return a * r_ / d_; }

 private:
  uint32_t r_, d_;
#endif
};

// Division of 32-bit numbers by a divisor d >= 1 as a multiply: with
// M = floor((2^64 - 1) / d), (n + 1) * M / 2^64 falls short of (n + 1) / d
// by more than 0 and less than 2^-32 (less than 1 / d), so its whole part
// is n / d.
class Divisor {
 public:
#if defined(__SIZEOF_INT128__)
  explicit Divisor(uint32_t d) : m_(~uint64_t{0} / d) {}
  uint32_t Divide(uint32_t n) const {
    return static_cast<uint32_t>((static_cast<unsigned __int128>(uint64_t{n} + 1) * m_) >> 64);
  }

 private:
  uint64_t m_;
#else
  explicit Divisor(uint32_t d) : d_(d) {}
  uint32_t Divide(uint32_t n) const { return n / d_; }

 private:
  uint32_t d_;
#endif
};

}  // namespace lzari
}  // namespace hm
