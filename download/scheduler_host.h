// What the download scheduler asks of the program around it, beyond the texts
// of DownloadHost: timers, the game client, the windows that the first
// download hands over to, reports and settings. The Windows program plugs in
// its main dialog; the headless driver and the tests plug in their own.
//
// Threading: every call below comes from the user-interface thread (the one
// that drives the scheduler's tick); the DownloadHost calls may also come from
// transfer threads.
#pragma once

#include <cstdint>

#include "common/dual_string.h"
#include "download/download_host.h"

namespace hm {

// The account and the server a download is for, as the program knows them at
// the moment it is asked (the server choice and the page hand-over fill them
// in while the program runs).
struct DownloadTarget {
  DualString accountId;        // the first game instance's account ("ID=")
  DualString accountKey;       // its login key ("Key=")
  int32_t characterSlot = -1;  // its character slot, 1 to 4 ("charIndex=")
  DualString parentWindow;     // the plug-in window in decimal ("PHWND=")
  DualString serverAddress;    // the game server ("Ip=")
  DualString clientVersion;    // names the manifest ("version=")
  DualString cdnAddress;       // "cdnurl="
  DualString resourceAddress;  // "resurl="
  bool autoStart = false;      // "AutoStart=1": start once the tick runs
};

// Timer identifiers of the scheduler on the main dialog.
enum SchedulerTimer : int32_t {
  kTimerTick = 1,         // 1000 ms: DownloadTick
  kTimerVersionPoll = 2,  // 500 ms: StartDownload again while no version is known
  kTimerRetryNotice = 20, // 3000 ms: "60秒钟后重连", then timer 10
  kTimerRetry = 10,       // 60000 ms: StartDownload again
};

class SchedulerHost : public DownloadHost {
 public:
  // The account and server as they are now.
  virtual DownloadTarget Target() = 0;
  // The auto-start request has been served (the program's record says "0").
  virtual void ClearAutoStart() = 0;

  // Timers of the main dialog; the scheduler's OnTimer(id) must be called when
  // one fires. Setting a running timer restarts it.
  virtual void SetTimer(int32_t id, int32_t milliseconds) = 0;
  virtual void KillTimer(int32_t id) = 0;
  // Runs one pending window message, to keep the window responsive.
  virtual void PumpOneMessage() = 0;
  virtual void Repaint() = 0;

  // A value of the configuration's "ServerInfo" section (empty when missing).
  virtual DualString ServerInfo(const char16_t* key) = 0;
  // True when the install directory did not exist when the program started.
  virtual bool FirstInstall() = 0;

  // The server choice dialog, modal.
  virtual void RunServerChoice() = 0;
  // Saves currentServer as the recent server.
  virtual void SaveRecentServer() = 0;
  // Records the client version of currentServer as the recent version.
  virtual void RecordRecentVersion() = 0;
  // Clears the server text of the main window.
  virtual void ClearServerText() = 0;

  // Whether the decimal window number still names a window.
  virtual bool WindowExists(int32_t window) = 0;
  // Posts the quit message of the user-interface thread.
  virtual void PostQuit() = 0;

  // Number of game instances, and whether the first has a client attached.
  virtual int32_t InstanceCount() = 0;
  virtual bool GameClientAttached() = 0;
  // A text reply to the current game client.
  virtual void SendToGame(const DualString& text) = 0;

  // The statistics report of a stage (type and text) to the "systeminfourl" address.
  virtual void SendStageReport(int32_t type, const DualString& text) = 0;
  // The install-source report when the program was started from an ad.
  virtual void SendInstallReport() = 0;

  // First download complete: the start-up window is prepared (hidden), the
  // game executable authorised in the firewall on a first install, the game
  // view shown, and the game client launched for the account.
  virtual void PrepareStartupWindow() = 0;
  virtual void AuthoriseGameClient() = 0;
  virtual void ShowGameView(bool toStartupWindow, bool showGame) = 0;
  virtual void LaunchClient(const DualString& id, const DualString& key) = 0;

  // "cmd_resetdownload:" on a first install marks that map loading has begun.
  virtual void MarkMapLoadingBegun() = 0;
  // Refreshes the download monitor when it is shown.
  virtual void RefreshMonitor() = 0;
  // Milliseconds of a monotonic clock.
  virtual uint32_t TickCount() = 0;
};

// A host that does nothing and answers as a plain single-instance run would:
// no settings, every window alive, one game instance without a client.
// Tools override what they need.
class QuietSchedulerHost : public SchedulerHost {
 public:
  DownloadTarget Target() override { return DownloadTarget(); }
  void ClearAutoStart() override {}
  void Trace(const DualString&) override {}
  void SendToPlugin(const DualString&) override {}
  void ShowStatus(const DualString&) override {}
  void ShowMessage(const DualString&) override {}
  void SetTimer(int32_t, int32_t) override {}
  void KillTimer(int32_t) override {}
  void PumpOneMessage() override {}
  void Repaint() override {}
  DualString ServerInfo(const char16_t*) override { return DualString(u""); }
  bool FirstInstall() override { return false; }
  void RunServerChoice() override {}
  void SaveRecentServer() override {}
  void RecordRecentVersion() override {}
  void ClearServerText() override {}
  bool WindowExists(int32_t) override { return true; }
  void PostQuit() override {}
  int32_t InstanceCount() override { return 1; }
  bool GameClientAttached() override { return false; }
  void SendToGame(const DualString&) override {}
  void SendStageReport(int32_t, const DualString&) override {}
  void SendInstallReport() override {}
  void PrepareStartupWindow() override {}
  void AuthoriseGameClient() override {}
  void ShowGameView(bool, bool) override {}
  void LaunchClient(const DualString&, const DualString&) override {}
  void MarkMapLoadingBegun() override {}
  void RefreshMonitor() override {}
  uint32_t TickCount() override { return 0; }
};

}  // namespace hm
