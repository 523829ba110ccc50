// One-line descriptions of download tasks, and the task-table dumps of the
// download monitor ("log_flist.txt", "download_filelist.txt").
// User-interface thread; reads task fields that transfers may be updating
// (a stale value only shows an older state).
#pragma once

#include "common/dual_string.h"

namespace hm {

struct FileTask;
class TaskTable;

// "inx=..;bprocing:..;filename = ..;...;binthread = .." with the labels
// exactly as operators know them from earlier dumps.
DualString DescribeTask(const FileTask& task);

// Writes DescribeTask of every task of `table`, in table order, one per line
// (text mode), to `path`, truncating it. False when the file cannot be opened.
bool SaveTaskDump(const DualString& path, TaskTable& table);

}  // namespace hm
