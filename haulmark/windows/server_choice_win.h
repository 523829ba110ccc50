// CChooseServerDlg: the server choice window (template 129, 650 x 400,
// beside the main window) with the platform's login page. Its page's
// navigations go to the program, which takes the server hand-over; its
// titles hand over a server text ("serverinfo"), an account and key
// ("setuserinfo") or the way back to the recent-login line
// ("tcommand:back"). The page's magenta surround is cut out of the window.
//
// Threading: the user-interface thread only.
#pragma once

#include "haulmark/windows/web_dialog_win.h"

namespace hm {

class CChooseServerDlg : public WebDialog {
 public:
  static constexpr int kTemplate = 129;
  static constexpr int kBrowserId = 1002;
  static constexpr int kWidth = 650, kHeight = 400;

  explicit CChooseServerDlg(WebWindows& owner) : WebDialog(kTemplate, owner, kBrowserId) {}

  bool OnBeforeNavigate(const std::wstring& address) override;
  void OnTitleChange(const std::wstring& title) override;

 protected:
  bool OnInitDialog() override;
  // Enter and Escape do nothing here.
  void OnOkCancel(int) override {}
};

}  // namespace hm
