// The launcher view: the main window drawn from the background picture with
// the platform logo, the status and version lines, the picture buttons and
// the download progress, into a 32-bit top-down DIB section that goes on
// the screen with per-pixel alpha (UpdateLayeredWindow). When that fails the
// window gets its saved extended style back (without the layered style), the
// failure is recorded once, and from then on the bitmap is copied onto the
// window with BitBlt.
//
// Threading: the user-interface thread only.
#pragma once

#include <windows.h>

#include <string>

#include "haulmark/windows/pic_button_win.h"
#include "haulmark/windows/skin_win.h"
#include "ui/frame_rules.h"

namespace hm {

struct LauncherScene {
  int32_t platformKind = 0;
  std::wstring status;
  std::wstring localVersion;
  std::wstring serverVersion;
  int32_t programVersion = 0;
  ui::ProgressBar progress;
  float animation = 0.0f;  // the value of the launcher animation, 0 to 1
};

class LauncherView {
 public:
  static constexpr int kWidth = 1142;
  static constexpr int kHeight = 794;

  explicit LauncherView(Skin& skin) : skin_(skin) {}

  // Paints the scene (and the buttons) on `window`. `savedExStyle` is the
  // extended style to go back to when layered drawing fails.
  void Paint(HWND window, const LauncherScene& scene, const ButtonList<ClientPicBtn>& buttons, LONG_PTR savedExStyle);

  // True from start-up until layered drawing fails or the window is shown
  // without the layered style (the game view); the mouse's launcher
  // coordinates depend on it.
  bool layeredDrawing = true;
  // A failure was recorded; later ones are not.
  bool layeredFailed = false;

  // The status text of an unknown button state, shown by the window.
  std::wstring wrongStateStatus;

 private:
  void Draw(Gdiplus::Graphics& g, const LauncherScene& scene, const ButtonList<ClientPicBtn>& buttons);

  Skin& skin_;
};

// Draws `image` into `dest` with the colour matrix of a button state:
// brightened for hover, darkened for pressed, as it is for normal.
void DrawButtonPicture(Gdiplus::Graphics& g, Gdiplus::Image* image, const Gdiplus::RectF& dest, int32_t state);

}  // namespace hm
