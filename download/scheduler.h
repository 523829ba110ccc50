// The download scheduler: fetches the manifest, builds the first-download set,
// and from then on its one-second tick admits tasks, starts transfer threads
// within a budget that grows with success and shrinks with failure, moves
// downloaded files through decompression, records completed files in the
// local list, reports progress, notices the end of the first download, and
// serves the game client's on-demand requests and the idle-time prefetch.
//
// Threading: every member function runs on the user-interface thread (the
// thread that calls DownloadTick and OnTimer). Transfer threads (RunTransfer)
// and the decompression worker change their tasks and the shared counters in
// transfer.h under downloadLock; the tables and the counters below are only
// touched here, on the user-interface thread.
#pragma once

#include <cstdint>

#include "common/dual_string.h"
#include "download/download_source.h"
#include "download/prefetch.h"
#include "download/scheduler_host.h"
#include "download/task_table.h"

namespace hm {

struct FileTask;

class DownloadScheduler {
 public:
  // Downloads into `home` (the install directory as given, ending in "");
  // the account and the server come from the host's Target() whenever a
  // download starts. The host is not owned.
  DownloadScheduler(SchedulerHost& host, const DualString& home);
  ~DownloadScheduler();
  DownloadScheduler(const DownloadScheduler&) = delete;
  DownloadScheduler& operator=(const DownloadScheduler&) = delete;

  // The budget's start value from the configuration's "threadnum" (40 when
  // it is below 1), cached in threadNumber; the main dialog's initialisation.
  void SetThreadNumber(const DualString& threadnum);
  // Begins or retries the whole download.
  void StartDownload();
  // A timer of SchedulerTimer fired.
  void OnTimer(int32_t id);
  // Timer 1, every second.
  void DownloadTick();
  // Queues one file on demand ("cmd_downloadfile:", prefetch); false when it
  // is already pending or already on disk.
  bool RequestDownload(const DualString& name);
  // "cmd_resetdownload:" and "cmd_downloadover:".
  void BeginMapLoading();
  void EndMapLoading();
  // Stops every transfer and frees the tasks; when the main dialog closes.
  void StopDownloads();
  // Builds the first-download set from taskIndex and the local list (part of
  // StartDownload; public for the benchmark).
  void GenerateTasks();

  const DualString& Home() const { return source_.home; }
  // The servers and version of the download under way (set when it starts).
  const DownloadSource& Source() const { return source_; }

  // Tables: the tasks being worked, and those that make up the progress.
  TaskTable activeTasks;
  TaskTable progressTasks;

  // Counters (see the monitor).
  int32_t firstTotal = 0;
  int32_t doneCount = 0;
  int32_t toDecompress = 0;
  int32_t queuedCount = 0;  // handed to the decompression queue; never reset
  int64_t downloadedBytes = 0;
  int64_t totalBytes = 0;
  int32_t runningCount = 0;
  int32_t startReportState = 0;  // 0 none, 1 a first set was queued, 100 reported
  bool startReported = false;

  // Main dialog fields the scheduler reads and writes.
  bool downloadStarted = false;
  bool mapLoading = false;
  bool parentWatchArmed = false;   // ShowFlag was "1" at start
  bool characterCreated = false;   // the game reported a character creation
  bool mapLoadingMarked = false;   // the once-only mark of the first map load
  uint32_t startTime = 0;          // tick count when the download was prepared
  int32_t threadNumber = -1;       // "threadnum", cached by the main dialog

  // The idle-time prefetch (fed by the tick).
  Prefetch prefetch;

 private:
  void PrepareDownload();
  void SchedulingPass();
  void FirstDownloadFinished();
  void AddToProgress(FileTask* task);
  bool IsPending(const DualString& normalizedName);
  void StartTransfer(FileTask* task);
  bool FirstDownloadMember(const FileTask& task, bool onDemand) const;

  // Takes the account and server from the host.
  void RefreshTarget();

  SchedulerHost& host_;
  DownloadTarget target_;
  DownloadSource source_;
};

}  // namespace hm
