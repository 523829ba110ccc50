// The game operations until the windows and the game launch code take them
// over: each request is written to the time record; processes are really
// started and ended; "cmd_brigtclient:" tells the plug-in the main window
// ("GHwnd=", "ClassName=Velmora").
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "client/game_operations.h"

namespace hm {

class TracedGameOperations : public GameOperations {
 public:
  // `mainWindow` gives the main window once it exists; `sendToPlugin`
  // delivers a text to the plug-in window.
  TracedGameOperations(std::function<HWND()> mainWindow, std::function<void(const DualString&)> sendToPlugin)
      : mainWindow_(std::move(mainWindow)), sendToPlugin_(std::move(sendToPlugin)) {}

  void OpenShopWindow(bool useUrl, int32_t width, int32_t height, const DualString& url,
                      const DualString& command, const DualString& title) override;
  void OpenInviteWindow() override;
  void OpenParameterPage() override;
  bool LaunchProcess(const DualString& path, const DualString& arguments, GameInstance* instance) override;
  void KillProcessByName(const DualString& exeName) override;
  void ShowGameView(bool toStartupWindow, bool showGame) override;
  void BringClientToFront() override;
  void ReturnToServerChoice() override;
  void ShowStartupWindow() override;
  void LayoutClient() override;
  void ShowServerChoice(const DualString& address) override;
  void OpenWithShell(const DualString& target) override;

 private:
  std::function<HWND()> mainWindow_;
  std::function<void(const DualString&)> sendToPlugin_;
};

// The command line CreateProcess gets for `path` and `arguments`: the path
// in double quotes, then a blank and the arguments when there are any.
std::wstring QuotedCommandLine(const DualString& path, const DualString& arguments);

}  // namespace hm
