/*
 * Tracks every dialog window this layer creates and routes keyboard messages: first to the
 * registered keyboard takers, then to the dialog that holds the target window, through
 * IsDialogMessage. Procedure binds the object to its window at WM_INITDIALOG through DWLP_USER and
 * unbinds it at WM_NCDESTROY, after OnMessage has seen that message. RunModal and PumpOneMessage
 * both pass messages through RouteDialogMessage before translating and dispatching them. The
 * window list and the taker list are function-local statics shared by all dialogs on the thread.
 */
#include "haulmark/windows/dialog_base_win.h"

#include <algorithm>
#include <vector>

namespace hm {
namespace {

// The windows of the dialogs that exist, oldest first.
std::vector<HWND>& DialogWindows() {
  // A function-local static exists from its first use, so it does not depend on the order in which
  // statics are initialised.
  static std::vector<HWND> windows;
  return windows;
}

std::vector<KeyboardTaker*>& KeyboardTakers() {
  static std::vector<KeyboardTaker*> takers;
  return takers;
}

void Forget(HWND window) {
  auto& windows = DialogWindows();
  windows.erase(std::remove(windows.begin(), windows.end(), window), windows.end());
}

}  // namespace

// DWLP_USER is cleared before DestroyWindow, so the messages sent while the window is destroyed
// find no object and Procedure answers FALSE instead of calling into a half-destroyed one.
DialogBase::~DialogBase() {
  if (window_ != nullptr) {
    HWND window = window_;
    ::SetWindowLongPtrW(window, DWLP_USER, 0);
    window_ = nullptr;
    Forget(window);
    ::DestroyWindow(window);
  }
}

INT_PTR DialogBase::RunModal(HINSTANCE instance, HWND parent) {
  // Reset so that a second RunModal on the same object starts fresh.
  modalEnded_ = false;
  modalResult_ = -1;
  if (!Create(instance, parent)) return -1;
  // EnableWindow returns nonzero when the parent was already disabled, so parentDisabled is true
  // only when this call disabled it; an already disabled parent is then not re-enabled afterwards.
  bool parentDisabled = parent != nullptr && !::EnableWindow(parent, FALSE);
  // A template with WS_VISIBLE is shown by its creation; the window's own
  // initialisation may have hidden it on purpose.
  MSG message;
  // The loop also ends when the window is destroyed during it, because WM_NCDESTROY clears
  // window_.
  while (!modalEnded_ && window_ != nullptr) {
    BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
    if (got == -1) break;
    // WM_QUIT is posted again so the caller's own loop ends as well.
    if (got == 0) {
      ::PostQuitMessage(static_cast<int>(message.wParam));
      break;
    }
    if (!RouteDialogMessage(&message)) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
  }
  // The parent is enabled again before the dialog is destroyed, so activation can return to it.
  if (parentDisabled) ::EnableWindow(parent, TRUE);
  if (window_ != nullptr) {
    HWND window = window_;
    ::DestroyWindow(window);
  }
  return modalResult_;
}

// Hides the window and posts WM_NULL, which makes GetMessageW return so the loop sees modalEnded_;
// the window itself is destroyed by RunModal.
void DialogBase::EndModal(INT_PTR result) {
  if (window_ == nullptr) return;
  modalResult_ = result;
  modalEnded_ = true;
  ::ShowWindow(window_, SW_HIDE);
  ::PostMessageW(window_, WM_NULL, 0, 0);  // wakes the loop
}

bool DialogBase::Create(HINSTANCE instance, HWND parent) {
  if (window_ != nullptr) return true;
  // window_ is set inside this call, by Procedure at WM_INITDIALOG, from the this pointer passed
  // as the creation parameter.
  HWND window = ::CreateDialogParamW(instance, MAKEINTRESOURCEW(templateId_), parent, &DialogBase::Procedure,
                                     reinterpret_cast<LPARAM>(this));
  return window != nullptr;
}

bool DialogBase::RouteDialogMessage(MSG* message) {
  // Thread messages, which have no window, are never dialog messages.
  if (message->hwnd == nullptr) return false;
  // Only keyboard messages need the dialog's handling; the rest go straight
  // to their windows.
  if (message->message < WM_KEYFIRST || message->message > WM_KEYLAST) return false;
  // The control with the focus first (its accelerators, its fields' keys).
  // Copy: a taker may add or remove takers.
  std::vector<KeyboardTaker*> takers = KeyboardTakers();
  for (KeyboardTaker* taker : takers) {
    auto& now = KeyboardTakers();
    // A taker removed by an earlier taker during this pass is no longer asked.
    if (std::find(now.begin(), now.end(), taker) != now.end() && taker->TakeKey(message)) return true;
  }
  // Copy: a handler may create or destroy dialogs.
  std::vector<HWND> windows = DialogWindows();
  for (HWND window : windows) {
    // Windows are tried oldest first; the first dialog that is the target or one of its ancestors
    // decides, and no other dialog is tried after it.
    if (window == message->hwnd || ::IsChild(window, message->hwnd)) {
      return ::IsWindow(window) && ::IsDialogMessageW(window, message);
    }
  }
  return false;
}

void DialogBase::AddKeyboardTaker(KeyboardTaker* taker) {
  auto& takers = KeyboardTakers();
  // A taker added twice is kept once.
  if (std::find(takers.begin(), takers.end(), taker) == takers.end()) takers.push_back(taker);
}

void DialogBase::RemoveKeyboardTaker(KeyboardTaker* taker) {
  auto& takers = KeyboardTakers();
  takers.erase(std::remove(takers.begin(), takers.end(), taker), takers.end());
}

bool DialogBase::PumpOneMessage() {
  MSG message;
  if (!::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) return false;
  if (message.message == WM_QUIT) {
    ::PostQuitMessage(static_cast<int>(message.wParam));  // the loop sees it
    return true;
  }
  if (!RouteDialogMessage(&message)) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  return true;
}

INT_PTR CALLBACK DialogBase::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  DialogBase* self = nullptr;
  // lParam of WM_INITDIALOG is the this pointer given to CreateDialogParamW.
  if (message == WM_INITDIALOG) {
    self = reinterpret_cast<DialogBase*>(lParam);
    ::SetWindowLongPtrW(window, DWLP_USER, reinterpret_cast<LONG_PTR>(self));
    self->window_ = window;
    DialogWindows().push_back(window);
    return self->OnInitDialog() ? TRUE : FALSE;
  }
  self = reinterpret_cast<DialogBase*>(::GetWindowLongPtrW(window, DWLP_USER));
  // No object: a message before WM_INITDIALOG or after the destructor unbound it; the window is
  // still forgotten when it goes.
  if (self == nullptr) {
    if (message == WM_NCDESTROY) Forget(window);
    return FALSE;
  }
  LRESULT result = 0;
  bool handled = self->OnMessage(message, wParam, lParam, &result);
  // Unbinding comes after OnMessage, so the object still sees WM_NCDESTROY.
  if (message == WM_NCDESTROY) {
    ::SetWindowLongPtrW(window, DWLP_USER, 0);
    self->window_ = nullptr;
    Forget(window);
  }
  // FALSE hands the message to the system's default dialog processing.
  if (!handled) return FALSE;
  ::SetWindowLongPtrW(window, DWLP_MSGRESULT, result);
  return TRUE;
}

bool RegisterDialogClassCopy(HINSTANCE instance, const wchar_t* className) {
  WNDCLASSEXW info = {};
  info.cbSize = sizeof info;
  // A null instance asks for the system's class.
  if (!::GetClassInfoExW(nullptr, L"#32770", &info)) return false;
  info.hInstance = instance;
  info.lpszClassName = className;
  return ::RegisterClassExW(&info) != 0;
}

}  // namespace hm
