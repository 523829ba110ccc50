// What the download engine asks of the program around it: texts for the
// plug-in window, the status line, and a message box. The program plugs in
// its main window; tests plug in a RecordingHost.
//
// Threading: transfer threads and the decompression worker call SendToPlugin
// and ShowMessage; an implementation must accept calls from any thread.
// SetDownloadHost is called before any transfer starts and not while they run.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "common/dual_string.h"

namespace hm {

class DownloadHost {
 public:
  virtual ~DownloadHost() = default;
  // A text message to the plug-in window ("pERROR=...").
  virtual void SendToPlugin(const DualString& text) = 0;
  // The one-line status text of the main window.
  virtual void ShowStatus(const DualString& text) = 0;
  // A message box for conditions that should never happen.
  virtual void ShowMessage(const DualString& text) = 0;
};

// The host the engine talks to; a silent one until SetDownloadHost.
DownloadHost& Host();
// Installs `host` (not owned); null restores the silent host.
void SetDownloadHost(DownloadHost* host);

// Keeps every call, in order, as "plugin:", "status:" or "message:" followed
// by the UTF-16 text. Thread-safe.
class RecordingHost : public DownloadHost {
 public:
  void SendToPlugin(const DualString& text) override;
  void ShowStatus(const DualString& text) override;
  void ShowMessage(const DualString& text) override;

  std::vector<std::u16string> Calls() const;
  void Reset();

 private:
  void Add(const char16_t* kind, const DualString& text);

  mutable std::mutex lock_;
  std::vector<std::u16string> calls_;
};

}  // namespace hm
