// WebDialog: one modeless dialog of the web windows with one hosted page
// (WebHost); closing it (OK, Cancel) only hides it. Each web window derives
// from it and decides what its page's navigations and titles mean. The
// helpers below are the small text tests those decisions use.
//
// Threading: the user-interface thread only.
#pragma once

#include <windows.h>

#include <string>

#include "common/dual_string.h"
#include "haulmark/windows/dialog_base_win.h"
#include "haulmark/windows/web_host_win.h"

namespace hm {

class WebWindows;

namespace webtext {

inline std::wstring Wide(const DualString& text) {
  std::u16string_view view = text.View();
  return std::wstring(reinterpret_cast<const wchar_t*>(view.data()), view.size());
}

inline DualString Dual(const std::wstring& text) {
  std::u16string copy(reinterpret_cast<const char16_t*>(text.c_str()), text.size());
  return DualString(copy.c_str());
}

inline bool StartsWith(const std::wstring& text, const wchar_t* prefix) { return text.rfind(prefix, 0) == 0; }
inline bool Contains(const std::wstring& text, const wchar_t* part) { return text.find(part) != std::wstring::npos; }

// The text after the first ":" (empty without one).
inline std::wstring AfterColon(const std::wstring& text) {
  size_t colon = text.find(L':');
  return colon == std::wstring::npos ? std::wstring() : text.substr(colon + 1);
}

}  // namespace webtext

class WebDialog : public DialogBase, public WebHostEvents {
 public:
  WebDialog(int templateId, WebWindows& owner, int browserId, IDispatch* external = nullptr)
      : DialogBase(templateId), owner_(owner), web_(*this, external), browserId_(browserId) {}
  WebHost& Web() { return web_; }
  void Navigate(const DualString& address) { web_.Navigate(webtext::Wide(address)); }

  bool OnBeforeNavigate(const std::wstring&) override { return false; }
  void OnTitleChange(const std::wstring&) override {}

 protected:
  bool OnInitDialog() override {
    RECT client = {};
    ::GetClientRect(Window(), &client);
    web_.Create(Window(), browserId_, 0, 0, client.right, client.bottom);
    web_.SetSilent(true);
    return true;
  }
  bool OnMessage(UINT message, WPARAM wParam, LPARAM, LRESULT* result) override {
    if (message == WM_DESTROY) {
      web_.Destroy();
      return false;
    }
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
      *result = 0;
      OnOkCancel(LOWORD(wParam));
      return true;
    }
    return false;
  }
  virtual void OnOkCancel(int) { ::ShowWindow(Window(), SW_HIDE); }

  WebWindows& owner_;
  WebHost web_;
  int browserId_;
};

}  // namespace hm
