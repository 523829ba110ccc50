// CHaulmarkDlg: the micro-client's main window (template 102, window class
// "Velmora"). It paints itself, keeps its icon, its layered style, its size
// and the status line; every other message and all user input go to the
// program that runs in it (MainWindowHandler), which owns the downloads, the
// game clients and the commands.
//
// Threading: the user-interface thread only. Other threads hand their texts
// to the program's queue, which wakes this thread with kTextsMessage.
#pragma once

#include <windows.h>

#include <cstdint>

#include "common/dual_string.h"
#include "haulmark/windows/auxiliary_windows.h"
#include "haulmark/windows/dialog_base_win.h"

namespace hm {

class CHaulmarkDlg;

// What the main window hands on to the program that runs in it.
class MainWindowHandler {
 public:
  virtual ~MainWindowHandler() = default;
  // WM_INITDIALOG: the window exists; the program starts up in it.
  virtual void OnWindowReady() = 0;
  // Any message the window does not handle itself; true when handled, with
  // *result as its result.
  virtual bool OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) = 0;
  // The game client's window while one is shown in the main window.
  virtual HWND GameClientWindow() = 0;
  // The web windows beside the main window.
  virtual AuxiliaryWindows& Auxiliary() = 0;
};

class CHaulmarkDlg : public DialogBase {
 public:
  // Private messages of this window; the program sends, posts and handles them.
  static constexpr UINT kSocketMessage = WM_APP + 1;  // socket events (WSAAsyncSelect)
  static constexpr UINT kTextsMessage = WM_APP + 2;   // texts of other threads wait to be shown
  static constexpr UINT kAccountKeyMessage = WM_USER + 12;

  explicit CHaulmarkDlg(MainWindowHandler& handler);
  ~CHaulmarkDlg() override = default;

  // The program's icon on the window, and the layered style (drawn opaque
  // until the window frame draws itself).
  void Decorate();
  // Out of sight: no size, no taskbar button (a start in the background).
  void HideFromTaskbar();
  // Centred in the work area at `width` x `height` (clamped to it); false
  // when the window already has that size.
  bool ResizeCentred(int32_t width, int32_t height);
  // The launcher animation (200 ms) and the repaint of the embedded game
  // client's frame (300 ms).
  void StartAnimation();
  void StopAnimation();
  void StartClientFrameRefresh();
  // The extended style saved when the launcher view was set up, back (the
  // game view is drawn plainly); or saved again with the layered style
  // toggled (the launcher view).
  void RestoreSavedStyle();
  void UseLayeredStyle();
  // The launcher shows pictures in place of the web page (WM_USER+11).
  void UsePictureMode() { pictureMode_ = true; }

  // The status line; an unchanged text is not repainted.
  void SetStatusText(const DualString& text);
  void ShowMessageBox(const DualString& text);

 protected:
  bool OnInitDialog() override;
  bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

 private:
  MainWindowHandler& handler_;
  HICON icon_ = nullptr;
  LONG_PTR originalExStyle_ = 0;
  bool captionOffsetMode_ = true;  // false when the layered style could not be set
  bool pictureMode_ = false;
  int32_t animationStep_ = 0;
};

}  // namespace hm
