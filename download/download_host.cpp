/*
 * Implements RecordingHost. The three window calls go through Add, which prefixes the kind and
 * stores the UTF-16 text in calls_, while Trace lines go to traces_. One mutex guards both lists,
 * and each reader returns a copy taken under it, so Traced searches a snapshot rather than the
 * live list.
 */
#include "download/download_host.h"

#include <atomic>

namespace hm {
// The text is converted to UTF-16 before the lock is taken, so the lock covers only the push.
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

void RecordingHost::Trace(const DualString& line) {
  DualString copy(line);
  std::lock_guard<std::mutex> guard(lock_);
  // Keeps exactly `length` units of the wide text.
  traces_.emplace_back(copy.Wide(), copy.length);
}

std::vector<std::u16string> RecordingHost::Traces() const {
  std::lock_guard<std::mutex> guard(lock_);
  return traces_;
}

bool RecordingHost::Traced(const std::u16string& part) const {
  for (const std::u16string& line : Traces()) {
    if (line.find(part) != std::u16string::npos) return true;
  }
  return false;
}

std::vector<std::u16string> RecordingHost::Calls() const {
  std::lock_guard<std::mutex> guard(lock_);
  return calls_;
}

void RecordingHost::Reset() {
  std::lock_guard<std::mutex> guard(lock_);
  calls_.clear();
  traces_.clear();
}

}  // namespace hm
