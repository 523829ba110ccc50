/*
 * Turns a file task's fields into one line of text and writes such lines, one per task of a table,
 * into a text file. DescribeTask builds the line; SaveTaskDump walks the table and writes each
 * line it gets.
 */
#include "download/task_dump.h"

#include <cstdio>

#include "common/file_open.h"
#include "download/file_task.h"
#include "download/task_table.h"

namespace hm {

// Each atomic field is loaded on its own, so fields changed meanwhile by another thread may come
// from different moments.
DualString DescribeTask(const FileTask& task) {
  DualString line(u"inx=");
  line += task.inx;
  line += u";bprocing:";
  line += static_cast<int32_t>(task.bprocing.load());
  line += u";filename = ";
  line += task.filename;
  line += u";errortime=";
  line += static_cast<int32_t>(task.errortime.load());
  line += u";localfilename = ";
  line += task.LocalFileName();
  line += u";serverfilename = ";
  line += task.ServerFileName();
  line += u";downloadname = ";
  line += task.DownloadName();
  line += u";loadstate = ";
  line += task.loadstate.load();
  line += u";bmul = ";
  line += static_cast<int32_t>(task.bmul.load());
  line += u";bover = ";
  line += static_cast<int32_t>(task.bover.load());
  line += u";error = ";
  line += task.error;
  line += u";filectime = ";
  line.AppendHex(static_cast<uint32_t>(task.filectime));
  line += u";downloadfilesize = ";
  line += task.downloadfilesize.load();
  line += u";npc = ";
  line += task.npc;
  line += u";binthread";
  line += u" = ";
  line += static_cast<int32_t>(task.binthread.load());
  return line;
}

// Returns false when the file cannot be opened, otherwise the result of CloseFile; it moves the
// table's own cursor, so the table is taken non-const.
bool SaveTaskDump(const DualString& path, TaskTable& table) {
  UniqueFile file = OpenFile(path, "w");
  if (!file) return false;
  for (table.Rewind(); !table.AtEnd(); table.Advance()) {
    const FileTask* task = table.Current();
    // Null entries are skipped, so they leave no line.
    if (task == nullptr) continue;
    DualString line = DescribeTask(*task);
    std::fputs(line.Narrow(), file.get());
    std::fputs("\n", file.get());
  }
  return CloseFile(file);
}

}  // namespace hm
