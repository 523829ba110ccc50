// One scheduling pass over the active tasks: running transfers are counted,
// waiting tasks start within the budget, downloaded files go to the
// decompression queue, placed files are counted, listed and let go.
// User-interface thread (DownloadScheduler); transfer threads change their
// tasks under the engine's lock.
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "common/file_helpers.h"
#include "download/engine.h"
#include "download/file_address.h"
#include "download/file_task.h"
#include "download/partial_files.h"
#include "download/scheduler.h"
#include "download/transfer.h"

namespace hm {
namespace {

constexpr int32_t kPauseAfterFailures = 20;  // passes

}  // namespace

void DownloadScheduler::StartTransfer(FileTask* task) {
  // Addresses are worked out here, on this thread, from the values of the
  // download under way; the transfer thread only reads its task.
  if (!task->isres) task->serverfilename = CdnFileAddress(source_, task->idx);
  // The file's folder is made here, when its transfer starts: generation
  // and admission make none, so only the folders of files fetched are made,
  // a few at a time. Before the identity of a partial file is written there.
  EnsureParentDirectory(task->LocalFileName());
  RecordPartialIdentity(*task);
  task->bover = 0;
  task->bmul = 1;
  // Marked before the thread exists, so StopDownloads never misses it.
  task->binthread = 1;
  {
    std::lock_guard<std::recursive_mutex> guard(engine_.downloadLock);
    ++engine_.scheduledRunning;
  }
  try {
    DownloadEngine* engine = &engine_;
    std::thread([engine, task] { RunTransfer(*engine, task); }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the task waits for a later pass.
    std::lock_guard<std::recursive_mutex> guard(engine_.downloadLock);
    --engine_.scheduledRunning;
    task->binthread = 0;
    task->bover = 1;
  }
}

void DownloadScheduler::SchedulingPass(bool timerPass) {
  // Running transfers, and the one-time start of the download.
  int32_t& runningCount = counters_.runningCount;
  runningCount = 0;
  bool first = true;
  for (activeTasks_.Rewind(); !activeTasks_.AtEnd(); activeTasks_.Advance()) {
    FileTask* task = activeTasks_.Current();
    if (first && startReportState_ == 1) {
      startReportState_ = 100;
      startReported_ = true;
      events_.DownloadStarted();
    }
    first = false;
    if (task != nullptr && task->bprocing && task->binthread) ++runningCount;
  }
  // How many more transfers this pass may start.
  int32_t budget;
  {
    std::lock_guard<std::recursive_mutex> guard(engine_.downloadLock);
    int32_t n = engine_.budget.Slots();
    engine_.budget.Clamp();
    budget = n - runningCount;
  }
  // Each task by its state. The walk collects; changes follow it.
  std::vector<FileTask*> tasks;
  for (activeTasks_.Rewind(); !activeTasks_.AtEnd(); activeTasks_.Advance()) tasks.push_back(activeTasks_.Current());
  std::vector<FileTask*> finished;
  bool listChanged = false;
  for (FileTask* task : tasks) {
    if (task == nullptr) {
      engine_.Host().Trace(u"空指针");
      continue;
    }
    if (!task->bprocing || task->binthread) continue;
    switch (task->loadstate.load()) {
      case kLoadWaiting:
        if (budget <= 0 || !task->bover) break;
        if (task->errortime >= kMaxFailures) {
          std::lock_guard<std::recursive_mutex> guard(engine_.downloadLock);
          task->errortime = 0;
          task->waitpasses = kPauseAfterFailures;
        } else if (task->waitpasses > 0) {
          // The pause is counted in ticks, whatever else runs a pass.
          if (timerPass) --task->waitpasses;
        } else {
          StartTransfer(task);
          --budget;
        }
        break;
      case kLoadDownloaded:
        engine_.SetLoadState(task, kLoadDecompressing);
        if (task->npc == 1) {
          {
            std::lock_guard<std::recursive_mutex> guard(engine_.downloadLock);
            engine_.decompressQueue.push(task);
          }
          ++counters_.queuedCount;
        } else {
          engine_.SetLoadState(task, kLoadComplete);
        }
        break;
      case kLoadDecompressing:
        ++runningCount;
        break;
      case kLoadComplete:
        if (task->LocalFileName().Find(u"unity default resources") > 0) engine_.Host().Trace(u"udr 被移除了");
        engine_.SetLoadState(task, kLoadCounted);
        ForgetPartialIdentity(*task);
        ++counters_.doneCount;
        if (!task->sizeaccepted) {
          engine_.localFileList.UpdateEntry(task->filectime, task->npc, task->filename, task->md5);
          listChanged = true;
        }
        events_.FilePlaced(task->filename);
        finished.push_back(task);
        break;
      case kLoadCounted:
        finished.push_back(task);
        break;
      default:
        engine_.Host().ShowStatus(u"错误状态");
        break;
    }
  }
  // The list is rewritten once per tick that completed files, not once per
  // file: the same content at the end of the pass, without writing the whole
  // list again for every file of a large batch. Eager passes leave it to the
  // next tick (or the end of the set, or the stop).
  if (listChanged) listUnsaved_ = true;
  if (timerPass) SaveLocalList();
  // Counted tasks leave the active table.
  for (FileTask* task : finished) activeTasks_.Remove(task->filename.Narrow());
}

}  // namespace hm
