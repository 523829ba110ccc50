#include "common/time_record.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "common/file_helpers.h"
#include "common/file_open.h"

namespace hm {
namespace {

std::atomic<TimeOfDay (*)()> timeSource{nullptr};
std::atomic<DualString (*)()> folderSource{nullptr};

// Appends from several threads: the C runtime's append mode seeks to the end
// and then writes, which two threads can interleave and so overwrite each
// other's line. One open-append-close at a time keeps every line whole.
std::mutex appendLock;

// Writes `text` as a text-mode stream would: every LF becomes CR LF.
void WriteText(std::FILE* file, const std::string& text) {
  std::string out;
  out.reserve(text.size() + 2);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  std::fwrite(out.data(), 1, out.size(), file);
}

}  // namespace

void SetTimeRecordFolder(DualString (*folder)()) { folderSource.store(folder); }

DualString TimeRecordPath() {
  DualString (*folder)() = folderSource.load();
  if (folder == nullptr) return DualString();
  DualString path = folder();
  path += u"TimeRecord.txt";
  return path;
}

bool RemoveTimeRecord() {
  DualString path = TimeRecordPath();
  return path.HasText() && RemoveFile(path);
}

std::string TimeRecordLine(DualString message, const TimeOfDay& time) {
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d:%02d", static_cast<int>(time.hour),
                static_cast<int>(time.minute), static_cast<int>(time.second),
                static_cast<int>(time.millisecond));
  message += u" = ";
  message += stamp;
  return message.Narrow();
}

void RecordTime(DualString message) {
  DualString path = TimeRecordPath();
  if (!path.HasText()) return;
  std::lock_guard<std::mutex> guard(appendLock);
  if (!FileExists(path)) {
    if (UniqueFile created = OpenFile(path, "wb")) WriteText(created.get(), "begin \n");
  }
  UniqueFile file = OpenFile(path, "ab");
  if (!file) return;
  TimeOfDay (*source)() = timeSource.load();
  TimeOfDay now = source != nullptr ? source() : LocalTimeOfDay();
  WriteText(file.get(), TimeRecordLine(message, now) + "\n");
}

void SetTimeSourceForTest(TimeOfDay (*source)()) {
  timeSource.store(source);
}

}  // namespace hm
