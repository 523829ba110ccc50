// Test helper: the scheduler's host, recording what the engine and the
// scheduler ask for and tell as "kind:text" lines (texts in their narrow
// form).
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "common/dual_string.h"
#include "download/download_host.h"
#include "download/scheduler_host.h"

namespace hm {
namespace testing {

// The engine's texts, the scheduler's questions and its events, the events
// answered as the program answers them (the plug-in told of the start, the
// progress and the end, the game view, the client launched).
class TestHost : public DownloadHost, public SchedulerHost, public SchedulerEvents {
 public:
  // DownloadHost. Trace lines go to `traceTo` (the sandbox's recorder) when set.
  void Trace(const DualString& line) override {
    if (traceTo != nullptr) traceTo->Trace(line);
  }
  void SendToPlugin(const DualString& text) override { Add("plugin:", text); }
  void ShowStatus(const DualString& text) override { Add("status:", text); }
  void ShowMessage(const DualString& text) override { Add("message:", text); }

  // SchedulerHost.
  DownloadTarget Target() override { return target; }
  void ClearAutoStart() override { target.autoStart = false; }
  void SetTimer(int32_t id, int32_t ms) override {
    DualString text(id);
    text += u":";
    text += ms;
    Add("timer:", text);
  }
  void KillTimer(int32_t id) override { Add("kill:", DualString(id)); }
  void PumpOneMessage() override {}
  void Repaint() override {}
  DualString ServerInfo(const char16_t* key) override {
    DualString k(key);
    if (k == u"gameresource_isdownload") return onDemand;
    if (k == u"debug") return DualString(u"0");
    return DualString(u"");
  }
  void RunServerChoice() override { Add("choice:", DualString(u"")); }
  void SaveRecentServer() override {}
  void ClearServerText() override {}
  bool WatchFirstDownload() override { return true; }
  bool GameClientAttached() override { return attached; }
  uint32_t TickCount() override { return 0; }
  bool FreeSpace(const DualString& folder, uint64_t* bytes) override {
    if (freeBytes < 0) return SchedulerHost::FreeSpace(folder, bytes);
    *bytes = static_cast<uint64_t>(freeBytes);
    return true;
  }

  // SchedulerEvents, as the program acts on them.
  void DownloadStarted() override {
    SendToPlugin(DualString(u"DownloadStart"));
    if (firstInstall || characterCreated) Add("report:", DualString(u"5DownloadStart"));
  }
  void FirstDownloadProgress(float fraction) override {
    DualString text(u"Percent=");
    text += fraction;
    SendToPlugin(text);
  }
  void MapLoadingProgress(float fraction, int64_t downloaded, int64_t total) override {
    if (!attached) return;
    DualString text(u"p,");
    text += fraction;
    text += u":";
    text += std::to_string(downloaded).c_str();
    text += u":";
    text += std::to_string(total).c_str();
    Add("game:", text);
  }
  void FirstDownloadDone(bool announced) override {
    if (announced) SendToPlugin(DualString(u"DownloadFinished"));
    ClearAutoStart();
    Add("gameview:", DualString(u""));
  }
  void IdleDownloadsBegun() override {
    if (target.accountId.length > 0) Add("launch:", target.accountId);
  }

  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> guard(lock_);
    return calls_;
  }
  bool Has(const std::string& call) {
    for (const std::string& c : Calls()) {
      if (c == call) return true;
    }
    return false;
  }
  int Count(const std::string& prefix) {
    int n = 0;
    for (const std::string& c : Calls()) n += c.compare(0, prefix.size(), prefix) == 0;
    return n;
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(lock_);
    calls_.clear();
  }

  DownloadTarget target;
  DownloadHost* traceTo = nullptr;
  DualString onDemand{u"1"};
  bool firstInstall = false;
  bool characterCreated = false;  // the game reported a character creation
  bool attached = false;
  int64_t freeBytes = -1;  // what FreeSpace reports; negative: the system's figure

 private:
  void Add(const char* kind, DualString text) {
    std::lock_guard<std::mutex> guard(lock_);
    calls_.push_back(std::string(kind) + text.Narrow());
  }
  std::mutex lock_;
  std::vector<std::string> calls_;
};

}  // namespace testing
}  // namespace hm
