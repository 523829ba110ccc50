// Resuming partial downloads across runs of the program.
//
// A transfer resumes its ".tmp" file only when the task's downloadfilesize
// says how much is in it, and a new run starts every task at 0. To pick up a
// ".tmp" file left by an earlier run (a crash, a kill, a power cut), the file
// must be known to belong to the same manifest entry: a resumed file whose
// first part came from an older version of the file would be corrupt with
// the right size. So every scheduled start writes L + ".tmp.id" naming the
// entry (size, ctime, MD5, idx); a later run resumes the ".tmp" file only
// when that identity matches, and otherwise lets the transfer start over.
// User-interface thread only (the scheduler).
#pragma once

#include "common/dual_string.h"

namespace hm {

struct FileTask;

// Before a transfer starts: records the identity of the task's ".tmp" file.
void RecordPartialIdentity(FileTask& task);
// When a task joins the download: downloadfilesize = the size of an
// earlier run's ".tmp" file when its identity matches the task; a ".tmp"
// file of another entry is deleted.
void AdoptPartialFile(FileTask& task);
// Once the file is in place: the identity file goes.
void ForgetPartialIdentity(FileTask& task);

}  // namespace hm
