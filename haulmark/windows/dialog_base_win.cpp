#include "haulmark/windows/dialog_base_win.h"

namespace hm {

INT_PTR DialogBase::RunModal(HINSTANCE instance, HWND parent) {
  return ::DialogBoxParamW(instance, MAKEINTRESOURCEW(templateId_), parent, &DialogBase::Procedure,
                           reinterpret_cast<LPARAM>(this));
}

void DialogBase::EndModal(INT_PTR result) {
  if (window_ != nullptr) ::EndDialog(window_, result);
}

INT_PTR CALLBACK DialogBase::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  DialogBase* self = nullptr;
  if (message == WM_INITDIALOG) {
    self = reinterpret_cast<DialogBase*>(lParam);
    ::SetWindowLongPtrW(window, DWLP_USER, reinterpret_cast<LONG_PTR>(self));
    self->window_ = window;
    return self->OnInitDialog() ? TRUE : FALSE;
  }
  self = reinterpret_cast<DialogBase*>(::GetWindowLongPtrW(window, DWLP_USER));
  if (self == nullptr) return FALSE;
  LRESULT result = 0;
  bool handled = self->OnMessage(message, wParam, lParam, &result);
  if (message == WM_NCDESTROY) {
    ::SetWindowLongPtrW(window, DWLP_USER, 0);
    self->window_ = nullptr;
  }
  if (!handled) return FALSE;
  ::SetWindowLongPtrW(window, DWLP_MSGRESULT, result);
  return TRUE;
}

bool RegisterDialogClassCopy(HINSTANCE instance, const wchar_t* className) {
  WNDCLASSEXW info = {};
  info.cbSize = sizeof info;
  if (!::GetClassInfoExW(nullptr, L"#32770", &info)) return false;
  info.hInstance = instance;
  info.lpszClassName = className;
  return ::RegisterClassExW(&info) != 0;
}

}  // namespace hm
