// Version numbers and dates kept in small text files of the install directory.
#pragma once

#include <functional>

#include "common/dual_string.h"

namespace hm {

// The last line of a text file (lines end at "\n"; a line of 1000 characters
// or more ends the reading, and the line before it counts), widened from the
// ANSI code page. No text when the file cannot be opened or holds no line.
DualString ReadLastLine(const DualString& path);

// The integer part of the number in the file's last line; 0 when missing.
int32_t VersionInFile(const DualString& path);

// Writes `version` as the file's one line (decimal, no line break); false
// when the file could not be written.
bool WriteVersionFile(const DualString& path, int32_t version);

// What the first-run and daily reports do on one call.
struct ReportPorts {
  int installPort = 8098;
  int dailyPort = 8199;
};

// The first-run and daily reports kept in the date file `path` ("f.txt"):
// a missing file sends the install report and writes "null"; then, when the
// file is still missing or its last line differs from `today` ("%Y/%m/%d"),
// the date is written and the daily report sent. `send` gets the port.
void RunUsageReports(const DualString& path, const DualString& today, const ReportPorts& ports,
                     const std::function<void(int port)>& send);

}  // namespace hm
