/*
 * Implements the download monitor dialog, FileLog. Refresh empties and rebuilds its two list boxes
 * from the active task table, sorting each task by whether it has a transfer thread, then writes
 * the four counter lines that DescribeCounters formats. The buttons save the index or the progress
 * table to a text file in the home directory, and toggle the paused flag that Paused() reports.
 * ShowDetails reads back the task pointer that Refresh stored as list item data.
 */
#include "haulmark/windows/download_monitor_win.h"

#include <cstdio>
#include <string>

#include "common/time_record.h"
#include "download/file_task.h"
#include "download/scheduler.h"
#include "download/task_dump.h"
#include "download/task_table.h"

namespace hm {
namespace {

// Identifiers of the controls in dialog template 171; kClose has IDOK's value, 1.
enum ControlId {
  kClose = 1,
  kRunningList = 1000,
  kProgressLine = 1001,
  kElapsedLine = 1002,
  kDecompressLine = 1003,
  kListedLine = 1004,
  kPauseButton = 1005,
  kSaveIndexButton = 1006,
  kOtherList = 1009,
  kSaveProgressButton = 1017,
};

std::u16string Decimal(int64_t value) {
  std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

// Two decimals, with a zero whole shown as 0.00 instead of dividing by zero; 1 of 3 gives "33.33".
std::u16string Percent(int64_t part, int64_t whole) {
  char text[32];
  snprintf(text, sizeof text, "%.2f", whole == 0 ? 0.0 : static_cast<double>(part) / whole * 100.0);
  std::string s(text);
  return std::u16string(s.begin(), s.end());
}


// Deletes the first item until the count reaches zero.
void Empty(HWND list) {
  while (::SendMessageW(list, LB_GETCOUNT, 0, 0) > 0) ::SendMessageW(list, LB_DELETESTRING, 0, 0);
}

}  // namespace

MonitorLines DescribeCounters(const SchedulerCounters& c, int32_t decompressedCount, uint32_t elapsedMs) {
  // Byte counts are shown in whole megabytes by integer division: 5,000,000 bytes shows as 4M.
  // Elapsed time is shown in whole seconds, so 2500 ms shows as 2.
  constexpr int64_t kMegabyte = 1048576;
  std::u16string progress = u"下载：" + Percent(c.doneCount, c.firstTotal) + u"%" + u"下载文件大小：" +
                            Decimal(c.downloadedBytes / kMegabyte) + u"M" + u"已下载：" +
                            Decimal(c.totalBytes / kMegabyte) + u"M" + u" 共需要下载文件:" + Decimal(c.firstTotal) +
                            u"个" + u"已下载" + Decimal(c.doneCount) + u"个";
  std::u16string elapsed = u"下载时间:" + Decimal(elapsedMs / 1000);
  std::u16string decompression = u"解压比例:" + Percent(decompressedCount, c.toDecompress) + u"%" + u"已解压" +
                                 Decimal(decompressedCount) + u"个，总共需解压" + Decimal(c.toDecompress) + u"个";
  std::u16string listed = u"添加到列表" + Decimal(c.queuedCount) + u"all=" + Decimal(c.toDecompress);
  MonitorLines lines;
  lines.progress = progress.c_str();
  lines.elapsed = elapsed.c_str();
  lines.decompression = decompression.c_str();
  lines.listed = listed.c_str();
  return lines;
}

bool FileLog::OnInitDialog() {
  // The flag is reset each time the window is created.
  paused_ = false;
  return true;
}

bool FileLog::OnMessage(UINT message, WPARAM wParam, LPARAM, LRESULT* result) {
  if (message != WM_COMMAND) return false;
  *result = 0;
  switch (LOWORD(wParam)) {
    case kClose:
    case IDCANCEL:
      // Closing only hides: the main window keeps the one monitor.
      ::ShowWindow(Window(), SW_HIDE);
      return true;
    case kPauseButton:
      paused_ = !paused_;
      return true;
    case kSaveIndexButton:
      Save(true);
      return true;
    case kSaveProgressButton:
      Save(false);
      return true;
    case kRunningList:
      // Only a selection change opens the details; other list notifications are consumed.
      if (HIWORD(wParam) == LBN_SELCHANGE) ShowDetails();
      return true;
    default:
      return false;
  }
}

void FileLog::Save(bool wholeIndex) {
  // home ends in a backslash, so the file name is simply appended.
  DualString path(source_.home);
  path += wholeIndex ? u"log_flist.txt" : u"download_filelist.txt";
  TaskTable* table = wholeIndex ? source_.taskIndex : source_.progressTasks;
  // A table that is absent writes nothing.
  if (table == nullptr) return;
  // A failed save is only recorded in the time log.
  if (!SaveTaskDump(path, *table)) {
    DualString line(u"monitor save failed: ");
    line += path;
    RecordTime(line);
  }
}

void FileLog::ShowDetails() {
  HWND list = ::GetDlgItem(Window(), kRunningList);
  LRESULT selected = ::SendMessageW(list, LB_GETCURSEL, 0, 0);
  if (selected == LB_ERR) return;
  // The item data is the FileTask pointer Refresh stored; items in the other list have none.
  auto* task = reinterpret_cast<FileTask*>(::SendMessageW(list, LB_GETITEMDATA, static_cast<WPARAM>(selected), 0));
  if (task == nullptr || reinterpret_cast<LRESULT>(task) == LB_ERR) return;
  DualString text = DescribeTask(*task);
  ::MessageBoxW(Window(), reinterpret_cast<const wchar_t*>(text.Wide()), L"", MB_OK);
}

void FileLog::Refresh() {
  HWND window = Window();
  // Before the window exists there is nothing to fill.
  if (window == nullptr) return;
  HWND running = ::GetDlgItem(window, kRunningList);
  HWND other = ::GetDlgItem(window, kOtherList);
  Empty(running);
  Empty(other);
  if (TaskTable* active = source_.activeTasks) {
    for (active->Rewind(); !active->AtEnd(); active->Advance()) {
      FileTask* task = active->Current();
      // Null entries are logged and skipped.
      if (task == nullptr) {
        RecordTime(DualString(u"空指针"));
        continue;
      }
      DualString name(task->filename.HasText() ? task->filename : DualString(u""));
      const wchar_t* text = reinterpret_cast<const wchar_t*>(name.Wide());
      // Tasks with a nonzero binthread go to the running list with their pointer as item data, so
      // only they can show details.
      if (task->binthread.load() != 0) {
        LRESULT at = ::SendMessageW(running, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        // A negative index is LB_ERR or LB_ERRSPACE; no data is set then.
        if (at >= 0) ::SendMessageW(running, LB_SETITEMDATA, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(task));
      } else {
        ::SendMessageW(other, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
      }
    }
  }
  // Without counters the lists are still refreshed but the four lines keep their old text.
  if (source_.counters == nullptr) return;
  uint32_t start = source_.downloadStartTick ? source_.downloadStartTick() : 0;
  // Unsigned subtraction stays right across the tick count's wrap: start 0xFFFFFF00 and now 0x100
  // give 0x200 ms.
  uint32_t elapsed = start == 0 ? 0 : ::GetTickCount() - start;
  int32_t decompressed = source_.decompressedCount ? source_.decompressedCount() : 0;
  MonitorLines lines = DescribeCounters(*source_.counters, decompressed, elapsed);
  ::SetDlgItemTextW(window, kProgressLine, reinterpret_cast<const wchar_t*>(lines.progress.Wide()));
  ::SetDlgItemTextW(window, kElapsedLine, reinterpret_cast<const wchar_t*>(lines.elapsed.Wide()));
  ::SetDlgItemTextW(window, kDecompressLine, reinterpret_cast<const wchar_t*>(lines.decompression.Wide()));
  ::SetDlgItemTextW(window, kListedLine, reinterpret_cast<const wchar_t*>(lines.listed.Wide()));
}

}  // namespace hm
