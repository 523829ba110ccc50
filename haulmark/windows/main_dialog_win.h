// CHaulmarkDlg: the micro-client's main window (template 102, window class
// "Velmora"). Its initialisation starts the download engine, the
// decompression worker and the game-client listener; its timers drive the
// scheduler; it receives the game commands (WM_COPYDATA) and the private
// messages WM_USER+5 to +12; its close and destroy handlers shut everything
// down in order. It is the download engine's host and the command router's
// context.
//
// Threading: everything runs on the user-interface thread, except the
// DownloadHost calls (SendToPlugin, ShowStatus, ShowMessage), which transfer
// threads and the decompression worker may make: a status text from another
// thread is handed to the window by a posted message.
#pragma once

#include <windows.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "haulmark/windows/dialog_base_win.h"
#include "haulmark/services.h"
#include "app/launch_records.h"
#include "client/command_router.h"
#include "client/game_operations.h"
#include "download/scheduler_host.h"

namespace hm {

class DownloadScheduler;
class SocketLink;

// What start-up decided from the program directory (the rest is in
// startupValues).
struct AppValues {
  bool adReportFlag = false;
  DualString adCode;
  DualString positionCode;
  DualString applicationName;  // executable name without path and extension
};

class CHaulmarkDlg : public DialogBase, public SchedulerHost, public CommandContext {
 public:
  static constexpr UINT kSocketMessage = WM_APP + 1;
  static constexpr UINT kStatusMessage = WM_APP + 2;
  static constexpr UINT kAccountKeyMessage = WM_USER + 12;

  CHaulmarkDlg(const AppValues& app, GameInstance& firstInstance, Services services);
  ~CHaulmarkDlg() override;

  // The program-wide main dialog, set at construction.
  static CHaulmarkDlg* main;

  // In-process sender of WM_USER+12: the only way its pointers are honoured.
  static LRESULT SendAccountKey(HWND window, const wchar_t* id, const wchar_t* key);

  // A navigation of the server choice window's web control; true cancels it.
  bool BeforeNavigate(const DualString& address);
  // A server text from the page: stored, reported, download in 500 ms.
  void ParseServerText(const DualString& text);
  DualString LoginPageAddressNow();

  GameInstance* CurrentInstance() { return current_; }

  // DownloadHost (any thread).
  void SendToPlugin(const DualString& text) override;
  void ShowStatus(const DualString& text) override;
  void ShowMessage(const DualString& text) override;

  // SchedulerHost.
  DownloadTarget Target() override;
  void ClearAutoStart() override;
  void SetTimer(int32_t id, int32_t milliseconds) override;
  void KillTimer(int32_t id) override;
  void PumpOneMessage() override;
  void Repaint() override;
  DualString ServerInfo(const char16_t* key) override;
  bool FirstInstall() override;
  void RunServerChoice() override;
  void SaveRecentServer() override;
  void RecordRecentVersion() override;
  void ClearServerText() override;
  bool WindowExists(int32_t window) override;
  void PostQuit() override;
  int32_t InstanceCount() override;
  bool GameClientAttached() override;
  void SendToGame(const DualString& text) override;
  void SendStageReport(int32_t type, const DualString& text) override;
  void SendInstallReport() override;
  void PrepareStartupWindow() override;
  void AuthoriseGameClient() override;
  void ShowGameView(bool toStartupWindow, bool showGame) override;
  void LaunchClient(const DualString& id, const DualString& key) override;
  void MarkMapLoadingBegun() override;
  void RefreshMonitor() override;
  uint32_t TickCount() override;

  // CommandContext.
  void SendToClients(const DualString& text) override;
  void ReportStage(int32_t stage) override;
  void RequestDownload(const DualString& relativePath) override;
  void BeginMapLoading() override;
  void EndMapLoading() override;
  void SetMapLoading(bool loading) override;
  bool MapLoading() override;
  void MarkRoleCreated() override;
  void EndProgram(int32_t exitCode) override;
  DualString ProgramDirectory() override;
  bool FirstRun() override;
  void Trace(const DualString& text) override;

  void SendToCurrentClient(const DualString& text);

 protected:
  bool OnInitDialog() override;
  bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

 private:
  bool FullInstallerHandOver();
  void HideFromTaskbar();
  void CheckBrowserEmulation();
  void MakeDesktopShortcut();
  void OnTimer(UINT_PTR id);
  void OnClose();
  void OnDestroy();
  LRESULT OnCopyData(const COPYDATASTRUCT* data);
  LRESULT OnResizeRequest(int32_t width, int32_t height);
  LRESULT OnAccountKey(WPARAM wParam, LPARAM lParam);
  void ApplyStatusText();

  // Engine calls (main_dialog_download_win.cpp).
  void CreateEngine();
  void StartDownload();
  bool DownloadStarted() const;
  void SetDownloadStarted(bool started);
  void EngineTimer(int32_t id);
  void SetThreadBudget();
  void ArmParentWatch(bool armed);
  void StartDecompressWorker();
  void StopEngine();
  bool DownloadFile(const DualString& localPath, const DualString& address);
  void DownloadAndReadNews();

  AppValues app_;
  Services services_;
  std::unique_ptr<GameOperations> operations_;
  ProtocolState protocol_;
  std::unique_ptr<CommandRouter> router_;
  std::vector<GameInstance*> instances_;  // not owned: the first belongs to start-up
  GameInstance* current_;

  std::unique_ptr<DownloadScheduler> scheduler_;
  std::thread decompressWorker_;
  bool engineStopped_ = false;
  std::unique_ptr<SocketLink> sockets_;

  HICON icon_ = nullptr;
  DualString partnerTitleCode_;
  bool notWindows7_ = false;
  int32_t gameWidth_ = -1;
  int32_t gameHeight_ = -1;
  int32_t threadCount_ = -1;
  int32_t animationStep_ = 0;
  bool pictureMode_ = false;
  bool captionOffsetMode_ = true;
  LONG originalExStyle_ = 0;
  DualString handOverAddress_;
  DualString pictureVersion_;
  DWORD uiThread_ = 0;

  std::mutex statusLock_;
  std::u16string statusText_;
};

}  // namespace hm
