/*
 * Scale and Clamp change the shared factor through compare-exchange loops so concurrent calls lose
 * no update; Slots and PrefetchQuota each truncate a single load.
 */
#include "download/transfer_budget.h"

namespace hm {

void TransferBudget::Scale(float by) {
  float now = factor_.load();
  // On failure the exchange reloads now, so the retry multiplies the latest value.
  while (!factor_.compare_exchange_weak(now, now * by)) {
  }
}

void TransferBudget::Clamp() {
  float now = factor_.load();
  for (;;) {
    float clamped = now < 1.0f ? 1.0f : now > 30.0f ? 30.0f : now;
    if (clamped == now || factor_.compare_exchange_weak(now, clamped)) return;
  }
}

int32_t TransferBudget::Slots() const {
  int32_t n = static_cast<int32_t>(factor_.load());
  if (n < 2) n = 2;
  if (n > kMaxTransfers) n = kMaxTransfers;
  return n;
}

int32_t TransferBudget::PrefetchQuota() const {
  // Factor 2.2 truncates to 2, 2/4 = 0, raised to 1; factor 13.9 gives 13/4 = 3.
  int32_t quota = static_cast<int32_t>(factor_.load()) / 4;
  if (quota < 1) quota = 1;
  if (quota > 3) quota = 3;
  return quota;
}

}  // namespace hm
