// What the download scheduler asks of the program around it, and what it
// tells it. The scheduler fetches, places and counts files; the program
// decides what follows from them (the enter-game sequence, the messages to
// the plug-in and the game client, the reports, the watch on the page's
// window). The Windows program plugs in its program object; the headless
// driver and the tests plug in their own.
//
// Threading: every call below comes from the user-interface thread (the one
// that drives the scheduler's tick); the DownloadHost calls of the engine may
// also come from transfer threads.
#pragma once

#include <cstdint>

#include "common/dual_string.h"
#include "download/file_ops.h"

namespace hm {

// The account and the server a download is for, as the program knows them at
// the moment it is asked (the server choice and the page hand-over fill them
// in while the program runs).
struct DownloadTarget {
  DualString accountId;        // the first game instance's account ("ID=")
  int32_t characterSlot = -1;  // its character slot, 1 to 4 ("charIndex=")
  DualString serverAddress;    // the game server ("Ip=")
  DualString clientVersion;    // names the manifest ("version=")
  DualString cdnAddress;       // "cdnurl="
  DualString resourceAddress;  // "resurl="
  bool autoStart = false;      // "AutoStart=1": start once the tick runs
};

// Timer identifiers of the scheduler on the program's window.
enum SchedulerTimer : int32_t {
  kTimerTick = 1,         // 1000 ms: DownloadTick
  kTimerVersionPoll = 2,  // 500 ms: StartDownload again while no version is known
  kTimerRetryNotice = 20, // 3000 ms: "60秒钟后重连", then timer 10
  kTimerRetry = 10,       // 60000 ms: StartDownload again
};

// What the scheduler asks: values and services of the program.
class SchedulerHost {
 public:
  virtual ~SchedulerHost() = default;

  // The account and server as they are now.
  virtual DownloadTarget Target() = 0;
  // The auto-start request has been served (the program's record says "0").
  virtual void ClearAutoStart() = 0;
  // A value of the configuration's "ServerInfo" section (empty when missing).
  virtual DualString ServerInfo(const char16_t* key) = 0;

  // Timers of the program's window; the scheduler's OnTimer(id) must be
  // called when one fires. Setting a running timer restarts it.
  virtual void SetTimer(int32_t id, int32_t milliseconds) = 0;
  virtual void KillTimer(int32_t id) = 0;
  // Runs one pending window message, to keep the window responsive.
  virtual void PumpOneMessage() = 0;
  virtual void Repaint() = 0;

  // No account is known: the player chooses a server (the login page).
  virtual void RunServerChoice() = 0;
  // Saves currentServer as the recent server.
  virtual void SaveRecentServer() = 0;
  // Clears the server text of the main window.
  virtual void ClearServerText() = 0;

  // Whether the first-download set is still watched for its end: while the
  // program runs one game instance.
  virtual bool WatchFirstDownload() = 0;
  // Whether a game client is attached (the prefetch runs only then).
  virtual bool GameClientAttached() = 0;
  // Milliseconds of a monotonic clock.
  virtual uint32_t TickCount() = 0;
  // Bytes free on the drive of `folder` (the home directory); false when
  // the system cannot tell. Tests give a figure of their own.
  virtual bool FreeSpace(const DualString& folder, uint64_t* bytes) { return FreeDiskBytes(folder, bytes); }
};

// What the scheduler tells, in the order it happens. Every event has a
// default that does nothing.
class SchedulerEvents {
 public:
  virtual ~SchedulerEvents() = default;

  // A download is being prepared (before the manifest is fetched).
  virtual void DownloadPreparing() {}
  // The first scheduling pass of a first-download set ("DownloadStart").
  virtual void DownloadStarted() {}
  // Progress of the first-download set, 0 to 1, once a tick while it runs.
  virtual void FirstDownloadProgress(float fraction) { (void)fraction; }
  // Progress of the files a loading map asked for, once a tick while a map
  // loads and the fraction is between 0 and 1.
  virtual void MapLoadingProgress(float fraction, int64_t downloaded, int64_t total) {
    (void)fraction, (void)downloaded, (void)total;
  }
  // A file was placed and counted.
  virtual void FilePlaced(const DualString& key) { (void)key; }
  // The first-download set is complete (`announced`: "DownloadStart" was
  // told); the scheduler clears its tables right after this returns.
  virtual void FirstDownloadDone(bool announced) { (void)announced; }
  // The tables are cleared and the idle-time prefetch is built: the program
  // may start the game.
  virtual void IdleDownloadsBegun() {}
  // One tick ended (the download monitor refreshes itself).
  virtual void TickDone() {}
};

// A host that does nothing and answers as a plain single-instance run would:
// no settings, one game instance without a client. Tools override what they
// need.
class QuietSchedulerHost : public SchedulerHost {
 public:
  DownloadTarget Target() override { return DownloadTarget(); }
  void ClearAutoStart() override {}
  DualString ServerInfo(const char16_t*) override { return DualString(u""); }
  void SetTimer(int32_t, int32_t) override {}
  void KillTimer(int32_t) override {}
  void PumpOneMessage() override {}
  void Repaint() override {}
  void RunServerChoice() override {}
  void SaveRecentServer() override {}
  void ClearServerText() override {}
  bool WatchFirstDownload() override { return true; }
  bool GameClientAttached() override { return false; }
  uint32_t TickCount() override { return 0; }
};

}  // namespace hm
