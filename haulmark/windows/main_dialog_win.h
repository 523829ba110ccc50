// CHaulmarkDlg: the micro-client's main window (template 102, window class
// "Velmora"). It has two faces: the launcher view, drawn layered with
// per-pixel alpha from the skin (LauncherView), until a game client is
// shown; and the game view, whose caption it paints itself (PaintCaption)
// over the embedded game client, until the player goes back to the server
// choice (an added instance waiting for its client keeps the game view). It owns the drawn buttons
// (the caption list and the picture list), the status line, the mouse
// handling, the size rules, the launcher animation (timer 5), the caption
// refresh (timer 6) and the start-up window. What the buttons do to the
// game and every other message go to the program that runs in it
// (MainWindowHandler), which owns the downloads, the game clients and the
// commands.
//
// Threading: the user-interface thread only. Other threads hand their texts
// to the program's queue, which wakes this thread with kTextsMessage.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "common/dual_string.h"
#include "haulmark/windows/auxiliary_windows.h"
#include "haulmark/windows/dialog_base_win.h"
#include "haulmark/windows/launcher_view_win.h"
#include "haulmark/windows/pic_button_win.h"
#include "haulmark/windows/skin_win.h"
#include "haulmark/windows/startup_window_win.h"
#include "ui/frame_rules.h"

namespace hm {

class CHaulmarkDlg;

// What the frame shows of the program.
struct FrameFacts {
  bool firstRun = false;
  bool loadingMarked = false;   // the game has started loading its first map
  bool downloading = false;     // the first download runs
  int64_t doneBytes = 0;
  int64_t totalBytes = 0;
  int32_t platformKind = 0;
  std::wstring localVersion;
  std::wstring serverVersion;
  int32_t programVersion = 0;
};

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
  // The main window shows the game view (plain style, painted caption), also
  // while an added instance waits for its client's window; otherwise the
  // launcher view.
  virtual bool GameViewShown() = 0;
  // The web windows beside the main window.
  virtual AuxiliaryWindows& Auxiliary() = 0;
  // What the frame draws and which clicks it refuses.
  virtual FrameFacts Facts() = 0;
  // A click on a caption button or tab that acts on the game: the four
  // address buttons, "vipGS", "addclient", "close" and the instance tabs
  // (named by their instance's key).
  virtual void CaptionButtonClicked(const std::u16string& name) = 0;
  // "hide,0" / "hide,1" to every game client.
  virtual void SendToClients(const DualString& text) = 0;
  // The current client's window laid out again after a size change.
  virtual void LayoutClientWindow() = 0;
  // Straight from the start-up window to the game view.
  virtual void LeaveStartupWindow() = 0;
  // The start-up window was made (once, when the first download is done).
  virtual void StartupWindowMade() {}
};

class CHaulmarkDlg : public DialogBase {
 public:
  // Private messages of this window; the program sends, posts and handles them.
  static constexpr UINT kSocketMessage = WM_APP + 1;  // socket events (WSAAsyncSelect)
  static constexpr UINT kTextsMessage = WM_APP + 2;   // texts of other threads wait to be shown
  static constexpr UINT kAccountKeyMessage = WM_USER + 12;

  explicit CHaulmarkDlg(MainWindowHandler& handler);
  ~CHaulmarkDlg() override;

  // The program's icon on the window, and the layered style.
  void Decorate();
  // The font face, the pictures and the buttons, laid out; the window is
  // hidden until the start-up shows it.
  void CreateSkin(bool notWindows7);
  // Positions of the buttons (the caption's depend on the window's width);
  // the launcher's only while the current instance has no window.
  void LayoutButtons();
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
  // The launcher's picture buttons shown or hidden (the game view has none).
  void ShowLauncherButtons(bool shown);
  // The caption's "vipGS" button shown.
  void ShowVipButton();

  // The instance tabs: a new one named by `key`, labelled "未命名", with
  // "addclient" after it; a label changed.
  void CreateInstanceTab(uintptr_t key);
  void SetTabLabel(uintptr_t key, const DualString& label);
  // The current instance's tab framed, the others not.
  void MarkCurrentTab(uintptr_t key);

  // The start-up window: made hidden once, centred (370 x 99), shown and
  // hidden.
  void PrepareStartupWindow();
  void CentreStartupWindow();
  void ShowStartupWindow(bool shown);
  bool StartupWindowVisible() const;
  CStarttingDlg* StartupWindow() { return startup_.get(); }

  // The status line; an unchanged text is not repainted.
  void SetStatusText(const DualString& text);
  void ShowMessageBox(const DualString& text);
  // WM_USER+11 with 1: the picture buttons of the picture mode shown.
  void UsePictureMode();

 protected:
  bool OnInitDialog() override;
  bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

 private:
  bool LauncherActive() { return !handler_.GameViewShown(); }
  ui::CaptionState Caption();
  void PaintLauncher();
  void PaintMinimisedIcon();
  void PaintCaptionNow();
  POINT WindowPoint(LPARAM screenPoint);
  POINT LauncherPoint(LPARAM clientPoint);
  bool OnNcLButtonDown(LPARAM lParam);
  void OnNcRButtonDown(LPARAM lParam);
  void OnMouseMove(WPARAM wParam, LPARAM lParam);
  bool OnLButtonDown(LPARAM lParam);
  void OnSize(WPARAM wParam, LPARAM lParam);
  void OnTitleButton(CTitleButton& button);
  void OnPictureButton(ClientPicBtn& button);
  void MinimiseFromButton(bool caption);
  CTitleButton* AddTitleButton(const std::u16string& name, int pictureId, bool shown);

  MainWindowHandler& handler_;
  HICON icon_ = nullptr;
  LONG_PTR savedExStyle_ = 0;
  bool notWindows7_ = false;
  bool pictureMode_ = false;
  bool minimizedByButton_ = false;
  bool skipNextLayout_ = false;
  bool trackingLeave_ = false;
  bool outOfSight_ = false;  // kept at zero size, off the taskbar
  int32_t tabCount_ = 0;
  UINT lastSizeKind_ = 0xFFFF;
  LPARAM lastSize_ = -1;
  std::wstring statusText_;

  Skin skin_;
  LauncherView launcher_{skin_};
  ui::LauncherAnimation animation_;
  ButtonList<CTitleButton> captionButtons_;
  ButtonList<ClientPicBtn> pictureButtons_;
  std::unique_ptr<CStarttingDlg> startup_;
};

}  // namespace hm
