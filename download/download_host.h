// What the download engine asks of the program around it: texts for the
// plug-in window, the status line, a message box, and the diagnostic trace.
// The program plugs in its program object (the trace goes to its time
// record); tests plug in a RecordingHost.
//
// Threading: transfer threads and the decompression worker call every one
// of these; an implementation must accept calls from any thread (and hand
// what a window shows to the window's own thread).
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
  // One line of the diagnostic trace.
  virtual void Trace(const DualString& line) = 0;
};

// A host that drops everything.
class SilentHost : public DownloadHost {
 public:
  void SendToPlugin(const DualString&) override {}
  void ShowStatus(const DualString&) override {}
  void ShowMessage(const DualString&) override {}
  void Trace(const DualString&) override {}
};

// Keeps every call, in order, as "plugin:", "status:" or "message:" followed
// by the UTF-16 text; trace lines are kept apart, in order. Thread-safe.
class RecordingHost : public DownloadHost {
 public:
  void SendToPlugin(const DualString& text) override;
  void ShowStatus(const DualString& text) override;
  void ShowMessage(const DualString& text) override;
  void Trace(const DualString& line) override;

  std::vector<std::u16string> Calls() const;
  std::vector<std::u16string> Traces() const;
  // Whether a trace line contains `part`.
  bool Traced(const std::u16string& part) const;
  void Reset();

 private:
  void Add(const char16_t* kind, const DualString& text);

  mutable std::mutex lock_;
  std::vector<std::u16string> calls_;
  std::vector<std::u16string> traces_;
};

}  // namespace hm
