/*
 * Reads and writes small text files of the version number and the last usage-report date.
 * LastLineOf reads byte by byte with a per-line limit and keeps the last complete line, with a
 * trailing CR removed. RunUsageReports uses the date file to send an install report once, and a
 * daily report whenever the stored date differs from today.
 */
#include "plugin/core/version_files.h"

#include <cstdio>
#include <string>

#include "common/codepage.h"
#include "common/file_helpers.h"
#include "common/file_open.h"

namespace hm {
namespace {

// Longest accepted line, in bytes, for version files and for the date file.
constexpr size_t kMaxVersionLine = 999;
constexpr size_t kMaxDateLine = 79;

// Reads lines as std::getline into a fixed buffer would: a line longer than
// `limit` ends the reading. Returns false when no line was read.
bool LastLineOf(const DualString& path, size_t limit, std::string* last) {
  UniqueFile file = OpenFile(path, "rb");
  if (!file) return false;
  bool any = false;
  std::string line;
  for (;;) {
    int c = std::fgetc(file.get());
    if (c == EOF) {
      if (!line.empty()) {
        *last = line;
        any = true;
      }
      break;
    }
    // A blank line also counts, so "a\n\n" gives an empty last line, while "12\n" gives "12"
    // because the empty text after the final newline is not a line.
    if (c == '\n') {
      *last = line;
      any = true;
      line.clear();
      continue;
    }
    line += static_cast<char>(c);
    // An over-long line stops the reading and is dropped; last keeps the line before it, and when
    // no line came before, the result is false.
    if (line.size() > limit) {
      break;
    }
  }
  file.reset();
  // The CR is removed only from the line returned, so "12\r\n" gives "12".
  if (any && !last->empty() && last->back() == '\r') last->pop_back();
  return any;
}

bool WriteText(const DualString& path, const char* text) {
  UniqueFile file = OpenFile(path, "wb");
  if (!file) return false;
  std::fputs(text, file.get());
  return CloseFile(file);
}

}  // namespace

bool WriteVersionFile(const DualString& path, int32_t version) {
  UniqueFile file = OpenFile(path, "wb");
  std::string text = std::to_string(version);
  // Writes the decimal digits with no newline; true only when the open, the full write and the
  // close all succeed.
  return file && std::fwrite(text.data(), 1, text.size(), file.get()) == text.size() && CloseFile(file);
}

DualString ReadLastLine(const DualString& path) {
  std::string last;
  if (!LastLineOf(path, kMaxVersionLine, &last)) return DualString();
  // The bytes are widened as ANSI text, not UTF-8.
  return DualString(WidenAnsi(last.data(), last.size()).c_str());
}

int32_t VersionInFile(const DualString& path) {
  DualString line = ReadLastLine(path);
  return line.ToInt();
}

void RunUsageReports(const DualString& path, const DualString& today, const ReportPorts& ports,
                     const std::function<void(int port)>& send) {
  DualString date = today;
  // On the first run the install report is sent and "null" is written, which can never equal a
  // date, so the check further down also sends a daily report in the same call.
  if (!FileExists(path)) {
    send(ports.installPort);
    WriteText(path, "null");
  }
  // Reached when the file still does not exist after the write above; the date is written and the
  // daily report sent without reading the file.
  if (!FileExists(path)) {
    WriteText(path, date.Narrow());
    send(ports.dailyPort);
    return;
  }
  std::string last;
  // A failed read leaves last empty, which differs from any non-empty date, so the date is written
  // again and the daily report sent.
  LastLineOf(path, kMaxDateLine, &last);
  if (last != date.Narrow()) {
    WriteText(path, date.Narrow());
    send(ports.dailyPort);
  }
}

}  // namespace hm
