/*
 * Table-driven tests of the frame rules. Each case lists inputs with expected outputs, and a
 * failure prints the case's label or inputs. Buttons come from Button, which places them through
 * ButtonCore::Place so that rect and the float fields agree. The animation test gives
 * LauncherAnimation a fixed cyclic sequence of draws, so every step and speed in it is known in
 * advance.
 */
#include "ui/frame_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hm {
namespace ui {
namespace {

// Keeps only the low byte of each UTF-16 unit. Non-ASCII names print unreadably, which only
// affects failure messages.
std::string Name(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// The defaults give a visible picture button in the normal state.
ButtonCore Button(const std::u16string& name, IntRect rect, bool text = false, int32_t state = kStateNormal,
                  bool visible = true) {
  ButtonCore b;
  b.name = name;
  b.Place(static_cast<float>(rect.x), static_cast<float>(rect.y), static_cast<float>(rect.width),
          static_cast<float>(rect.height));
  b.textStyle = text;
  b.state = state;
  b.visible = visible;
  return b;
}

// Widths 1440 and 1024 check the right-anchored buttons: 1440 - 45 = 1395, 1024 - 86 = 938, 1024 -
// 127 = 897.
TEST(ButtonLayout, CaptionAndLauncherPositions) {
  struct Case {
    std::u16string name;
    int32_t windowWidth, tabs;
    IntRect expected;
  } cases[] = {
      {kIndex, 1440, 0, {78, 1, 86, 24}},        {kPay, 1440, 0, {164, 1, 86, 24}},
      {kQAService, 1440, 0, {250, 1, 86, 24}},   {kYxlt, 1440, 0, {336, 1, 86, 24}},
      {kVipGS, 1440, 0, {422, 1, 90, 24}},       {kAddClient, 1440, 0, {512, 1, 91, 25}},
      {kAddClient, 1440, 2, {694, 1, 91, 25}},   {kClose, 1440, 0, {1395, 1, 41, 22}},
      {kMax, 1024, 0, {938, 1, 41, 22}},         {kRestore, 1024, 0, {938, 1, 41, 22}},
      {kMin, 1024, 0, {897, 1, 41, 22}},         {u"nosuch", 1024, 0, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    IntRect r = CaptionButtonRect(c.name, c.windowWidth, c.tabs);
    // IntRect has no comparison or printer, so all four fields are compared as vectors, which also
    // prints them on failure.
    EXPECT_EQ(std::vector<int32_t>({r.x, r.y, r.width, r.height}),
              std::vector<int32_t>({c.expected.x, c.expected.y, c.expected.width, c.expected.height}))
        << Name(c.name) << " W=" << c.windowWidth << " tabs=" << c.tabs;
  }
  // Launcher rectangles do not depend on the window width.
  IntRect min = LauncherButtonRect(kLaunchMin), close = LauncherButtonRect(kLaunchClose);
  EXPECT_EQ(std::vector<int32_t>({min.x, min.y, min.width, min.height}), std::vector<int32_t>({1000, 211, 52, 58}));
  EXPECT_EQ(std::vector<int32_t>({close.x, close.y, close.width, close.height}),
            std::vector<int32_t>({1054, 207, 52, 58}));
  // Tabs follow "vipGS" and each other by 91 pixels; the label is centred
  // by its length.
  IntRect third = InstanceTabRect(2);
  EXPECT_EQ(std::vector<int32_t>({third.x, third.y, third.width, third.height}), std::vector<int32_t>({694, 1, 91, 25}));
  int32_t lx = 0, ly = 0;
  // A 3-character label gives x = 694 + 40 - 30 = 704 and y = 1 + 5 = 6.
  TabLabelOrigin(third, 3, &lx, &ly);
  EXPECT_EQ(lx, 704);
  EXPECT_EQ(ly, 6);
}

TEST(ButtonHitTest, EdgesAndStates) {
  // Left and top edges are inside, right and bottom edges outside.
  IntRect r{10, 20, 30, 40};
  // (39, 59) is the last pixel inside. x = 10 + 30 = 40 and y = 20 + 40 = 60 are just outside.
  struct Hit {
    int32_t x, y;
    bool inside;
  } hits[] = {{10, 20, true}, {39, 59, true}, {40, 20, false}, {10, 60, false}, {9, 30, false}, {25, 19, false}};
  for (const Hit& h : hits) EXPECT_EQ(r.Contains(h.x, h.y), h.inside) << h.x << "," << h.y;

  // What the mouse makes of a button's state.
  struct Case {
    const char* what;
    ButtonCore button;
    int32_t x, y;
    bool leftDown;
    int32_t caption, picture;
  } cases[] = {
      {"under the point", Button(u"b", r), 15, 25, false, kStateHover, kStateHover},
      {"away from it", Button(u"b", r, false, kStateHover), 100, 100, false, kStateNormal, kStateNormal},
      {"text buttons keep their state in the caption", Button(u"t", r, true, kStateNormal), 15, 25, false,
       kStateNormal, kStateHover},
      {"pressed picture buttons stay pressed", Button(u"b", r, false, kStatePressed), 100, 100, false, kStateNormal,
       kStatePressed},
      {"left button down: pictures unchanged", Button(u"b", r, false, kStateNormal), 15, 25, true, kStateHover,
       kStateNormal},
      {"hidden pictures unchanged", Button(u"b", r, false, kStateNormal, false), 15, 25, false, kStateHover,
       kStateNormal},
  };
  // Each case checks both rules. The caption rule ignores the left button and visibility, so those
  // two cases still hover there while the picture buttons keep their normal state.
  for (const Case& c : cases) {
    EXPECT_EQ(CaptionHoverState(c.button, c.x, c.y), c.caption) << c.what;
    EXPECT_EQ(PictureHoverState(c.button, c.x, c.y, c.leftDown), c.picture) << c.what;
  }

  // A state change: nothing for hidden buttons or the same state.
  ButtonCore b = Button(u"b", r);
  // The button is already normal, so nothing changes and the result is false.
  EXPECT_FALSE(b.ChangeState(kStateNormal));
  EXPECT_TRUE(b.ChangeState(kStatePressed));
  EXPECT_EQ(b.state, kStatePressed);
  b.visible = false;
  // Hidden: false, and the pressed state stays.
  EXPECT_FALSE(b.ChangeState(kStateHover));
  EXPECT_EQ(b.state, kStatePressed);

  // Launcher coordinates include the caption while drawn layered.
  EXPECT_EQ(LauncherY(100, true, 23), 123);
  EXPECT_EQ(LauncherY(100, false, 23), 100);
}

TEST(CaptionButtons, DrawnAndRefused) {
  struct Case {
    std::u16string name;
    bool visible, maximised, firstRun, loadingMarked;
    bool drawn, refused;
  } cases[] = {
      {kMax, true, false, false, false, true, false},
      {kMax, true, true, false, false, false, false},
      {kRestore, true, true, false, false, true, false},
      {kRestore, true, false, false, false, false, false},
      // A first run before the first map hides and refuses the window buttons.
      {kClose, true, false, true, false, false, true},
      {kMin, true, false, true, false, false, true},
      {kMax, true, false, true, false, false, true},
      {kClose, true, false, true, true, true, false},
      {kIndex, true, false, true, false, true, false},
      {kVipGS, false, false, false, false, false, false},
      {u"close_gsim", true, false, false, false, false, false},
  };
  // The 1 x 1 rectangle does not matter here. "close_gsim" is not drawn, yet it is not refused
  // because it is not a window button; kIndex stays drawn during a first run for the same reason.
  for (const Case& c : cases) {
    ButtonCore b = Button(c.name, {0, 0, 1, 1}, false, kStateNormal, c.visible);
    CaptionState state{c.maximised, c.firstRun, c.loadingMarked};
    EXPECT_EQ(CaptionButtonDrawn(b, state), c.drawn) << Name(c.name) << " max=" << c.maximised
                                                     << " first=" << c.firstRun;
    EXPECT_EQ(CaptionClickRefused(c.name, state), c.refused) << Name(c.name) << " first=" << c.firstRun;
  }
}

TEST(StatusLine, TheSameTextTwiceRepaintsOnce) {
  StatusLine line;
  struct Step {
    std::u16string text;
    bool repaint;
  } steps[] = {{u"", false}, {u"游戏启动中", true}, {u"游戏启动中", false}, {u"启动超时", true},
               {u"游戏启动中", true}, {u"", true}, {u"", false}};
  // Only the immediately previous text is kept, so returning to an earlier text repaints, and the
  // first empty text repaints nothing.
  for (const Step& s : steps) {
    EXPECT_EQ(line.Change(s.text), s.repaint) << Name(s.text);
    EXPECT_EQ(line.Text(), s.text);
  }
  // 1142 / 2 - 450 = 121 and 794 / 2 + 275 = 672.
  IntRect area = StatusRepaintRect(1142, 794);
  EXPECT_EQ(std::vector<int32_t>({area.x, area.y, area.width, area.height}),
            std::vector<int32_t>({121, 672, 400, 30}));
}

TEST(SizeRule, MaximisedRestoredMinimised) {
  // Facts are listed in declaration order: kind, sameAsWindow, serviceChatClosed,
  // minimizedByButton, clientWindow, configExists.
  struct Case {
    const char* what;
    SizeFacts facts;
    bool nothing, showChat;
    std::u16string toClients;
    bool clearMin, fill, write, layout;
  } cases[] = {
      {"same size", {SizeKind::kRestored, true, false, false, true, true}, true, false, u"", false, false, false,
       false},
      {"maximised after the minimise button",
       {SizeKind::kMaximized, false, false, true, true, true}, false, true, u"hide,0", true, true, true, true},
      {"maximised, chat closed", {SizeKind::kMaximized, false, true, false, true, false}, false, false, u"", false,
       true, false, true},
      {"restored", {SizeKind::kRestored, false, false, false, true, true}, false, true, u"hide,0", false, false, true,
       true},
      {"restored without a client window", {SizeKind::kRestored, false, true, false, false, true}, false, false,
       u"hide,0", false, false, false, true},
      {"minimised", {SizeKind::kMinimized, false, false, true, true, true}, false, false, u"hide,1", false, false,
       false, true},
  };
  // "maximised, chat closed" writes no size because configExists is false. "minimised" ignores
  // minimizedByButton and writes nothing, yet still lays out.
  for (const Case& c : cases) {
    SizeActions a = SizeRule(c.facts);
    EXPECT_EQ(a.nothing, c.nothing) << c.what;
    EXPECT_EQ(a.showServiceChat, c.showChat) << c.what;
    EXPECT_EQ(a.toClients, c.toClients) << c.what;
    EXPECT_EQ(a.clearMinimizedByButton, c.clearMin) << c.what;
    EXPECT_EQ(a.fillWorkArea, c.fill) << c.what;
    EXPECT_EQ(a.writeScreenSize, c.write) << c.what;
    EXPECT_EQ(a.layout, c.layout) << c.what;
  }
  EXPECT_EQ(ScreenSizeValue(1440, 900), u"1440x900");
}

TEST(LauncherAnimation, StepsSpeedsAndTheEnd) {
  struct StepCase {
    int32_t r;
    float step;
  } steps[] = {{0, 0.05f}, {70, 0.07f}, {1070, 0.07f}, {999, 0.1f}, {100, 0.1f}};
  // 0 is raised to 0.05, 1070 keeps only 70, and 999 and 100 are capped at 0.1.
  for (const StepCase& s : steps) EXPECT_FLOAT_EQ(AnimationStep(s.r), s.step) << s.r;
  struct SpeedCase {
    int32_t r1, r2;
    float speed;
  } speeds[] = {{0, 0, 2.0f}, {2, 1, 2.5f}, {3, 0, 0.5f}, {9, 1, 1.0f}, {5, 2, 1.5f}};
  // r1 = 0 and r1 = 2 are below 3, so they are fast, with even r2 giving 2.0. The slow cases index
  // by r2 % 3: 0 gives 0.5, 1 gives 1.0, 2 gives 1.5.
  for (const SpeedCase& s : speeds) EXPECT_FLOAT_EQ(AnimationSpeed(s.r1, s.r2), s.speed) << s.r1 << "," << s.r2;

  // A fixed sequence: step 0.1 at speed 1 reaches the end on the tenth tick,
  // stays there for that tick, then starts again at the new speed.
  std::vector<int32_t> sequence = {100, /*speed*/ 0, 0, /*step*/ 100};
  size_t next = 0;
  // Draws cycle through the sequence. The first tick starts at the 0 edge and takes 100, so the
  // step is 0.1.
  LauncherAnimation a([&] { return sequence[next++ % sequence.size()]; });
  for (int i = 1; i <= 9; ++i) {
    a.Tick();
    EXPECT_NEAR(a.Value(), 0.1f * i, 1e-4) << i;
  }
  // The tenth tick clamps the value to 1 and draws 0 and 0, so the speed becomes 2.0 and the
  // marker sits at 321 + 650 = 971.
  a.Tick();
  EXPECT_FLOAT_EQ(a.Value(), 1.0f);
  EXPECT_FLOAT_EQ(a.Speed(), 2.0f);
  EXPECT_FLOAT_EQ(a.MarkerX(), 971.0f);
  EXPECT_EQ(a.Percent(), 100);
  // The value wraps to 0, the step is drawn from 100 again, and 0.1 * 2.0 gives 0.2.
  a.Tick();
  EXPECT_NEAR(a.Value(), 0.2f, 1e-4);
  EXPECT_EQ(a.Percent(), 20);
}

TEST(DownloadProgress, FractionAtLeastFivePercent) {
  struct Case {
    bool downloading;
    int64_t done, total;
    bool shown;
    float fraction;
    int32_t percent;
  } cases[] = {
      {true, 50, 100, true, 0.5f, 50}, {true, 1, 1000, true, 0.05f, 5}, {true, 0, 100, false, 0, 0},
      {true, 10, 0, false, 0, 0},      {false, 50, 100, false, 0, 0},   {true, 200, 100, true, 1.0f, 100},
  };
  for (const Case& c : cases) {
    // With a 665-pixel fill, 0.5 gives a width of 332.5 and a head at 574.5. 1/1000 is raised to
    // 0.05 and shows 5 percent; 200/100 is capped at 1.
    ProgressBar bar = DownloadProgress(c.downloading, c.done, c.total, 665);
    EXPECT_EQ(bar.shown, c.shown) << c.done << "/" << c.total;
    if (!c.shown) continue;
    EXPECT_FLOAT_EQ(bar.fraction, c.fraction);
    EXPECT_FLOAT_EQ(bar.fillWidth, c.fraction * 665);
    EXPECT_FLOAT_EQ(bar.headX, c.fraction * 665 + 242);
    EXPECT_EQ(bar.percent, c.percent);
  }
}

TEST(FontFace, FirstInstalledFaceElseTheIconTitleFont) {
  struct Case {
    std::vector<std::u16string> installed;
    std::u16string chosen;
  } cases[] = {
      {{u"微软雅黑", u"simhei"}, u"微软雅黑"},
      {{u"simhei"}, u"simhei"},
      {{}, u"Tahoma"},
  };
  for (const Case& c : cases) {
    // The lambda reads only the current case's list. "Tahoma" is passed as the icon-title face and
    // is expected when neither listed face is installed.
    auto installed = [&](const std::u16string& face) {
      for (const auto& f : c.installed)
        if (f == face) return true;
      return false;
    };
    EXPECT_EQ(ChooseFontFace(installed, u"Tahoma"), c.chosen);
  }
}

TEST(CaptionMetrics, HeightAndBorderBands) {
  // 4 + 18 = 22, plus 2 when notWindows7 is set. The bands are 4 / 2 - 1 = 1 and 4 / 2 + 1 = 3.
  EXPECT_EQ(CaptionHeight(4, 18, false), 22);
  EXPECT_EQ(CaptionHeight(4, 18, true), 24);
  EXPECT_EQ(BorderBand(4, false), 1);
  EXPECT_EQ(BorderBand(4, true), 3);
}

}  // namespace
}  // namespace ui
}  // namespace hm
