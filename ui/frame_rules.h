// The main window frame's rules: where its buttons are, which state the
// mouse gives them, which caption buttons are drawn and which clicks are
// refused, when the status line repaints, what a size change does, the
// launcher animation and progress bars, and the font choice.
//
// Threading: plain values; the windows use them on the user-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace hm {
namespace ui {

struct IntRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  // Left and top edges inside, right and bottom edges outside.
  bool Contains(int32_t px, int32_t py) const {
    return px >= x && py >= y && px < x + width && py < y + height;
  }
};

// Button states.
constexpr int32_t kStateNormal = 0;
constexpr int32_t kStateHover = 1;
constexpr int32_t kStatePressed = 2;

// What every drawn button is, whatever draws it.
struct ButtonCore {
  std::u16string name;
  IntRect rect;
  float x = 0, y = 0, width = 0, height = 0;
  bool visible = true;
  bool textStyle = false;
  std::u16string label;
  int32_t state = kStateNormal;

  // Hidden buttons and unchanged states change nothing: false then.
  bool ChangeState(int32_t wanted);
  void Place(float px, float py, float pwidth, float pheight);
};

// The names of the buttons.
extern const char16_t kIndex[], kPay[], kQAService[], kYxlt[], kVipGS[], kAddClient[], kClose[], kMax[],
    kRestore[], kMin[], kLaunchMin[], kLaunchClose[];

// Caption buttons relative to the window's top-left corner (W the window
// width); launcher buttons in launcher-view coordinates. The instance tabs
// follow the address buttons and "vipGS", and "addclient" follows the last
// of `tabs` tabs. An unknown name gives an empty rectangle.
IntRect CaptionButtonRect(const std::u16string& name, int32_t windowWidth, int32_t tabs = 0);
IntRect LauncherButtonRect(const std::u16string& name);
// The tab of an instance: after `tabsBefore` tabs.
IntRect InstanceTabRect(int32_t tabsBefore);
// A tab's label origin: the label centred by its length in 20-point
// characters.
void TabLabelOrigin(const IntRect& rect, size_t labelLength, int32_t* x, int32_t* y);

// The four window buttons, which a first run hides and refuses until the
// game has started loading its first map.
bool IsWindowButton(const std::u16string& name);

struct CaptionState {
  bool maximised = false;
  bool firstRun = false;
  bool loadingMarked = false;
};
// Whether a caption button is drawn.
bool CaptionButtonDrawn(const ButtonCore& button, const CaptionState& state);
// Whether a click on a caption button is refused ("return close").
bool CaptionClickRefused(const std::u16string& name, const CaptionState& state);

// The state the mouse gives a button. Caption (non-client) moves: non-text
// buttons hover under the point, text buttons keep theirs. Client-area moves
// over the picture buttons: nothing while the left button is down or the
// button is pressed, else hover under the point.
int32_t CaptionHoverState(const ButtonCore& button, int32_t x, int32_t y);
int32_t PictureHoverState(const ButtonCore& button, int32_t x, int32_t y, bool leftButtonDown);
// A client-area point in launcher coordinates, which include the caption
// while the window is drawn layered.
int32_t LauncherY(int32_t clientY, bool layeredDrawing, int32_t captionHeight);

// The status line: an unchanged text (the previous one kept, starting
// empty) repaints nothing.
class StatusLine {
 public:
  // True when `text` is new; it becomes the previous text.
  bool Change(const std::u16string& text);
  const std::u16string& Text() const { return previous_; }

 private:
  std::u16string previous_;
};
// The area a new status repaints in a client area of `cw` x `ch`.
IntRect StatusRepaintRect(int32_t clientWidth, int32_t clientHeight);

// What a WM_SIZE does.
enum class SizeKind { kRestored, kMinimized, kMaximized, kOther };
struct SizeFacts {
  SizeKind kind = SizeKind::kRestored;
  bool sameAsWindow = false;        // the size is the window's current size
  bool serviceChatClosed = false;   // the player closed the service chat
  bool minimizedByButton = false;
  bool clientWindow = false;        // the current instance has a window
  bool configExists = false;        // "config.ini" in the home directory
};
struct SizeActions {
  bool nothing = false;
  bool showServiceChat = false;
  std::u16string toClients;         // "hide,0" / "hide,1" or empty
  bool clearMinimizedByButton = false;
  bool fillWorkArea = false;
  bool writeScreenSize = false;
  bool layout = false;              // LayoutClient, invalidate, raise the shop window
};
SizeActions SizeRule(const SizeFacts& facts);
// The "ScreenSize" "size" value.
std::u16string ScreenSizeValue(int32_t width, int32_t height);

// The launcher animation of timer 5: a value from 0 to 1 that runs at a
// random step and speed. `random` gives values as rand() does.
class LauncherAnimation {
 public:
  explicit LauncherAnimation(std::function<int32_t()> random) : random_(std::move(random)) {}
  void Tick();
  float Value() const { return value_; }
  float Speed() const { return speed_; }
  float Step() const { return step_; }
  // Where the marker goes and the percentage shown beside the track.
  float MarkerX() const { return 321.0f + 650.0f * value_; }
  int32_t Percent() const { return static_cast<int32_t>(value_ * 100.0f); }

 private:
  std::function<int32_t()> random_;
  float value_ = 0.0f;
  float step_ = 0.05f;
  float speed_ = 1.0f;
};
// A step from one random value: r % 1000 / 1000 within 0.05 and 0.1.
float AnimationStep(int32_t r);
// A speed from two random values: 2.0 or 2.5 three times in ten, else 0.5,
// 1.0 or 1.5.
float AnimationSpeed(int32_t r1, int32_t r2);

// The download progress bar: shown while downloading with both amounts
// above 0; the fraction is at least 0.05.
struct ProgressBar {
  bool shown = false;
  float fraction = 0.0f;
  float fillWidth = 0.0f;   // of the fill picture's width
  float headX = 0.0f;
  int32_t percent = 0;
};
ProgressBar DownloadProgress(bool downloading, int64_t done, int64_t total, int32_t fillPictureWidth);

// The face of the window's texts: "微软雅黑" when installed, else "simhei",
// else the icon-title font's face.
std::u16string ChooseFontFace(const std::function<bool(const std::u16string&)>& installed,
                              const std::u16string& iconTitleFace);

// The painted caption's height and the black border bands.
int32_t CaptionHeight(int32_t cyFrame, int32_t cySize, bool notWindows7);
int32_t BorderBand(int32_t frame, bool notWindows7);

}  // namespace ui
}  // namespace hm
