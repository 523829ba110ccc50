/*
 * Turns the server choice page's navigations and title changes into calls on the host, and makes
 * the window layered so that the page's magenta surround is cut out.
 */
#include "haulmark/windows/server_choice_win.h"

#include "client/client_replies.h"
#include "haulmark/windows/web_windows_win.h"

namespace hm {

using webtext::AfterColon;
using webtext::Contains;
using webtext::Dual;

bool CChooseServerDlg::OnBeforeNavigate(const std::wstring& address) {
  return owner_.Host().ServerChoiceNavigate(Dual(address));
}

void CChooseServerDlg::OnTitleChange(const std::wstring& title) {
  if (Contains(title, L"serverinfo")) {
    owner_.Host().ServerTextFromPage(Dual(AfterColon(title)));
  } else if (Contains(title, L"setuserinfo")) {
    AccountKey account;
    // When the title yields no account, the host gets none, but the game client is still shown.
    if (AccountKeyFromPageTitle(Dual(title), &account)) owner_.Host().AccountFromPage(account);
    owner_.Host().ShowGameClient();
    OnOkCancel(IDCANCEL);
  } else if (Contains(title, L"tcommand") && title == L"tcommand:back") {
    owner_.Host().RecentLoginLine();
  }
}

bool CChooseServerDlg::OnInitDialog() {
  HWND window = Window();
  // The magenta of the page's surround is cut out of the window where the
  // system can do it.
  ::SetWindowLongPtrW(window, GWL_EXSTYLE, ::GetWindowLongPtrW(window, GWL_EXSTYLE) | WS_EX_LAYERED);
  // SetLayeredWindowAttributes is looked up at run time, and the color key is set only when that
  // lookup succeeds.
  if (HMODULE user = ::LoadLibraryW(L"User32.DLL")) {
    using SetLayered = BOOL(WINAPI*)(HWND, COLORREF, BYTE, DWORD);
    auto set = reinterpret_cast<SetLayered>(
        reinterpret_cast<void (*)()>(::GetProcAddress(user, "SetLayeredWindowAttributes")));
    // LWA_COLORKEY makes each pixel of exactly this magenta transparent; the alpha argument 0 is
    // ignored with that flag.
    if (set != nullptr) set(window, RGB(0xFF, 0x00, 0xFF), 0, LWA_COLORKEY);
    ::FreeLibrary(user);
  }
  ::SetWindowPos(window, nullptr, 0, 0, kWidth, kHeight, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
  WebDialog::OnInitDialog();
  web_.Move(0, 0, kWidth, kHeight);
  return true;
}

}  // namespace hm
