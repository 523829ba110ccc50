// A thin dialog layer: a modal dialog from a template, with one virtual
// message handler in place of a message table, timers and the end of the
// modal loop. The dialog object lives on the caller's stack or heap; the
// window keeps a pointer to it from WM_INITDIALOG to WM_NCDESTROY.
#pragma once

#include <windows.h>

namespace hm {

class DialogBase {
 public:
  explicit DialogBase(int templateId) : templateId_(templateId) {}
  virtual ~DialogBase() = default;
  DialogBase(const DialogBase&) = delete;
  DialogBase& operator=(const DialogBase&) = delete;

  // Creates the window from the template and runs it modally; the result
  // given to EndModal, or -1 when the window could not be created.
  INT_PTR RunModal(HINSTANCE instance, HWND parent);
  void EndModal(INT_PTR result);
  HWND Window() const { return window_; }

 protected:
  // WM_INITDIALOG; true lets the system set the default focus.
  virtual bool OnInitDialog() { return true; }
  // Any other message; true when handled, with *result as its result.
  virtual bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) = 0;

 private:
  static INT_PTR CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  int templateId_;
  HWND window_ = nullptr;
};

// Registers a copy of the system dialog class "#32770" under `className`.
bool RegisterDialogClassCopy(HINSTANCE instance, const wchar_t* className);

}  // namespace hm
