// A thin dialog layer: a dialog from a template, with one virtual message
// handler in place of a message table. A dialog runs either modally
// (RunModal: its own message loop, which ends with EndModal) or modelessly
// (Create: the window lives until DestroyWindow). Every dialog's window is
// known to the layer, so one message loop gives each its keyboard handling
// (Tab, Enter, Escape through IsDialogMessage): RunModal's loop, and
// PumpOneMessage for code that waits on the user-interface thread. As in an
// OLE container, an embedded control that takes keys of its own (a web
// page's fields: Tab, Enter, Delete, Ctrl+C/V) gets them first through the
// keyboard takers registered here; only what it leaves goes to dialog
// navigation.
//
// The dialog object lives on the caller's stack or heap; the window keeps a
// pointer to it from WM_INITDIALOG to WM_NCDESTROY.
//
// Threading: the user-interface thread only.
#pragma once

#include <windows.h>

namespace hm {

// A window that takes its keyboard messages before dialog navigation does.
class KeyboardTaker {
 public:
  virtual ~KeyboardTaker() = default;
  // A key message (WM_KEYFIRST to WM_KEYLAST) for `message->hwnd`; true when
  // taken (then neither dialog navigation nor translation sees it).
  virtual bool TakeKey(MSG* message) = 0;
};

class DialogBase {
 public:
  explicit DialogBase(int templateId) : templateId_(templateId) {}
  virtual ~DialogBase();
  DialogBase(const DialogBase&) = delete;
  DialogBase& operator=(const DialogBase&) = delete;

  // Creates the window from the template and runs it modally (the parent,
  // when given, is disabled meanwhile); the result given to EndModal, or -1
  // when the window could not be created. A WM_QUIT ends the loop too and is
  // posted again for the caller's loop.
  INT_PTR RunModal(HINSTANCE instance, HWND parent);
  void EndModal(INT_PTR result);
  // Creates the window from the template without a loop of its own; false
  // when it could not be created. Visible only if the template says so.
  bool Create(HINSTANCE instance, HWND parent);
  HWND Window() const { return window_; }

  // Gives a keyboard message to the keyboard takers, then to the dialog it
  // is for (Tab, arrows, Enter, Escape); true when it was handled so.
  static bool RouteDialogMessage(MSG* message);
  // Keyboard takers, asked in the order added; each removes itself before
  // it goes.
  static void AddKeyboardTaker(KeyboardTaker* taker);
  static void RemoveKeyboardTaker(KeyboardTaker* taker);
  // Handles one waiting message of this thread, if any, as the loop would;
  // false when there was none. A WM_QUIT is posted again for the loop.
  static bool PumpOneMessage();

 protected:
  // WM_INITDIALOG; true lets the system set the default focus.
  virtual bool OnInitDialog() { return true; }
  // Any other message; true when handled, with *result as its result.
  virtual bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) = 0;

 private:
  static INT_PTR CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  int templateId_;
  HWND window_ = nullptr;
  bool modalEnded_ = false;
  INT_PTR modalResult_ = 0;
};

// Registers a copy of the system dialog class "#32770" under `className`.
bool RegisterDialogClassCopy(HINSTANCE instance, const wchar_t* className);

}  // namespace hm
