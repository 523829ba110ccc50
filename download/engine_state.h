// State shared by the transfer threads, the decompression worker and the
// scheduler on the user-interface thread.
//
// downloadLock (recursive) guards: every write of a task's loadstate
// (SetLoadState), every count of a failure (CountFailure) and the scheduler's
// reset of errortime and waitpasses, decompressQueue, the counters below
// while they are changed, and the whole of every decode (DecodeFileLocked).
// It is held only briefly, except by a decode. The counters are atomics so
// that the user-interface thread may read them without the lock; every
// read-modify-write of them happens under the lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "common/bt_list.h"

namespace hm {

struct FileTask;

extern std::recursive_mutex downloadLock;

// Set when the main dialog closes; transfers and the worker poll it.
extern std::atomic<bool> stopFlag;

// FileTask pointers (not owned) waiting for decompression: the scheduler
// appends, DecompressWorker takes from the front, both under downloadLock.
extern BTList decompressQueue;

// The scheduler's counters that transfers and the worker update.
// Transfers started by the scheduling pass and not yet ended.
extern std::atomic<int32_t> scheduledRunning;
// How many transfers may run: each scheduled transfer multiplies it by 1.1
// when it ends with its task downloaded or complete, by 0.9 otherwise.
extern std::atomic<float> budgetFactor;
// Files restored by the decompression worker.
extern std::atomic<int32_t> decompressedCount;

// Writes the task's loadstate under downloadLock.
void SetLoadState(FileTask* task, int32_t value);
// errortime + 1, never above kMaxFailures. The caller holds downloadLock.
void CountFailure(FileTask* task);

}  // namespace hm
