// The download scheduler: fetches the manifest, builds the first-download set,
// and from then on its one-second tick admits tasks, starts transfer threads
// within the engine's budget, moves downloaded files through decompression,
// records completed files in the local list, reports progress, notices the
// end of the first download, and serves the game client's on-demand requests
// and the idle-time prefetch. What follows from its events is the program's
// (scheduler_host.h).
//
// The work is split by concern: scheduler.cpp (starting a download, the
// timers, the tick), task_generation.cpp (the first-download set),
// scheduling_pass.cpp (one pass over the active tasks), on_demand.cpp (the
// game's requests and map loading).
//
// Threading: every member function runs on the user-interface thread (the
// thread that calls DownloadTick and OnTimer). Transfer threads and the
// decompression worker change their tasks and the engine's counters under
// the engine's downloadLock; the tables and the counters below are only
// touched here, on the user-interface thread.
#pragma once

#include <cstdint>

#include "common/dual_string.h"
#include "download/download_source.h"
#include "download/prefetch.h"
#include "download/scheduler_host.h"
#include "download/task_table.h"

namespace hm {

class DownloadEngine;
struct FileTask;

// The scheduler's counters, for progress lines and the download monitor.
struct SchedulerCounters {
  int32_t firstTotal = 0;        // files of the first-download set
  int32_t doneCount = 0;         // of them, placed and counted
  int32_t toDecompress = 0;      // of them, to be decoded
  int32_t queuedCount = 0;       // handed to the decompression queue; never reset
  int64_t downloadedBytes = 0;   // of the tasks that make up the progress
  int64_t totalBytes = 0;
  int32_t runningCount = 0;      // transfers and decodes under way at the last pass
};

class DownloadScheduler {
 public:
  // Downloads into `home` (the install directory as given, ending in "\");
  // the account and the server come from the host's Target() whenever a
  // download starts. Nothing is owned.
  DownloadScheduler(DownloadEngine& engine, SchedulerHost& host, SchedulerEvents& events, const DualString& home);
  ~DownloadScheduler();
  DownloadScheduler(const DownloadScheduler&) = delete;
  DownloadScheduler& operator=(const DownloadScheduler&) = delete;

  // The budget's start value from the configuration's "threadnum" (40 when
  // it is below 1).
  void SetThreadNumber(const DualString& threadnum);
  // Begins or retries the whole download; nothing while one is started.
  void StartDownload();
  // A server was handed over: StartDownload again in 500 ms, as the version
  // poll does.
  void StartAfterHandOver();
  // A timer of SchedulerTimer fired.
  void OnTimer(int32_t id);
  // Timer 1, every second.
  void DownloadTick();
  // Eager passes (the configuration's "eagerpasses", off by default): while
  // the first-download set runs, a scheduling pass also runs as soon as a
  // transfer or a decode ends, within the same budget and slots, instead of
  // waiting for the next tick. The program wakes for them through the
  // engine's PassWaker and then calls EagerPass; the tick keeps its other
  // duties (progress, prefetch, the pause after failures, which counts
  // ticks only, and the local list's save, which eager passes leave to the
  // next tick or the end of the set).
  void SetEagerPasses(bool on) { eagerPasses_ = on; }
  bool EagerPasses() const { return eagerPasses_; }
  // One eager pass; nothing when eager passes are off or no first-download
  // set is watched.
  void EagerPass();
  // Queues one file on demand ("cmd_downloadfile:", prefetch); false when it
  // is already pending or already on disk.
  bool RequestDownload(const DualString& name);
  // "cmd_resetdownload:" and "cmd_downloadover:".
  void BeginMapLoading();
  void EndMapLoading();
  void SetMapLoading(bool loading) { mapLoading_ = loading; }
  bool MapLoading() const { return mapLoading_; }
  // Stops every transfer and frees the tasks; when the program closes.
  // False when a transfer or a decode still ran after the wait: their tasks
  // are let go unfreed, and the engine must outlive them (the process is
  // closing).
  bool StopDownloads();
  // Builds the first-download set from the engine's tasks and the local
  // list (part of StartDownload; public for the benchmark).
  void GenerateTasks();

  bool DownloadStarted() const { return downloadStarted_; }
  void SetDownloadStarted(bool started) { downloadStarted_ = started; }
  const DualString& Home() const { return source_.home; }
  // The servers and version of the download under way (set when it starts).
  const DownloadSource& Source() const { return source_; }
  const SchedulerCounters& Counters() const { return counters_; }
  // The tasks being worked, and those that make up the progress.
  TaskTable& ActiveTasks() { return activeTasks_; }
  TaskTable& ProgressTasks() { return progressTasks_; }
  // The idle-time prefetch list.
  Prefetch& IdlePrefetch() { return prefetch_; }

 private:
  void PrepareDownload();
  // Whether the bytes the first-download set still needs fit on the home
  // directory's drive; when not, the set is dropped before any transfer,
  // with a status text and a trace line. Stored sizes: decoded files need
  // more, so this is the least the set needs.
  bool FirstSetFits();
  // `timerPass`: run by the tick (counts the pause after failures and saves
  // the local list) rather than as an eager pass.
  void SchedulingPass(bool timerPass);
  // Admits the tasks queued since the last pass (their folders are made
  // when their transfers start, StartTransfer);
  // whether there were any.
  bool AdmitQueuedTasks();
  // Every file of the first-download set is placed and decoded.
  bool FirstSetDone() const;
  // Writes the local list if passes changed it since it was last written.
  void SaveLocalList();
  void FirstDownloadFinished();
  void AddToProgress(FileTask* task);
  bool IsPending(const DualString& normalizedName);
  void StartTransfer(FileTask* task);
  bool FirstDownloadMember(const FileTask& task, bool onDemand) const;
  // Takes the account and server from the host.
  void RefreshTarget();

  DownloadEngine& engine_;
  SchedulerHost& host_;
  SchedulerEvents& events_;
  DownloadTarget target_;
  DownloadSource source_;

  // The tasks being worked, and those that make up the progress.
  TaskTable activeTasks_;
  TaskTable progressTasks_;
  SchedulerCounters counters_;
  int32_t startReportState_ = 0;  // 0 none, 1 a first set was queued, 100 told
  bool startReported_ = false;
  bool downloadStarted_ = false;
  bool mapLoading_ = false;
  bool eagerPasses_ = false;
  bool listUnsaved_ = false;  // completed files not yet in the saved local list
  // The idle-time prefetch (fed by the tick).
  Prefetch prefetch_;
};

}  // namespace hm
