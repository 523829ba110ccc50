// The download monitor: a hidden diagnostic dialog that lists the tasks
// being worked (those with a running transfer apart), shows the scheduler's
// counters and saves the task tables to text files in the home directory.
// It reads the engine's tables and counters and changes nothing in them.
//
// Threading: the user-interface thread, the only one that changes the
// tables it walks; task fields that transfers update are read without a
// lock (a stale value only shows an older state).
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>

#include "common/dual_string.h"
#include "haulmark/windows/dialog_base_win.h"

namespace hm {

class TaskTable;
struct SchedulerCounters;

// Where the monitor reads from.
struct MonitorSource {
  TaskTable* taskIndex = nullptr;      // every task of the server manifest
  TaskTable* activeTasks = nullptr;    // the tasks being worked
  TaskTable* progressTasks = nullptr;  // the tasks that make up the progress
  const SchedulerCounters* counters = nullptr;
  std::function<int32_t()> decompressedCount;
  // The tick count when the download started (0: not yet).
  std::function<uint32_t()> downloadStartTick;
  DualString home;                     // ends in "\"
};

// The four counter lines (download progress, elapsed time, decompression,
// list counters) as the monitor shows them.
struct MonitorLines {
  DualString progress, elapsed, decompression, listed;
};
MonitorLines DescribeCounters(const SchedulerCounters& counters, int32_t decompressedCount, uint32_t elapsedMs);

class FileLog : public DialogBase {
 public:
  static constexpr int kTemplate = 171;
  explicit FileLog(const MonitorSource& source) : DialogBase(kTemplate), source_(source) {}

  void Refresh();
  bool Paused() const { return paused_; }

 protected:
  bool OnInitDialog() override;
  bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

 private:
  void Save(bool wholeIndex);
  void ShowDetails();

  const MonitorSource& source_;
  bool paused_ = false;
};

}  // namespace hm
