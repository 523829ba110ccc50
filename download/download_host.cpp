#include "download/download_host.h"

#include <atomic>

namespace hm {
namespace {

class SilentHost : public DownloadHost {
 public:
  void SendToPlugin(const DualString&) override {}
  void ShowStatus(const DualString&) override {}
  void ShowMessage(const DualString&) override {}
};

SilentHost silentHost;
std::atomic<DownloadHost*> currentHost{&silentHost};

}  // namespace

DownloadHost& Host() { return *currentHost.load(); }

void SetDownloadHost(DownloadHost* host) { currentHost.store(host != nullptr ? host : &silentHost); }

void RecordingHost::Add(const char16_t* kind, const DualString& text) {
  DualString copy(text);
  std::u16string line(kind);
  line += copy.Wide();
  std::lock_guard<std::mutex> guard(lock_);
  calls_.push_back(std::move(line));
}

void RecordingHost::SendToPlugin(const DualString& text) { Add(u"plugin:", text); }
void RecordingHost::ShowStatus(const DualString& text) { Add(u"status:", text); }
void RecordingHost::ShowMessage(const DualString& text) { Add(u"message:", text); }

std::vector<std::u16string> RecordingHost::Calls() const {
  std::lock_guard<std::mutex> guard(lock_);
  return calls_;
}

void RecordingHost::Reset() {
  std::lock_guard<std::mutex> guard(lock_);
  calls_.clear();
}

}  // namespace hm
