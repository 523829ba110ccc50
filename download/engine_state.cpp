/*
 * Defines the shared download state declared in engine_state.h and its two helpers. Unlike
 * DownloadEngine::SetLoadState, this SetLoadState wakes no pass.
 */
#include "download/engine_state.h"

#include "download/file_task.h"

namespace hm {

std::recursive_mutex downloadLock;
std::atomic<bool> stopFlag{false};
BTList decompressQueue;
std::atomic<int32_t> scheduledRunning{0};
std::atomic<float> budgetFactor{1.0f};
std::atomic<int32_t> decompressedCount{0};

void SetLoadState(FileTask* task, int32_t value) {
  std::lock_guard<std::recursive_mutex> guard(downloadLock);
  task->loadstate = value;
}

void CountFailure(FileTask* task) {
  // A count already at kMaxFailures stays there.
  if (task->errortime < kMaxFailures) task->errortime = task->errortime + 1;
}

}  // namespace hm
