// How many transfers the scheduler may run at once. The budget starts from
// the configuration's "threadnum" (or 1.0 when a download is generated) and
// moves with the outcomes: every scheduled transfer that ends with its file
// downloaded or placed multiplies it by 1.1, any other end by 0.9. The
// scheduler keeps it within 1.0 to 30.0 once a tick, runs at most its whole
// part within 2 to 30 transfers, and the prefetch asks a quarter of it.
//
// Threading: any thread; every change is one atomic step.
#pragma once

#include <atomic>
#include <cstdint>

namespace hm {

class TransferBudget {
 public:
  static constexpr int32_t kMaxTransfers = 30;

  void Reset(float start) { factor_.store(start); }
  // A scheduled transfer ended; `placed`: its file is downloaded or in place.
  void TransferEnded(bool placed) { Scale(placed ? 1.1f : 0.9f); }
  // Keeps the factor within 1.0 to 30.0.
  void Clamp();

  float Factor() const { return factor_.load(); }
  // The transfers one pass may have running: the whole part, within 2 to 30.
  int32_t Slots() const;
  // The prefetch's requests per batch: a quarter of the whole part, 1 to 3.
  int32_t PrefetchQuota() const;

 private:
  void Scale(float by);

  std::atomic<float> factor_{1.0f};
};

}  // namespace hm
