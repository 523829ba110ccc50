// BTList: the growable array of untyped pointers used as the list type
// everywhere. Capacity comes in steps of 32 slots. The list never owns what
// its items point to: owners free them. Not thread-safe: lists shared between
// threads are guarded by their owners.
#pragma once

#include <cstdint>

namespace hm {

class BTList {
 public:
  // The largest capacity reserve() accepts, and the largest size resize() is
  // asked for (it still cannot grow past the largest capacity).
  static constexpr int32_t kMaxCapacity = 134217696;
  static constexpr int32_t kMaxResize = 134217727;
  static constexpr int32_t kStep = 32;

  BTList();  // capacity 32, count 0
  virtual ~BTList();
  BTList(const BTList&) = delete;
  BTList& operator=(const BTList&) = delete;

  // Three virtual operations, in this order.
  virtual void grow();               // reserve(capacity + 32)
  virtual void destroy();            // resize(0), reserve(0), storage freed
  virtual void clear(bool release);  // resize(0); reserve(0) when release

  // Appends p, growing first when full; the index used, or -1 when the
  // storage could not grow (the list is then unchanged).
  int32_t push(void* p);
  // The pointer at i when 0 <= i < count, otherwise null.
  void* get(int32_t i) const;
  // Removes index i, moving the following pointers down; nothing when i is
  // outside [0, count). Sets cursor to the new count.
  void removeAt(int32_t i);
  // Capacity becomes n rounded up to a multiple of 32 (0 for n <= 0, which
  // releases the storage). Nothing when that is below count, above
  // kMaxCapacity, equal to the current capacity, or memory runs out.
  void reserve(int32_t n);
  // Count becomes n (0 <= n <= kMaxResize): grows the storage when needed and
  // zero-fills new slots, or drops slots from the end. Nothing when n is out
  // of range or the storage cannot grow. Sets cursor to 0.
  void resize(int32_t n);

  // Read directly by callers; changed only by the operations above.
  void** items = nullptr;  // null when capacity is 0
  int32_t count = 0;
  int32_t capacity = 0;    // always a multiple of 32
  int32_t cursor = 0;      // new count after a removal, 0 after a resize
};

}  // namespace hm
