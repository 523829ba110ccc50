/*
 * Checks the list's contracts case by case: growth in steps of 32 through the virtual grow, bounds
 * on get, removeAt and its cursor, the rounding and refusals of reserve and resize, and that clear
 * and destroy leave a usable list. Items are small integers cast to pointers, never dereferenced,
 * so Contents compares them as numbers.
 */
#include "common/bt_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace hm {
namespace {

void* P(intptr_t n) {
  return reinterpret_cast<void*>(n);
}

std::vector<intptr_t> Contents(const BTList& list) {
  std::vector<intptr_t> out;
  for (int32_t i = 0; i < list.count; ++i) out.push_back(reinterpret_cast<intptr_t>(list.get(i)));
  return out;
}

// Pushes 1..n, so index i holds P(i + 1) and null never appears among filled items, leaving it
// free to mark empty slots.
BTList& Fill(BTList& list, int32_t n) {
  for (int32_t i = 1; i <= n; ++i) list.push(P(i));
  return list;
}

TEST(BTListTest, StartsWith32EmptySlots) {
  BTList list;
  EXPECT_EQ(list.capacity, 32);
  EXPECT_EQ(list.count, 0);
  ASSERT_NE(list.items, nullptr);
}

TEST(BTListTest, PushGrowsInStepsOf32) {
  BTList list;
  for (int32_t i = 0; i < 32; ++i) EXPECT_EQ(list.push(P(i + 1)), i);
  EXPECT_EQ(list.capacity, 32);
  // All 32 slots are full, so push calls grow, which reserves 32 + 32 = 64.
  EXPECT_EQ(list.push(P(33)), 32);  // the 33rd push grows the storage
  EXPECT_EQ(list.capacity, 64);
  EXPECT_EQ(list.count, 33);
  for (int32_t i = 0; i < 33; ++i) EXPECT_EQ(list.get(i), P(i + 1)) << "index " << i;
  Fill(list, 31);
  EXPECT_EQ(list.capacity, 64);
  // Count is 33 + 31 = 64, so this push grows again, to 96.
  list.push(P(99));
  EXPECT_EQ(list.capacity, 96);
}

TEST(BTListTest, PushGoesThroughTheVirtualGrow) {
  struct Counting : BTList {
    void grow() override {
      ++grows;
      BTList::grow();
    }
    int grows = 0;
  } list;
  Fill(list, 32);
  EXPECT_EQ(list.grows, 0);
  list.push(P(1));
  EXPECT_EQ(list.grows, 1);
}

TEST(BTListTest, PushFailsCleanlyWhenGrowDoesNotGrow) {
  struct Stuck : BTList {
    // A grow that does nothing leaves count == capacity, so push must return -1 instead of writing
    // slot 32.
    void grow() override {}
  } list;
  Fill(list, 32);
  EXPECT_EQ(list.push(P(33)), -1);
  EXPECT_EQ(list.count, 32);
  EXPECT_EQ(list.capacity, 32);
}

TEST(BTListTest, GetOutsideTheCountIsNull) {
  BTList list;
  Fill(list, 3);
  struct Case {
    int32_t index;
    void* expected;
  } cases[] = {{-1, nullptr}, {0, P(1)}, {2, P(3)}, {3, nullptr}, {31, nullptr}, {INT32_MIN, nullptr}};
  for (const Case& c : cases) EXPECT_EQ(list.get(c.index), c.expected) << "index " << c.index;
}

TEST(BTListTest, RemoveAtTable) {
  struct Case {
    int32_t index;
    std::vector<intptr_t> after;
    // -7 is a value removeAt never sets, so finding it afterwards proves the call returned early.
    int32_t cursor;  // -7: untouched
  } cases[] = {
      {0, {2, 3, 4}, 3},
      {1, {1, 3, 4}, 3},
      {3, {1, 2, 3}, 3},
      {4, {1, 2, 3, 4}, -7},
      {-1, {1, 2, 3, 4}, -7},
      {100, {1, 2, 3, 4}, -7},
  };
  for (const Case& c : cases) {
    BTList list;
    Fill(list, 4);
    list.cursor = -7;
    list.removeAt(c.index);
    EXPECT_EQ(Contents(list), c.after) << "removeAt(" << c.index << ")";
    EXPECT_EQ(list.cursor, c.cursor) << "removeAt(" << c.index << ")";
  }
}

TEST(BTListTest, RemovingTheLastIndexNullsItsSlot) {
  BTList list;
  Fill(list, 4);
  list.removeAt(3);
  EXPECT_EQ(list.items[3], nullptr);
  EXPECT_EQ(list.count, 3);
}

TEST(BTListTest, ReserveTable) {
  struct Case {
    int32_t count;      // items pushed first
    int32_t request;
    int32_t capacity;   // afterwards
  } cases[] = {
      {0, 1, 32},        // same capacity: nothing
      {0, 33, 64},
      {0, 64, 64},
      {0, 65, 96},
      {5, 100, 128},
      {40, 32, 64},      // below the count: nothing
      {40, 33, 64},      // rounds to 64 = current: nothing
      {0, 0, 0},         // releases
      {0, -5, 0},
      {3, 0, 32},        // cannot release while items are held
      {0, BTList::kMaxCapacity + 1, 32},  // rounds above the limit: nothing
      {0, INT32_MAX, 32},
  };
  // kMaxCapacity + 1 rounds up to 134217728, above the limit, so reserve refuses it; each case
  // also checks that items and capacity are null and zero together.
  for (const Case& c : cases) {
    BTList list;
    Fill(list, c.count);
    list.reserve(c.request);
    EXPECT_EQ(list.capacity, c.capacity) << "count " << c.count << " reserve(" << c.request << ")";
    EXPECT_EQ(list.count, c.count);
    EXPECT_EQ(list.items == nullptr, list.capacity == 0);
    EXPECT_EQ(Contents(list).size(), static_cast<size_t>(c.count));
    for (int32_t i = 0; i < c.count; ++i) EXPECT_EQ(list.get(i), P(i + 1));
  }
}

TEST(BTListTest, ResizeGrowsWithNullsAndShrinksFromTheEnd) {
  BTList list;
  Fill(list, 3);
  list.cursor = 9;
  // 70 rounds up to 96 in reserve, and slots 3 to 69 are zeroed.
  list.resize(70);
  EXPECT_EQ(list.count, 70);
  EXPECT_EQ(list.capacity, 96);
  EXPECT_EQ(list.cursor, 0);
  EXPECT_EQ(list.get(2), P(3));
  for (int32_t i = 3; i < 70; ++i) ASSERT_EQ(list.get(i), nullptr) << i;

  list.resize(2);
  EXPECT_EQ(Contents(list), (std::vector<intptr_t>{1, 2}));
  EXPECT_EQ(list.capacity, 96);  // storage is kept
  list.resize(4);                // dropped slots come back empty
  EXPECT_EQ(Contents(list), (std::vector<intptr_t>{1, 2, 0, 0}));

  // Stale pointers left behind by removeAt do not reappear either.
  BTList other;
  Fill(other, 4);
  // removeAt(0) moves 2, 3, 4 down and leaves the old 4 in slot 3; the trailing 0 shows resize(4)
  // cleared that stale copy.
  other.removeAt(0);
  other.resize(4);
  EXPECT_EQ(Contents(other), (std::vector<intptr_t>{2, 3, 4, 0}));
}

TEST(BTListTest, ResizeOutOfRangeDoesNothing) {
  // kMaxCapacity + 1 passes resize's own range check, but reserve refuses it, so resize must
  // return before changing count or cursor.
  for (int32_t n : {-1, BTList::kMaxResize + 1, INT32_MAX, BTList::kMaxCapacity + 1}) {
    BTList list;
    Fill(list, 3);
    list.cursor = 9;
    list.resize(n);
    EXPECT_EQ(list.count, 3) << "resize(" << n << ")";
    EXPECT_EQ(list.capacity, 32) << "resize(" << n << ")";
    EXPECT_EQ(list.cursor, 9) << "resize(" << n << ")";
  }
}

TEST(BTListTest, ClearKeepsOrReleasesTheStorage) {
  BTList kept;
  Fill(kept, 40);
  kept.clear(false);
  EXPECT_EQ(kept.count, 0);
  EXPECT_EQ(kept.capacity, 64);

  BTList released;
  Fill(released, 40);
  released.clear(true);
  EXPECT_EQ(released.count, 0);
  EXPECT_EQ(released.capacity, 0);
  EXPECT_EQ(released.items, nullptr);
  // A released list grows again from nothing.
  EXPECT_EQ(released.push(P(5)), 0);
  EXPECT_EQ(released.capacity, 32);
  EXPECT_EQ(released.get(0), P(5));
}

TEST(BTListTest, DestroyLeavesAnEmptyUsableList) {
  BTList list;
  Fill(list, 50);
  list.destroy();
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(list.capacity, 0);
  EXPECT_EQ(list.items, nullptr);
  EXPECT_EQ(list.push(P(1)), 0);
}

TEST(BTListTest, NeverFreesItsItems) {
  // The pointed-to objects outlive the list; ASan would flag a free of them.
  std::vector<int> owned(40, 7);
  {
    BTList list;
    // removeAt and clear(true) only move and drop pointers; every int still reads 7 after the list
    // is gone.
    for (int& v : owned) list.push(&v);
    list.removeAt(0);
    list.clear(true);
  }
  for (int v : owned) EXPECT_EQ(v, 7);
}

}  // namespace
}  // namespace hm
