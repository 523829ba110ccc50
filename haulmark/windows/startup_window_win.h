// CStarttingDlg: the small borderless window in the middle of the screen
// while the game client starts: its background picture, a turning
// ten-frame strip (77 ms a frame) and the status text with dots that grow
// once a second, drawn with per-pixel alpha. Created hidden once, it lives
// until the program ends; its timers run from creation on.
//
// Threading: the user-interface thread only.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "haulmark/windows/dialog_base_win.h"
#include "haulmark/windows/skin_win.h"
#include "ui/startup_rules.h"

namespace hm {

class CStarttingDlg : public DialogBase {
 public:
  static constexpr int kWidth = 370;
  static constexpr int kHeight = 99;

  // `leave` runs on Shift + right double click: straight to the game view.
  CStarttingDlg(Skin& skin, std::function<void()> leave);

  // The status line's text, when the window is visible and it is not empty.
  void SetTexts(const std::wstring& text);
  const std::u16string& ShownText() const { return text_.Shown(); }

 protected:
  bool OnInitDialog() override;
  bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

 private:
  void Paint();

  Skin& skin_;
  std::function<void()> leave_;
  ui::DottedText text_;
  ui::StripFrames strip_;
};

}  // namespace hm
