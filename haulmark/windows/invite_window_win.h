// CInvateFriendDlg: the invite-friends pop-up (template 2000) with the
// platform's invitation page; the page's "tcommand:back" closes it.
//
// Threading: the user-interface thread only.
#pragma once

#include "haulmark/windows/web_dialog_win.h"

namespace hm {

class CInvateFriendDlg : public WebDialog {
 public:
  static constexpr int kTemplate = 2000;
  static constexpr int kBrowserId = 1018;

  explicit CInvateFriendDlg(WebWindows& owner) : WebDialog(kTemplate, owner, kBrowserId) {}

  bool OnBeforeNavigate(const std::wstring& address) override {
    if (webtext::Contains(address, L"tcommand") && address == L"tcommand:back") {
      OnOkCancel(IDCANCEL);
      return true;
    }
    return false;
  }
};

}  // namespace hm
