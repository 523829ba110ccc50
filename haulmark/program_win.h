// HaulmarkProgram: the micro-client while its main window is open. It owns
// the download engine, the scheduler, the decompression worker, the command
// router, the game-client link and the game instances, and is their host:
// the engine's texts (DownloadHost), the scheduler's questions and events
// (SchedulerHost, SchedulerEvents), the game commands' context
// (CommandContext). It runs in the main window (MainWindowHandler): the
// window's initialisation starts it up, its timers and messages drive it,
// its close and destroy shut everything down in order.
//
// Split by concern: program_win.cpp (messages, commands, texts, shutdown),
// program_startup_win.cpp (start-up, the login page and the page's
// hand-over), program_download_win.cpp (the engine, the scheduler's host
// and what follows from its events).
//
// Threading: the user-interface thread, except the DownloadHost calls
// (SendToPlugin, ShowStatus, ShowMessage, Trace), which transfer threads and
// the decompression worker make as well: their texts go through texts_ and
// are shown on the user-interface thread; Trace writes the time record,
// which takes calls from any thread.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "app/launch_records.h"
#include "app/state_files.h"
#include "client/client_replies.h"
#include "client/command_router.h"
#include "client/game_instances.h"
#include "client/game_operations.h"
#include "common/signature_check.h"
#include "download/download_host.h"
#include "download/engine.h"
#include "download/scheduler.h"
#include "download/scheduler_host.h"
#include "haulmark/game_launch_win.h"
#include "haulmark/plugin_texts_win.h"
#include "haulmark/services.h"
#include "haulmark/ui_text_queue.h"
#include "haulmark/windows/main_dialog_win.h"

namespace hm {

class SocketLink;
class WebWindows;
class ProgramWebHost;
struct MonitorSource;

// What start-up decided from the program directory (the rest is in
// startupValues).
struct AppValues {
  bool adReportFlag = false;
  DualString adCode;
  DualString positionCode;
  DualString applicationName;  // executable name without path and extension
};

class HaulmarkProgram : public MainWindowHandler,
                        public DownloadHost,
                        public SchedulerHost,
                        public SchedulerEvents,
                        public CommandContext,
                        public GameLaunchHost,
                        public PassWaker {
 public:
  // `firstInstance` (not owned) is the game instance of the command line;
  // `pluginTexts` (not owned, outlives the program) sends the texts for the
  // plug-in window.
  HaulmarkProgram(const AppValues& app, GameInstance& firstInstance, Services services, PluginTexts& pluginTexts);
  ~HaulmarkProgram() override;
  HaulmarkProgram(const HaulmarkProgram&) = delete;
  HaulmarkProgram& operator=(const HaulmarkProgram&) = delete;

  // Opens the main window and runs it modally until the program ends.
  void Run(HINSTANCE instance);

  // A navigation of the server choice window's web control; true cancels it.
  bool BeforeNavigate(const DualString& address);
  // A server text from the page: stored, reported, download in 500 ms.
  void ParseServerText(const DualString& text);
  DualString LoginPageAddressNow();

  GameInstance* CurrentInstance() { return instances_.Current(); }
  void SendToCurrentClient(const DualString& text);

  // What the windows tell the game clients through the program: the close
  // button's exit request, an account and key from a web page (kept in the
  // current instance too), the pay pop-up's page key and its way back.
  void AskClientsToExit();
  void AccountFromPage(const AccountKey& account);
  void PayPageKey(const DualString& address);
  void PayPageBack(const DualString& openingCommand);

  // MainWindowHandler.
  void OnWindowReady() override;
  bool OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  HWND GameClientWindow() override;
  bool GameViewShown() override { return launch_.GameViewShown(); }
  AuxiliaryWindows& Auxiliary() override { return *auxiliary_; }
  // The frame's part (program_frame_win.cpp); SendToClients as below.
  FrameFacts Facts() override;
  void CaptionButtonClicked(const std::u16string& name) override;
  void LayoutClientWindow() override { launch_.LayoutClient(); }
  void LeaveStartupWindow() override { launch_.ShowGameView(false, true); }
  void StartupWindowMade() override;

  // DownloadHost (any thread); the first three serve CommandContext too.
  void SendToPlugin(const DualString& text) override;
  void ShowStatus(const DualString& text) override;
  void ShowMessage(const DualString& text) override;
  void Trace(const DualString& text) override;

  // SchedulerHost (ServerInfo serves CommandContext too).
  DownloadTarget Target() override;
  void ClearAutoStart() override;
  DualString ServerInfo(const char16_t* key) override;
  void SetTimer(int32_t id, int32_t milliseconds) override;
  void KillTimer(int32_t id) override;
  void PumpOneMessage() override;
  void Repaint() override;
  void RunServerChoice() override;
  void SaveRecentServer() override;
  void ClearServerText() override;
  bool WatchFirstDownload() override;
  bool GameClientAttached() override;
  uint32_t TickCount() override;

  // SchedulerEvents.
  void DownloadPreparing() override;
  void DownloadStarted() override;
  void FirstDownloadProgress(float fraction) override;
  void MapLoadingProgress(float fraction, int64_t downloaded, int64_t total) override;
  void FirstDownloadDone(bool announced) override;
  void IdleDownloadsBegun() override;
  void TickDone() override;

  // PassWaker (any thread): with "eagerpasses=1", posts one wake at a time
  // to the main window, which runs the scheduler's eager pass.
  void WakeForPass() override;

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

  // GameLaunchHost (MainWindow, ShowStatus and SendToPlugin as above).
  HWND MainWindow() override { return window_.Window(); }
  int32_t ListenerPort() override;
  void ReportStage(int32_t stage, const DualString& text) override { ReportStageText(stage, text); }
  bool NewPlayer() override;
  bool HiddenStart() override { return protocol_.hiddenStart; }
  Md5Digest ManifestDigest(const DualString& relativeName) override;
  Sha256Digest ManifestSha256(const DualString& relativeName) override;
  void UsePlainStyle() override { window_.RestoreSavedStyle(); }
  void UseLayeredStyle() override { window_.UseLayeredStyle(); }
  void StopLauncherAnimation() override { window_.StopAnimation(); }
  void CentreStartupWindow() override { window_.CentreStartupWindow(); }
  void ShowStartupWindow(bool shown) override;
  void ShowLauncherButtons(bool shown) override;
  void LayoutButtons() override { window_.LayoutButtons(); }
  void CreateInstanceTab(uintptr_t key) override { window_.CreateInstanceTab(key); }

 private:
  // The web windows and the download monitor (program_web_win.cpp).
  friend class ProgramWebHost;
  void InstallWebWindows(HINSTANCE instance);

  // Start-up (program_startup_win.cpp).
  bool FullInstallerHandOver();
  void CheckBrowserEmulation();
  void MakeDesktopShortcut();
  bool StartListener();
  void DownloadAndReadNews();

  // The frame's buttons (program_frame_win.cpp).
  void AddGameInstance();
  void SwitchToTab(const std::u16string& name);
  // An instance added by "addclient" whose client has not started: the
  // page's account starts it.
  static constexpr UINT kLaunchAddedMessage = WM_APP + 3;
  // The engine asked for an eager pass (WakeForPass).
  static constexpr UINT kPassWantedMessage = WM_APP + 4;
  bool AddedInstanceWaiting();
  void LaunchAddedInstance();

  // Messages (program_win.cpp).
  void OnClose();
  void OnDestroy();
  LRESULT OnCopyData(const COPYDATASTRUCT* data);
  void ShowNow(const UiText& text);
  void SendToPluginNow(const DualString& text);

  // The engine (program_download_win.cpp).
  void OnDownloadTimer(int32_t id);
  bool PluginWindowGone();
  void StartDecompressWorker();
  void StopEngine();
  bool DownloadFile(const DualString& localPath, const DualString& address);
  void ReportStageText(int32_t type, const DualString& text);

  AppValues app_;
  Services services_;
  PluginTexts& pluginTexts_;
  // The web windows beside the main window (web_ is the same object), what
  // they ask of the program, and what the download monitor reads.
  std::unique_ptr<ProgramWebHost> webHost_;
  std::unique_ptr<MonitorSource> monitorSource_;
  std::unique_ptr<AuxiliaryWindows> auxiliary_{new AuxiliaryWindows()};
  WebWindows* web_ = nullptr;
  uint32_t downloadStartTick_ = 0;
  CHaulmarkDlg window_;
  // The main window for other threads' wakes: set when it exists, cleared
  // when it goes.
  std::atomic<HWND> wakeWindow_{nullptr};
  // A wake for an eager pass is posted and not yet handled.
  std::atomic<bool> passWanted_{false};
  UiTextQueue texts_;

  // The game instances (the first belongs to start-up) and their clients.
  GameInstances instances_;
  GameLaunch launch_;
  ProtocolState protocol_;
  std::unique_ptr<CommandRouter> router_;
  std::unique_ptr<SocketLink> sockets_;

  // The operator's keys built in (app/operator_keys.h): the manifest and the
  // full installer must carry a signature made with one of them.
  std::shared_ptr<const SignatureVerifier> operatorKeys_;
  // The engine before the scheduler: the scheduler uses it to the end. A
  // transfer that would not stop keeps the engine for the rest of the
  // process (StopEngine).
  std::unique_ptr<DownloadEngine> engine_;
  DownloadScheduler scheduler_;
  std::thread decompressWorker_;
  bool engineStopped_ = false;
  // A start in the background ends when the page's plug-in window goes.
  bool watchPluginWindow_ = false;

  DualString partnerTitleCode_;
  DualString handOverAddress_;
  DualString pictureVersion_;
  // The game began loading a map in this run.
  bool loadingMarked_ = false;
  // The caption's address buttons (news.ini).
  NewsContent news_;
  bool notWindows7_ = false;
};

}  // namespace hm
