#include "download/scheduler.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "download/engine.h"
#include "download/file_task.h"
#include "download/manifest.h"

namespace hm {
namespace {

// StopDownloads waits at most this long for transfer threads; each one ends
// within one block or 50 ms of its wait for the server once the stop flag
// is set.
constexpr auto kStopWait = std::chrono::seconds(60);

// A task that left the decompression queue and is not restored yet: the
// worker still uses it. The lock waits for a decode under way.
bool WorkerHoldsTask(DownloadEngine& engine) {
  std::lock_guard<std::recursive_mutex> guard(engine.downloadLock);
  TaskTable& tasks = engine.taskIndex;
  for (tasks.Rewind(); !tasks.AtEnd(); tasks.Advance()) {
    FileTask* task = tasks.Current();
    if (task == nullptr || task->loadstate.load() != kLoadDecompressing) continue;
    bool queued = false;
    for (int32_t i = 0; i < engine.decompressQueue.count && !queued; ++i) {
      queued = engine.decompressQueue.get(i) == task;
    }
    if (!queued) return true;
  }
  return false;
}

}  // namespace

DownloadScheduler::DownloadScheduler(DownloadEngine& engine, SchedulerHost& host, SchedulerEvents& events,
                                     const DualString& home)
    : engine_(engine), host_(host), events_(events) {
  source_.home = home;
}

DownloadScheduler::~DownloadScheduler() = default;

void DownloadScheduler::RefreshTarget() {
  target_ = host_.Target();
  source_.cdnAddress = target_.cdnAddress;
  source_.resourceAddress = target_.resourceAddress;
  source_.clientVersion = target_.clientVersion;
}

void DownloadScheduler::SetThreadNumber(const DualString& threadnum) {
  int32_t threadNumber = DualString(threadnum).ToInt();
  if (threadNumber < 1) threadNumber = 40;
  std::lock_guard<std::recursive_mutex> guard(engine_.downloadLock);
  engine_.budget.Reset(static_cast<float>(threadNumber));
}

void DownloadScheduler::StartDownload() {
  if (downloadStarted_) return;
  downloadStarted_ = true;
  RefreshTarget();
  DownloadHost& texts = engine_.Host();
  texts.ShowStatus(u"开始下载");
  if (target_.accountId.length == 0) {
    downloadStarted_ = false;
    host_.RunServerChoice();
    return;
  }
  if (target_.clientVersion.length == 0) {
    texts.ShowStatus(u"获取版本信息");
    host_.SaveRecentServer();
    if (target_.serverAddress.length > 0) host_.ClearServerText();
    host_.Repaint();
    host_.SetTimer(kTimerVersionPoll, 500);
    return;
  }
  texts.ShowStatus(u"服务器校验");
  if (target_.serverAddress.length == 0) host_.RunServerChoice();
  host_.SaveRecentServer();
  RefreshTarget();  // the server choice may have changed it
  PrepareDownload();
}

void DownloadScheduler::StartAfterHandOver() {
  downloadStarted_ = true;
  host_.SetTimer(kTimerVersionPoll, 500);
}

void DownloadScheduler::OnTimer(int32_t id) {
  switch (id) {
    case kTimerTick:
      DownloadTick();
      break;
    case kTimerVersionPoll:
      host_.KillTimer(kTimerVersionPoll);
      downloadStarted_ = false;
      StartDownload();
      break;
    case kTimerRetryNotice:
      host_.KillTimer(kTimerRetryNotice);
      engine_.Host().ShowStatus(u"60秒钟后重连");
      host_.SetTimer(kTimerRetry, 60000);
      downloadStarted_ = false;
      host_.Repaint();
      break;
    case kTimerRetry:
      host_.KillTimer(kTimerRetry);
      StartDownload();
      break;
    default:
      break;
  }
}

void DownloadScheduler::PrepareDownload() {
  DownloadHost& texts = engine_.Host();
  events_.DownloadPreparing();
  texts.Trace(u"游戏开始下载");
  texts.ShowStatus(u"打开文件列表");
  // The local list is read meanwhile: generation needs both.
  engine_.localFileList.LoadAhead(source_.home, texts);
  if (!FetchManifest(engine_, source_) && !FetchManifest(engine_, source_)) {
    host_.SetTimer(kTimerRetryNotice, 3000);
    return;
  }
  host_.PumpOneMessage();
  GenerateTasks();
  if (!FirstSetFits()) return;
  if (counters_.firstTotal > 0) {
    texts.ShowStatus(u"下载中");
    texts.Trace(u"游戏在下载中");
    // The set is queued: with eager passes, admit and start it now.
    if (eagerPasses_) engine_.WakeForPass();
  } else {
    FirstDownloadFinished();
  }
}

bool DownloadScheduler::FirstSetFits() {
  int64_t needed = 0;
  for (progressTasks_.Rewind(); !progressTasks_.AtEnd(); progressTasks_.Advance()) {
    if (FileTask* task = progressTasks_.Current()) {
      needed += std::max<int64_t>(0, int64_t{task->filesize} - task->downloadfilesize.load());
    }
  }
  uint64_t available = 0;
  // A drive that cannot tell is not refused: the transfers' own errors say more.
  if (needed == 0 || !host_.FreeSpace(source_.home, &available) || static_cast<uint64_t>(needed) <= available) {
    return true;
  }
  const int64_t mib = 1 << 20;
  DualString status(u"磁盘空间不足，无法下载：需要");
  status += std::to_string((needed + mib - 1) / mib).c_str();
  status += u"MB，可用";
  status += std::to_string(available / mib).c_str();
  status += u"MB";
  engine_.Host().ShowStatus(status);
  DualString line(u"first-download set refused: needs ");
  line += std::to_string(needed).c_str();
  line += u" bytes, ";
  line += std::to_string(available).c_str();
  line += u" free";
  engine_.Host().Trace(line);
  // Nothing was started; the set stays refused (the download counts as
  // started, so neither a start request nor the auto-start retries it).
  activeTasks_.Clear();
  progressTasks_.Clear();
  counters_.firstTotal = counters_.toDecompress = 0;
  counters_.totalBytes = 0;
  return false;
}

void DownloadScheduler::DownloadTick() {
  // The tick runs before and between downloads too: it reads the program's
  // values as they are now.
  const DownloadTarget now = host_.Target();
  SchedulingPass(true);
  // Progress from the tasks themselves, so partial files count.
  SchedulerCounters& c = counters_;
  c.downloadedBytes = 0;
  for (progressTasks_.Rewind(); !progressTasks_.AtEnd(); progressTasks_.Advance()) {
    if (FileTask* task = progressTasks_.Current()) c.downloadedBytes += task->downloadfilesize.load();
  }
  engine_.budget.Clamp();
  prefetch_.Feed(*this, engine_, host_);
  const float fraction =
      c.totalBytes > 0 ? static_cast<float>(c.downloadedBytes) / static_cast<float>(c.totalBytes) : 0.0f;
  if (mapLoading_ && fraction > 0.0f && fraction < 1.0f) {
    events_.MapLoadingProgress(fraction, c.downloadedBytes, c.totalBytes);
  }
  AdmitQueuedTasks();
  events_.TickDone();
  // The first-download set, while the program watches it.
  if (c.firstTotal > 0 && host_.WatchFirstDownload()) {
    if (FirstSetDone()) {
      downloadStarted_ = false;
      FirstDownloadFinished();
      return;
    }
    events_.FirstDownloadProgress(fraction);
    return;
  }
  // Auto-start requested on the command line.
  if (now.autoStart) {
    host_.ClearAutoStart();
    StartDownload();
  }
}

bool DownloadScheduler::AdmitQueuedTasks() {
  bool admitted = false;
  for (activeTasks_.Rewind(); !activeTasks_.AtEnd(); activeTasks_.Advance()) {
    FileTask* task = activeTasks_.Current();
    if (task == nullptr || task->bprocing) continue;
    task->bprocing = 1;
    engine_.SetLoadState(task, kLoadWaiting);
    task->bover = 1;
    admitted = true;
  }
  return admitted;
}

bool DownloadScheduler::FirstSetDone() const {
  return counters_.doneCount == counters_.firstTotal &&
         engine_.decompressedCount.load() == counters_.toDecompress;
}

void DownloadScheduler::EagerPass() {
  if (!eagerPasses_ || counters_.firstTotal <= 0 || !host_.WatchFirstDownload()) return;
  SchedulingPass(false);
  // Tasks admitted now start in the next pass, which need not wait either.
  if (AdmitQueuedTasks()) engine_.WakeForPass();
  if (FirstSetDone()) {
    downloadStarted_ = false;
    FirstDownloadFinished();
  }
}

void DownloadScheduler::SaveLocalList() {
  if (!listUnsaved_) return;
  engine_.localFileList.Save(source_.home, engine_.Host());
  listUnsaved_ = false;
}

void DownloadScheduler::FirstDownloadFinished() {
  SaveLocalList();
  events_.FirstDownloadDone(startReported_);
  DownloadHost& texts = engine_.Host();
  texts.ShowStatus(u"清除下载列表");
  texts.Trace(u"清除下载列表");
  activeTasks_.Clear();
  {
    std::lock_guard<std::recursive_mutex> guard(engine_.downloadLock);
    engine_.budget.Reset(1.0f);
    engine_.decompressedCount = 0;
  }
  SchedulerCounters& c = counters_;
  c.firstTotal = c.doneCount = c.toDecompress = 0;
  c.downloadedBytes = c.totalBytes = 0;
  texts.Trace(u"开始闲时下载");
  prefetch_.Build(engine_, source_.home);
  events_.IdleDownloadsBegun();
}

bool DownloadScheduler::StopDownloads() {
  host_.KillTimer(kTimerTick);
  engine_.stopFlag = true;
  // Every transfer notices the flag within one block or 50 ms.
  auto deadline = std::chrono::steady_clock::now() + kStopWait;
  std::vector<FileTask*> stillRunning;
  TaskTable& tasks = engine_.taskIndex;
  for (;;) {
    stillRunning.clear();
    for (tasks.Rewind(); !tasks.AtEnd(); tasks.Advance()) {
      FileTask* task = tasks.Current();
      if (task != nullptr && task->binthread) stillRunning.push_back(task);
    }
    bool workerBusy = WorkerHoldsTask(engine_);
    if ((stillRunning.empty() && !workerBusy) || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  activeTasks_.Clear();
  progressTasks_.Clear();
  SaveLocalList();
  engine_.localFileList.Free();
  if (stillRunning.empty()) {
    engine_.FreeTasks();
    return true;
  }
  // Never free a task a thread still uses: the table lets go of them all,
  // as the process is closing anyway.
  engine_.Host().Trace(u"transfers still running at stop; their tasks are kept");
  tasks.Clear();
  return false;
}

}  // namespace hm
