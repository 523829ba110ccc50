// The engine's and the scheduler's host for a console: texts go to standard
// output, timers are kept in a table that the driver's loop fires, and
// everything that belongs to windows (server choice, game view, firewall)
// is a no-op that says so when it matters.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "download/download_host.h"
#include "download/scheduler_host.h"

namespace hm {

class ConsoleHost : public DownloadHost, public QuietSchedulerHost, public SchedulerEvents {
 public:
  explicit ConsoleHost(bool onDemand) : onDemand_(onDemand) {}

  // DownloadHost: any thread.
  void SendToPlugin(const DualString& text) override;
  void ShowStatus(const DualString& text) override;
  void ShowMessage(const DualString& text) override;
  // The trace goes to the time record of the home directory.
  void Trace(const DualString& line) override;

  // SchedulerHost: the driver's thread.
  DownloadTarget Target() override { return target; }
  void ClearAutoStart() override { target.autoStart = false; }
  void SetTimer(int32_t id, int32_t milliseconds) override;
  void KillTimer(int32_t id) override;
  DualString ServerInfo(const char16_t* key) override;
  void RunServerChoice() override;
  uint32_t TickCount() override;

  // SchedulerEvents: the plug-in's texts are printed as the program sends them.
  void DownloadStarted() override {
    started = true;
    SendToPlugin(DualString(u"DownloadStart"));
  }
  void FirstDownloadDone(bool announced) override {
    if (announced) SendToPlugin(DualString(u"DownloadFinished"));
    if (onFinished) onFinished();
    firstDownloadDone = true;
  }

  // The timer due first (id and milliseconds from now); false when none runs.
  bool NextTimer(int32_t* id, int64_t* wait);
  // Marks the timer as fired: a periodic timer is due again one period later.
  void TimerFired(int32_t id);

  // The account and server of the command line.
  DownloadTarget target;
  // Called when the first download completes, before the counters reset.
  std::function<void()> onFinished;
  bool started = false;  // the first pass of the first-download set ran
  bool firstDownloadDone = false;
  bool needsServerChoice = false;

 private:
  struct Timer {
    int64_t period;
    int64_t due;
  };
  void Print(const char* label, const DualString& text);

  bool onDemand_;
  std::mutex printLock_;
  std::map<int32_t, Timer> timers_;
};

// Prints UTF-16 text to standard output in the console's encoding (UTF-8
// natively, the OEM code page on Windows).
void PrintText(const DualString& text);

}  // namespace hm
