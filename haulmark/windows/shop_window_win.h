// CBuyGoods: the shop pop-up (template 165) with the platform's shop, pay,
// VIP and re-login pages, opened by the game's commands. Its page talks
// back by navigating to pseudo-addresses: "pfkey:" (the page key for every
// game client), "pram:" (an account and key; the pop-up closes) and
// "tcommand:back" (the reply to the command that opened it; the pop-up
// closes); a title starting with "pfkey" is a page key too.
//
// Threading: the user-interface thread only.
#pragma once

#include "haulmark/windows/web_dialog_win.h"

namespace hm {

class CBuyGoods : public WebDialog {
 public:
  static constexpr int kTemplate = 165;
  static constexpr int kBrowserId = 1018;

  explicit CBuyGoods(WebWindows& owner) : WebDialog(kTemplate, owner, kBrowserId) {}

  bool OnBeforeNavigate(const std::wstring& address) override;
  void OnTitleChange(const std::wstring& title) override;
};

}  // namespace hm
