/*
 * Checks the dot cycle, the strip's frame stepping and both rectangles against worked values.
 */
#include "ui/startup_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace hm {
namespace ui {
namespace {

TEST(DottedText, OneDotASecondAndBackAfterFourTicks) {
  DottedText text;
  text.Set(kStartingText);
  const std::u16string base = kStartingText;
  // The fourth tick drops back to the bare base text.
  const std::u16string expected[] = {base + u".", base + u"..", base + u"...", base, base + u"."};
  for (const std::u16string& shown : expected) {
    text.Tick();
    EXPECT_EQ(text.Shown(), shown);
    EXPECT_EQ(text.Base(), base);
  }
  // A new text replaces both; the dots go on from where they were.
  text.Set(u"游戏启动中");
  EXPECT_EQ(text.Shown(), u"游戏启动中");
  // The count was 1 before Set, so one tick makes it 2.
  text.Tick();
  EXPECT_EQ(text.Shown(), u"游戏启动中..");
}

TEST(StripFrames, TenFramesAndWhereTheyGo) {
  StripFrames strip;
  struct Case {
    int32_t ticks, index, sourceX;
  } cases[] = {{0, 0, 0}, {1, 1, 122}, {8, 9, 1098}, {1, 0, 0}, {3, 3, 366}};
  // Ticks add up across cases: 1 then 8 ticks reach index 9 (x = 9 * 122 = 1098), and one more
  // wraps to 0.
  for (const Case& c : cases) {
    for (int i = 0; i < c.ticks; ++i) strip.Tick();
    EXPECT_EQ(strip.Index(), c.index);
    IntRect source = strip.Source(1225, 130);
    EXPECT_EQ(source.x, c.sourceX);
    EXPECT_EQ(source.width, 122);
    EXPECT_EQ(source.height, 130);
  }
  float x, y, w, h;
  StripFrames::Destination(1225, 130, &x, &y, &w, &h);
  EXPECT_FLOAT_EQ(x, -5);
  EXPECT_FLOAT_EQ(y, -5);
  // The width is 0.8 of the 122-pixel frame, and the height is 0.8 of 130, which gives 104.
  EXPECT_FLOAT_EQ(w, 97.6f);
  EXPECT_FLOAT_EQ(h, 104);
}

}  // namespace
}  // namespace ui
}  // namespace hm
