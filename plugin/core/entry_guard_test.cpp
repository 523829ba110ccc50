#include "plugin/core/entry_guard.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <stdexcept>

namespace hm {
namespace {

TEST(EntryGuard, ThrownValuesBecomeTheErrorValue) {
  const int32_t kError = -7;
  EXPECT_EQ(GuardEntry(kError, [] { return int32_t{3}; }), 3);
  EXPECT_EQ(GuardEntry(kError, []() -> int32_t { throw std::bad_alloc(); }), kError);
  EXPECT_EQ(GuardEntry(kError, []() -> int32_t { throw std::runtime_error("x"); }), kError);
  EXPECT_EQ(GuardEntry(kError, []() -> int32_t { throw 1; }), kError);  // not an exception class
  // The result type is the body's: a narrower one is kept as it is.
  int16_t narrow = GuardEntry(1, []() -> int16_t { throw 0; });
  EXPECT_EQ(narrow, 1);
  EXPECT_FALSE(GuardEntry(false, []() -> bool { throw std::logic_error("y"); }));  // NPClass functions
}

TEST(EntryGuard, BodiesWithoutResult) {
  int steps = 0;
  GuardEntry([&] { ++steps; });
  GuardEntry([&] {
    ++steps;
    throw std::runtime_error("z");
  });
  EXPECT_EQ(steps, 2);
}

}  // namespace
}  // namespace hm
