// Test helper: the scheduler's host, recording what the scheduler asks for
// as "kind:text" lines (texts in their narrow form).
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "common/dual_string.h"
#include "download/scheduler_host.h"

namespace hm {
namespace testing {

class TestHost : public SchedulerHost {
 public:
  DownloadTarget Target() override { return target; }
  void ClearAutoStart() override { target.autoStart = false; }
  // Trace lines go to `traceTo` (the sandbox's recorder) when set.
  void Trace(const DualString& line) override {
    if (traceTo != nullptr) traceTo->Trace(line);
  }
  void SendToPlugin(const DualString& text) override { Add("plugin:", text); }
  void ShowStatus(const DualString& text) override { Add("status:", text); }
  void ShowMessage(const DualString& text) override { Add("message:", text); }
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
  bool FirstInstall() override { return firstInstall; }
  void RunServerChoice() override { Add("choice:", DualString(u"")); }
  void SaveRecentServer() override {}
  void RecordRecentVersion() override {}
  void ClearServerText() override {}
  bool WindowExists(int32_t) override { return parentAlive; }
  void PostQuit() override { Add("quit:", DualString(u"")); }
  int32_t InstanceCount() override { return 1; }
  bool GameClientAttached() override { return attached; }
  void SendToGame(const DualString& text) override { Add("game:", text); }
  void SendStageReport(int32_t type, const DualString& text) override {
    DualString line(type);
    line += text;
    Add("report:", line);
  }
  void SendInstallReport() override {}
  void PrepareStartupWindow() override {}
  void AuthoriseGameClient() override {}
  void ShowGameView(bool, bool) override { Add("gameview:", DualString(u"")); }
  void LaunchClient(const DualString& id, const DualString&) override { Add("launch:", id); }
  void MarkMapLoadingBegun() override {}
  void RefreshMonitor() override {}
  uint32_t TickCount() override { return 0; }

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
  bool parentAlive = true;
  bool attached = false;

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
