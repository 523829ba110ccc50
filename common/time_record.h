// The time record: "TimeRecord.txt" in the program's home directory, one line
// per event,
//   message + " = " + "%02d:%02d:%02d:%02d" (hour, minute, second, millisecond
//   of the local time; the millisecond is not padded to three digits)
// in the narrow code page with CR LF line ends. A new file starts with the
// line "begin ". Each call opens, appends one line and closes; a file that
// cannot be opened loses the line silently. Safe from any thread: one
// process-wide lock around each open-append-close keeps lines whole; their
// order is the order of the appends.
// Start-up names the folder (SetTimeRecordFolder) and deletes the file
// (RemoveTimeRecord) before the run's first line; until a folder is named,
// lines are dropped.
#pragma once

#include <cstdint>
#include <string>

#include "common/dual_string.h"

namespace hm {

struct TimeOfDay {
  int32_t hour = 0;
  int32_t minute = 0;
  int32_t second = 0;
  int32_t millisecond = 0;
};

void RecordTime(DualString message);

// The folder of the file, ending in "\", asked for at every line: the home
// directory follows the configuration, which may change while the program
// runs. Set once at start-up, before other threads write lines.
void SetTimeRecordFolder(DualString (*folder)());

// The named folder + "TimeRecord.txt"; no text while no folder is named.
DualString TimeRecordPath();
// Deletes the file; true when it was there and is gone.
bool RemoveTimeRecord();

// One line without its line break, in the narrow code page.
std::string TimeRecordLine(DualString message, const TimeOfDay& time);

// The local time of day, from the system clock.
TimeOfDay LocalTimeOfDay();
// Tests: RecordTime takes its time from `source`; null gives the clock back.
void SetTimeSourceForTest(TimeOfDay (*source)());

}  // namespace hm
