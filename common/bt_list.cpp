/*
 * Keeps the pointers in zeroed storage sized in multiples of kStep; push calls the virtual grow
 * when full, and grow, destroy and clear change the storage only through reserve and resize.
 */
#include "common/bt_list.h"

#include <cstdlib>
#include <cstring>

namespace hm {

BTList::BTList() {
  items = static_cast<void**>(std::calloc(kStep, sizeof(void*)));
  if (items != nullptr) capacity = kStep;
}

BTList::~BTList() {
  // Qualified call: during destruction a derived destroy no longer runs, and this one frees the
  // storage.
  BTList::destroy();
}

void BTList::grow() {
  reserve(capacity + kStep);
}

void BTList::destroy() {
  resize(0);
  reserve(0);
  std::free(items);
  items = nullptr;
  capacity = 0;
}

void BTList::clear(bool release) {
  resize(0);
  if (release) reserve(0);
}

int32_t BTList::push(void* p) {
  if (count == capacity) grow();
  // grow is virtual and may leave capacity unchanged; this check turns that into -1.
  if (count >= capacity) return -1;
  items[count] = p;
  return count++;
}

void* BTList::get(int32_t i) const {
  return i >= 0 && i < count ? items[i] : nullptr;
}

void BTList::removeAt(int32_t i) {
  if (i < 0 || i >= count) return;
  --count;
  if (i == count) {
    items[i] = nullptr;
  } else {
    // Moves count - i pointers down; the old last slot keeps a stale copy until resize zero-fills
    // it.
    std::memmove(items + i, items + i + 1, sizeof(void*) * (count - i));
  }
  cursor = count;
}

void BTList::reserve(int32_t n) {
  // n = 33 gives (33 + 31) / 32 * 32 = 64; 64-bit math keeps INT32_MAX from wrapping.
  int64_t wanted = n <= 0 ? 0 : (static_cast<int64_t>(n) + kStep - 1) / kStep * kStep;
  if (wanted < count || wanted > kMaxCapacity || wanted == capacity) return;
  if (wanted == 0) {
    std::free(items);
    items = nullptr;
    capacity = 0;
    return;
  }
  void** fresh = static_cast<void**>(std::calloc(static_cast<size_t>(wanted), sizeof(void*)));
  if (fresh == nullptr) return;
  if (count > 0) std::memcpy(fresh, items, sizeof(void*) * count);
  std::free(items);
  items = fresh;
  capacity = static_cast<int32_t>(wanted);
}

void BTList::resize(int32_t n) {
  if (n < 0 || n > kMaxResize) return;
  if (n > capacity) {
    reserve(n);
    if (n > capacity) return;
  }
  if (n > count) {
    std::memset(items + count, 0, sizeof(void*) * (n - count));
  } else if (n < count) {
    std::memset(items + n, 0, sizeof(void*) * (count - n));
  }
  count = n;
  cursor = 0;
}

}  // namespace hm
