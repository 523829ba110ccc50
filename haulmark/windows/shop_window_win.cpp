/*
 * Turns the shop page's pseudo-addresses and titles into host calls, and closes the pop-up after
 * an account reply or a back reply.
 */
#include "haulmark/windows/shop_window_win.h"

#include "client/client_replies.h"
#include "haulmark/windows/web_windows_win.h"

namespace hm {

using webtext::Contains;
using webtext::Dual;
using webtext::StartsWith;

bool CBuyGoods::OnBeforeNavigate(const std::wstring& address) {
  WebWindowsHost& host = owner_.Host();
  // This check comes first, so an address starting with pfkey that also contains pram: is taken as
  // a page key.
  if (StartsWith(address, L"pfkey")) {
    host.PayPageKey(Dual(address));
    return true;
  }
  if (Contains(address, L"pram:")) {
    AccountKey account;
    AccountKeyFromPayAddress(Dual(address), &account);
    host.AccountFromPage(account);
    host.ShowGameClient();
    OnOkCancel(IDOK);
    return true;
  }
  if (Contains(address, L"tcommand") && address == L"tcommand:back") {
    host.PayPageBack(owner_.CurrentCommand());
    host.ShowGameClient();
    OnOkCancel(IDCANCEL);
    return true;
  }
  return false;
}

void CBuyGoods::OnTitleChange(const std::wstring& title) {
  if (StartsWith(title, L"pfkey")) owner_.Host().PayPageKey(Dual(title));
}

}  // namespace hm
