// Decoding of downloaded LZARI files: DecodeFileLocked for any caller, and
// the one long-lived DecompressWorker thread that restores the files the
// scheduler queues in decompressQueue.
//
// Threading: every decode runs under downloadLock (so at most one runs in
// the process); the worker takes the lock to dequeue and, separately, for
// the decode. A queued task belongs to the worker until it sets loadstate 3
// (restored) or 0 (to be downloaded again).
#pragma once

#include "common/dual_string.h"

namespace hm {

struct FileTask;

// Decodes `source` into `destination` under downloadLock; false when the
// decoder fails (unreadable source, short header, write error).
bool DecodeFileLocked(const DualString& destination, const DualString& source);

// Restores one task: its localfilename Z ends in ".zip"; the decoder writes
// P + ".ztemp" (P is Z without ".zip"), which is renamed to P only after a
// successful decode. Then loadstate 3 and decompressedCount + 1. A failed
// decode or rename deletes the download, sets downloadfilesize 0 and
// loadstate 0, so the file is downloaded again from its start; a failed
// decode also counts a failure.
void DecompressTask(FileTask* task);

// Thread procedure: every 10 ms, takes the queued tasks one by one and
// restores them. Returns once it finds stopFlag set.
void DecompressWorker();

}  // namespace hm
