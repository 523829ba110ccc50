// GameLaunch: starting the game client and showing it in the main window.
// It builds the client's command line, starts the launcher only when its
// bytes are the ones the manifest names, waits (bounded) until the client is
// ready for input, finds the window its primary thread made, and moves that
// window into the main window; it switches the main window between the
// launcher view and the game view, returns to the server choice, switches
// between game instances and ends the clients. The windows that are not
// built yet (the server choice, the shop and invitation windows) are asked
// for with "request ..." trace lines.
//
// Threading: the user-interface thread only. LaunchProcess blocks it until
// the client is idle for input or the wait ends; meanwhile only messages
// sent to its windows by other threads and processes are handled.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <utility>

#include "app/launch_records.h"
#include "client/game_instances.h"
#include "client/game_operations.h"
#include "common/dual_string.h"
#include "common/held_file_win.h"
#include "common/md5_digest.h"

namespace hm {

class WebWindows;

// What the launch needs of the program around it.
class GameLaunchHost {
 public:
  virtual ~GameLaunchHost() = default;
  virtual HWND MainWindow() = 0;
  // The port the game-client listener is bound to.
  virtual int32_t ListenerPort() = 0;
  virtual void ShowStatus(const DualString& text) = 0;
  virtual void SendToPlugin(const DualString& text) = 0;
  // A stage report with its extra text.
  virtual void ReportStage(int32_t stage, const DualString& text) = 0;
  // firstRun, or the player created a character in this run.
  virtual bool NewPlayer() = 0;
  // Started by the plug-in in the background ("ShowFlag=1").
  virtual bool HiddenStart() = 0;
  // The digest the manifest gives the file of a key; none when the manifest
  // has no such file or no digest for it.
  virtual Md5Digest ManifestDigest(const DualString& relativeName) = 0;
  // The main window's saved extended style back (the game view is drawn
  // plainly), or saved again and the layered style toggled (the launcher
  // view); the launcher animation stopped.
  virtual void UsePlainStyle() = 0;
  virtual void UseLayeredStyle() = 0;
  virtual void StopLauncherAnimation() = 0;
  // The main window's frame: the start-up window centred (370 x 99), shown
  // or hidden; the launcher's picture buttons shown or hidden; the buttons
  // laid out; a new instance's tab.
  virtual void CentreStartupWindow() {}
  virtual void ShowStartupWindow(bool /*shown*/) {}
  virtual void ShowLauncherButtons(bool /*shown*/) {}
  virtual void LayoutButtons() {}
  virtual void CreateInstanceTab(uintptr_t /*key*/) {}
};

class GameLaunch : public GameOperations, public InstanceEffects {
 public:
  // How long a new client has to become idle for input, and how often the
  // wait answers what is sent to this thread's windows meanwhile.
  static constexpr DWORD kInputIdleTimeoutMs = 15000;
  static constexpr DWORD kInputIdleSliceMs = 50;
  // A refused termination is tried this often, this far apart.
  static constexpr int kTerminateAttempts = 5;
  static constexpr DWORD kTerminateRetryMs = 100;

  GameLaunch(GameLaunchHost& host, GameInstances& instances) : host_(host), instances_(instances) {}
  GameLaunch(const GameLaunch&) = delete;
  GameLaunch& operator=(const GameLaunch&) = delete;

  // Starts the game client for the current instance with `id` and `key`.
  void LaunchClient(const DualString& id, const DualString& key);
  // The game view's stored size, the work area, and the main window moved.
  void RestoreGameSize();
  // Ends every instance's client (exit code 0), each retried a few times.
  void EndAllClients();
  // The main window shows the game view: from ShowGameView(false, true)
  // until the return to the server choice or ShowGameView(false, false),
  // whether the current instance has its window yet or not.
  bool GameViewShown() const { return gameShown_; }

  // GameOperations.
  void OpenShopWindow(bool useUrl, int32_t width, int32_t height, const DualString& url, const DualString& command,
                      const DualString& title) override;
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

  // InstanceEffects.
  void SendToInstance(GameInstance& instance, const DualString& text) override;
  void ShowInstanceWindow(GameInstance& instance, bool show) override;
  void CreateTab(GameInstance& instance) override;

  // The web windows (server choice, shop, invitation, service chat); unset,
  // their requests are only traced.
  void SetWebWindows(WebWindows* web) { web_ = web; }

  // Where SendToInstance writes (the socket link); unset, it writes nothing.
  void SetInstanceWriter(std::function<void(GameInstance&, const DualString&)> writer) {
    writer_ = std::move(writer);
  }

 private:
  // Starts `commandLine` hidden; the process handle (none on failure), and
  // whether a window of its primary thread was found.
  HANDLE StartProcess(const DualString& commandLine, const DualString& applicationName,
                      const DualString& workingDirectory, GameInstance* instance, bool* windowFound);
  bool LauncherVerified(const DualString& launchName, const DualString& launcherPath, HeldFile& held);
  // The launcher was refused: the main window again, the page told.
  void RefuseLaunch();
  void Terminate(GameInstance& instance);

  GameLaunchHost& host_;
  GameInstances& instances_;
  std::function<void(GameInstance&, const DualString&)> writer_;
  WebWindows* web_ = nullptr;
  bool gameShown_ = false;
};

}  // namespace hm
