// The web windows that live beside the main window (the server choice, the
// service chat and the shop pop-up), as the main window's frame needs them:
// created with it, kept in place when it moves, shown, hidden and raised
// when its size changes. The program supplies them; until they exist, the
// defaults do nothing.
//
// Threading: the user-interface thread only.
#pragma once

#include <windows.h>

namespace hm {

class AuxiliaryWindows {
 public:
  virtual ~AuxiliaryWindows() = default;
  // The main window is being created (WM_CREATE): the server choice and the
  // service chat windows are made, hidden.
  virtual void CreateBeside(HWND /*main*/) {}
  // The main window moved: the server choice window follows it.
  virtual void MainWindowMoved(HWND /*main*/) {}
  // Maximised or restored: the service chat window is shown again unless the
  // player closed it. Minimised by the caption button: it is hidden.
  virtual void ShowServiceChatUnlessClosed() {}
  virtual void HideServiceChat() {}
  // The caption's service button: the closed mark goes and the window shows.
  virtual void OpenServiceChat() {}
  // After a size change: the shop pop-up, when visible, goes on top again.
  virtual void RaiseShopWindow() {}
  // A new game instance was added: the pay pop-up opens on the platform's
  // parameter page for the new account.
  virtual void OpenParameterPage() {}
  // The service chat window, while it exists (its caption shows the
  // caption's "vipGS" button's state too).
  virtual HWND ServiceChatWindow() { return nullptr; }
  // A left double-click on the main window, in launcher coordinates (the
  // corner gesture of the download monitor).
  virtual void MainWindowDoubleClick(int /*x*/, int /*y*/) {}
};

}  // namespace hm
