// What the game commands and the program ask of the windows and of the
// game launch: the shop and invite pop-ups, the start-up window, the game
// view, the game client's process. The program's GameLaunch starts and shows
// the clients; the windows it cannot show yet are asked for in the time
// record.
//
// Threading: every call comes from the user-interface thread.
#pragma once

#include <cstdint>

#include "app/launch_records.h"
#include "common/dual_string.h"

namespace hm {

class GameOperations {
 public:
  virtual ~GameOperations() = default;

  // The shop / pay pop-up: `useUrl` false loads the platform's key page;
  // `command` is the game command that opened it; `title` its caption
  // (empty for the default caption).
  virtual void OpenShopWindow(bool useUrl, int32_t width, int32_t height, const DualString& url,
                              const DualString& command, const DualString& title) = 0;
  virtual void OpenInviteWindow() = 0;
  // The platform's parameter page in the pop-up ("cmd_relogin:").
  virtual void OpenParameterPage() = 0;
  // Starts a program; `instance` null for programs that are no game client.
  // False when the process could not be created.
  virtual bool LaunchProcess(const DualString& path, const DualString& arguments,
                             GameInstance* instance) = 0;
  virtual void KillProcessByName(const DualString& exeName) = 0;
  virtual void ShowGameView(bool toStartupWindow, bool showGame) = 0;
  // Brings the current game client's window to the front; tells the plug-in
  // the main window ("GHwnd=", "ClassName=Velmora").
  virtual void BringClientToFront() = 0;
  virtual void ReturnToServerChoice() = 0;
  // Shows the start-up window ("show:").
  virtual void ShowStartupWindow() = 0;
  // Lays the current game client's window out in the main window.
  virtual void LayoutClient() = 0;
  // Shows the server choice window with the login page at `address`.
  virtual void ShowServerChoice(const DualString& address) = 0;
  // Opens an address with the shell ("cmd_paybox:").
  virtual void OpenWithShell(const DualString& target) = 0;
};

}  // namespace hm
