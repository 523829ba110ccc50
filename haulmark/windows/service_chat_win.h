// CGsim: the customer-service chat window (template 208, 436 x 409, its own
// taskbar button). It has no frame of its own: its caption is the top strip
// of its client area, painted with the caption icon, the caption text in the
// main window's chosen face, and the two caption buttons "close_gsim" and
// "min_gsim" (drawn buttons of the main frame's kind); the strip is a little
// taller when the main window's caption is the wide one. The page's script
// reaches a ClientCall: "getGsName" names the service (and connects it),
// "getNewMsg" flashes the window or marks a new message.
//
// Threading: the user-interface thread only.
#pragma once

#include "haulmark/windows/pic_button_win.h"
#include "haulmark/windows/skin_win.h"
#include "haulmark/windows/web_dialog_win.h"

namespace hm {

class CGsim : public WebDialog, public ClientCall::Calls {
 public:
  static constexpr int kTemplate = 208;
  static constexpr int kBrowserId = 1002;
  static constexpr int kWidth = 436, kHeight = 409;
  static constexpr UINT_PTR kCaptionTimer = 7;

  // `wideCaption`: the main window's wide-caption flag (not Windows 7).
  CGsim(WebWindows& owner, bool wideCaption);

  const DualString& CaptionText() const { return caption_; }
  // Every caption button back to normal; the close button alone.
  void ResetButtons();
  void ResetCloseButton();
  // The caption strip's height: half the frame height plus the buttons'
  // height, 3.9 pixels more with the wide caption.
  int CaptionHeight() const;
  // A caption button by name (null when none).
  CTitleButton* Button(const std::u16string& name) const { return buttons_.Find(name); }
  // The face the caption text is drawn in.
  const std::wstring& Face() const { return pictures_.Face(); }

  // ClientCall::Calls.
  void GetGsName(const std::wstring& name) override;
  void GetNewMsg() override;

 protected:
  bool OnInitDialog() override;
  bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  // Escape hides the window; Enter does nothing.
  void OnOkCancel(int id) override;

 private:
  void OnLeftButtonDown(POINT at);
  // Draws the caption strip off-screen and copies it to the top of `target`.
  void PaintCaption(HDC target);
  void PaintCaptionNow();

  ClientCall call_;
  DualString caption_;
  DualString serviceName_;
  bool wideCaption_;
  Skin pictures_;  // the caption's icon and buttons, and the chosen face
  ButtonList<CTitleButton> buttons_;
};

}  // namespace hm
