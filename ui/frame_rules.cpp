/*
 * Pure layout and state rules for the main window frame. They cover fixed pixel rectangles for
 * caption, tab and launcher buttons, the states the mouse gives buttons, which caption buttons a
 * first run hides or refuses, what a size change asks for, the launcher animation's random run,
 * the download bar's geometry, and font and caption metrics. Most functions map plain facts to
 * values. The only held state lives in ButtonCore, StatusLine and LauncherAnimation, each changing
 * only its own fields.
 */
#include "ui/frame_rules.h"

#include <algorithm>
#include <string>

namespace hm {
namespace ui {

// Button names are matched as exact UTF-16 strings. A button with any other spelling gets an empty
// rectangle and is never treated as a window button.
const char16_t kIndex[] = u"index";
const char16_t kPay[] = u"pay";
const char16_t kQAService[] = u"QAService";
const char16_t kYxlt[] = u"yxlt";
const char16_t kVipGS[] = u"vipGS";
const char16_t kAddClient[] = u"addclient";
const char16_t kClose[] = u"close";
const char16_t kMax[] = u"max";
const char16_t kRestore[] = u"restore";
const char16_t kMin[] = u"min";
const char16_t kLaunchMin[] = u"LaunchMin";
const char16_t kLaunchClose[] = u"LaunchClose";

namespace {
// The tab strip starts after "vipGS" (422 + 90).
constexpr int32_t kTabStripX = 512;
// The stride equals the tab width, so tabs touch without a gap. Tab n starts at 512 + 91 * n, for
// example 694 for n = 2.
constexpr int32_t kTabStride = 91;
}  // namespace

bool ButtonCore::ChangeState(int32_t wanted) {
  // Visibility is checked first, so a hidden button keeps its state; false tells the caller
  // nothing changed.
  if (!visible || state == wanted) return false;
  state = wanted;
  return true;
}

void ButtonCore::Place(float px, float py, float pwidth, float pheight) {
  x = px;
  y = py;
  width = pwidth;
  height = pheight;
  // The integer rect truncates toward zero (10.7 becomes 10) while the float fields keep
  // fractions. Hit tests use rect.
  rect = IntRect{static_cast<int32_t>(px), static_cast<int32_t>(py), static_cast<int32_t>(pwidth),
                 static_cast<int32_t>(pheight)};
}

// Address buttons are fixed, 86 pixels wide from x = 78. Window buttons hang from the right edge
// 41 pixels apart: close at W - 45, max or restore at W - 86, min at W - 127. For W = 1440, close
// is at 1395. Max and restore share one place.
IntRect CaptionButtonRect(const std::u16string& name, int32_t windowWidth, int32_t tabs) {
  if (name == kIndex) return {78, 1, 86, 24};
  if (name == kPay) return {164, 1, 86, 24};
  if (name == kQAService) return {250, 1, 86, 24};
  if (name == kYxlt) return {336, 1, 86, 24};
  if (name == kVipGS) return {422, 1, 90, 24};
  // "addclient" takes the slot the next tab would use; with 2 tabs it starts at 512 + 182 = 694.
  if (name == kAddClient) return {kTabStripX + kTabStride * tabs, 1, 91, 25};
  if (name == kClose) return {windowWidth - 45, 1, 41, 22};
  if (name == kMax || name == kRestore) return {windowWidth - 86, 1, 41, 22};
  if (name == kMin) return {windowWidth - 127, 1, 41, 22};
  // An empty rectangle has zero width and height, so Contains never hits it.
  return {};
}

IntRect LauncherButtonRect(const std::u16string& name) {
  if (name == kLaunchMin) return {1000, 211, 52, 58};
  if (name == kLaunchClose) return {1054, 207, 52, 58};
  return {};
}

IntRect InstanceTabRect(int32_t tabsBefore) { return {kTabStripX + kTabStride * tabsBefore, 1, 91, 25}; }

// The label starts 40 pixels in and moves 10 left per character. A 3-character label in a tab at x
// = 694 starts at 704. Labels longer than 4 characters start left of the tab's edge.
void TabLabelOrigin(const IntRect& rect, size_t labelLength, int32_t* x, int32_t* y) {
  *x = rect.x + 40 - 10 * static_cast<int32_t>(labelLength);
  *y = rect.y + 5;
}

bool IsWindowButton(const std::u16string& name) {
  return name == kMax || name == kMin || name == kRestore || name == kClose;
}

bool CaptionButtonDrawn(const ButtonCore& button, const CaptionState& state) {
  // "close_gsim" is never drawn here, whatever its visibility.
  if (!button.visible || button.name == u"close_gsim") return false;
  if (button.name == kMax && state.maximised) return false;
  if (button.name == kRestore && !state.maximised) return false;
  // This is the same condition as CaptionClickRefused, so a window button hidden on a first run
  // also refuses its clicks.
  if (IsWindowButton(button.name) && state.firstRun && !state.loadingMarked) return false;
  return true;
}

bool CaptionClickRefused(const std::u16string& name, const CaptionState& state) {
  return IsWindowButton(name) && state.firstRun && !state.loadingMarked;
}

int32_t CaptionHoverState(const ButtonCore& button, int32_t x, int32_t y) {
  if (button.textStyle) return button.state;
  return button.rect.Contains(x, y) ? kStateHover : kStateNormal;
}

int32_t PictureHoverState(const ButtonCore& button, int32_t x, int32_t y, bool leftButtonDown) {
  // A pressed button keeps its state through moves, and so does every button while the left button
  // is down.
  if (leftButtonDown || !button.visible || button.state == kStatePressed) return button.state;
  return button.rect.Contains(x, y) ? kStateHover : kStateNormal;
}

int32_t LauncherY(int32_t clientY, bool layeredDrawing, int32_t captionHeight) {
  return layeredDrawing ? clientY + captionHeight : clientY;
}

bool StatusLine::Change(const std::u16string& text) {
  // previous_ starts empty, so a first Change with an empty text returns false.
  if (text == previous_) return false;
  previous_ = text;
  return true;
}

IntRect StatusRepaintRect(int32_t clientWidth, int32_t clientHeight) {
  // Anchored at the client centre with integer halving. For 1142 x 794, x = 571 - 450 = 121 and y
  // = 397 + 275 = 672.
  return {clientWidth / 2 - 450, clientHeight / 2 + 275, 400, 30};
}

SizeActions SizeRule(const SizeFacts& facts) {
  SizeActions actions;
  // Here only `nothing` is set and every other action keeps its default.
  if (facts.sameAsWindow || facts.kind == SizeKind::kOther) {
    actions.nothing = true;
    return actions;
  }
  switch (facts.kind) {
    case SizeKind::kMaximized:
      actions.showServiceChat = !facts.serviceChatClosed;
      // Clearing the flag is asked for only when it was set.
      if (facts.minimizedByButton) {
        actions.toClients = u"hide,0";
        actions.clearMinimizedByButton = true;
      }
      actions.fillWorkArea = true;
      break;
    case SizeKind::kRestored:
      actions.toClients = u"hide,0";
      actions.showServiceChat = !facts.serviceChatClosed;
      break;
    case SizeKind::kMinimized:
      actions.toClients = u"hide,1";
      break;
    case SizeKind::kOther:
      break;
  }
  // A minimised window never writes its size. Writing also needs a client window and an existing
  // config file, while layout is asked for in every case that reaches here, minimised included.
  actions.writeScreenSize = facts.kind != SizeKind::kMinimized && facts.clientWindow && facts.configExists;
  actions.layout = true;
  return actions;
}

std::u16string ScreenSizeValue(int32_t width, int32_t height) {
  // Only ASCII digits, '-' and 'x' appear, so widening each char to char16_t is exact.
  std::string text = std::to_string(width) + "x" + std::to_string(height);
  return std::u16string(text.begin(), text.end());
}

float AnimationStep(int32_t r) {
  // Only the last three digits count: 70 and 1070 both give 0.07. 999 is capped to 0.1, and 0 or a
  // negative remainder is raised to 0.05.
  float step = static_cast<float>(r % 1000) / 1000.0f;
  return std::min(0.1f, std::max(0.05f, step));
}

float AnimationSpeed(int32_t r1, int32_t r2) {
  // For non-negative r1, the residues 0, 1 and 2 choose the fast speeds, so three values in ten;
  // r2's parity picks 2.0 or 2.5.
  if (r1 % 10 < 3) return r2 % 2 == 0 ? 2.0f : 2.5f;
  static const float kSlow[] = {0.5f, 1.0f, 1.5f};
  return kSlow[r2 % 3];
}

void LauncherAnimation::Tick() {
  // A run that reached the end starts again from 0 on the next tick.
  const bool atEdge = value_ <= 0.0f || value_ >= 1.0f;
  if (value_ >= 1.0f) value_ = 0.0f;
  // At either edge a new step is drawn, which includes the very first tick, since value_ starts at
  // 0.
  if (atEdge) step_ = AnimationStep(random_());
  value_ += step_ * speed_;
  if (value_ >= 1.0f) {
    value_ = 1.0f;
    // r1 is drawn in its own statement so it comes before r2. Inside one call's arguments the
    // order of the two draws would be unspecified.
    int32_t r1 = random_();
    speed_ = AnimationSpeed(r1, random_());
  }
}

ProgressBar DownloadProgress(bool downloading, int64_t done, int64_t total, int32_t fillPictureWidth) {
  ProgressBar bar;
  // A hidden bar keeps all fields at zero.
  if (!downloading || done <= 0 || total <= 0) return bar;
  bar.shown = true;
  // Dividing in double keeps precision for large byte counts. The result is clamped to [0.05, 1]:
  // 1/1000 gives 0.05, and 200/100 gives 1.
  bar.fraction = std::max(0.05f, std::min(1.0f, static_cast<float>(static_cast<double>(done) / total)));
  bar.fillWidth = bar.fraction * static_cast<float>(fillPictureWidth);
  bar.headX = bar.fillWidth + 242.0f;
  // Truncates, so a fraction of 0.999 shows 99.
  bar.percent = static_cast<int32_t>(bar.fraction * 100.0f);
  return bar;
}

std::u16string ChooseFontFace(const std::function<bool(const std::u16string&)>& installed,
                              const std::u16string& iconTitleFace) {
  // Faces are tried in order, and `installed` is called at most twice.
  for (const char16_t* face : {u"微软雅黑", u"simhei"}) {
    if (installed(face)) return face;
  }
  return iconTitleFace;
}

int32_t CaptionHeight(int32_t cyFrame, int32_t cySize, bool notWindows7) {
  // With cyFrame 4 and cySize 18 this gives 22, or 24 when notWindows7 is set.
  return cyFrame + cySize + (notWindows7 ? 2 : 0);
}

// Integer halving: a frame of 4 or 5 gives 1 on Windows 7 and 3 otherwise.
int32_t BorderBand(int32_t frame, bool notWindows7) { return notWindows7 ? frame / 2 + 1 : frame / 2 - 1; }

}  // namespace ui
}  // namespace hm
