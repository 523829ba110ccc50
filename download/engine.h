// DownloadEngine: the state one download engine shares between the
// scheduler on the user-interface thread, the transfer threads and the
// decompression worker. A program makes one and hands it to the scheduler,
// the transfers, the worker and the prefetch; tests make one per case.
//
// Threading: downloadLock (recursive) guards every write of a task's
// loadstate (SetLoadState; a decode that ends wakes the pass waker there), every count of a failure (CountFailure) and the
// scheduler's reset of errortime and waitpasses, decompressQueue, the
// counters below while they are changed, and the whole of every decode. It
// is held only briefly, except by a decode. The counters are atomics so that
// the user-interface thread may read them without the lock; every
// read-modify-write of them happens under it. taskIndex and localFileList
// belong to the user-interface thread (transfers get their tasks, not the
// tables).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "common/bt_list.h"
#include "common/dual_string.h"
#include "common/release_statement.h"
#include "common/signature_check.h"
#include "download/download_host.h"
#include "download/local_list.h"
#include "download/task_table.h"
#include "download/transfer_budget.h"

namespace hm {

struct FileTask;

// Wakes the program's user-interface thread for a scheduling pass
// (DownloadScheduler::EagerPass) once a scheduled transfer or a decode has
// ended, or a pass asks for the next one. Called from any thread, possibly
// with downloadLock held: it must only note the wish and return (post a
// message, signal a condition); asking again before the pass ran may be
// folded into one pass.
class PassWaker {
 public:
  virtual ~PassWaker() = default;
  virtual void WakeForPass() = 0;
};

class DownloadEngine {
 public:
  // `host` (not owned) receives the engine's texts from any thread.
  // `manifestVerifier` decides whether a downloaded manifest is the
  // operator's (FetchManifest); none: every manifest is refused.
  DownloadEngine(DownloadHost& host, std::shared_ptr<const SignatureVerifier> manifestVerifier);
  // Frees the tasks and the local list: no thread may still use them.
  ~DownloadEngine();
  DownloadEngine(const DownloadEngine&) = delete;
  DownloadEngine& operator=(const DownloadEngine&) = delete;

  DownloadHost& Host() const { return *host_.load(); }
  const SignatureVerifier* ManifestVerifier() const { return manifestVerifier_.get(); }

  // The game whose manifests this engine reads (UTF-8, as the operator's
  // statements name it): a manifest stated for another game is refused.
  // The demo game's until the program sets its own.
  const std::string& GameName() const { return gameName_; }
  void SetGameName(std::string game) { gameName_ = std::move(game); }
  // The record in the player's profile of the highest statement serials
  // accepted, beside the home directory's own (accepted_serials.h); none:
  // the home directory's record alone.
  const DualString& ProfileSerialRecord() const { return profileSerialRecord_; }
  void SetProfileSerialRecord(const DualString& path) { profileSerialRecord_ = path; }
  // From now on the engine's texts go nowhere: for transfer threads that
  // outlive the program whose host they would call (see
  // DownloadScheduler::StopDownloads).
  void Silence() { host_.store(&silent_); }

  // Every task known from the server manifest; owned (FreeTasks).
  TaskTable taskIndex;
  // What is on disk already, loaded by the first GetLocalList.
  LocalFileList localFileList;

  std::recursive_mutex downloadLock;
  // Set when the program closes; transfers and the worker poll it.
  std::atomic<bool> stopFlag{false};
  // FileTask pointers (not owned) waiting for decompression: the scheduler
  // appends, the decompression worker takes from the front, both under
  // downloadLock.
  BTList decompressQueue;
  // Transfers started by the scheduling pass and not yet ended.
  std::atomic<int32_t> scheduledRunning{0};
  // How many transfers may run.
  TransferBudget budget;
  // Files restored by the decompression worker.
  std::atomic<int32_t> decompressedCount{0};

  // Writes the task's loadstate under downloadLock.
  void SetLoadState(FileTask* task, int32_t value);
  // Only with eager passes: who wakes the user-interface thread (none: the
  // timer alone runs the passes). Set before any transfer starts; not owned.
  void SetPassWaker(PassWaker* waker) { passWaker_.store(waker); }
  void WakeForPass() {
    if (PassWaker* waker = passWaker_.load()) waker->WakeForPass();
  }
  // The decompression worker's rest after each file: 10 ms, none with
  // eager passes (a pass waits for each decode: resting would cap the set
  // at a hundred decoded files a second).
  void RestAfterDecode() const;

  // errortime + 1, never above kMaxFailures. The caller holds downloadLock.
  static void CountFailure(FileTask* task);

  // The task of `name` after NormalizePath; null when none.
  FileTask* FindTask(const DualString& name);
  // The task of `name` after NormalizePath, created (start values, filename
  // = the key) and inserted into taskIndex when missing.
  FileTask* FindOrCreateTask(const DualString& name);
  // Deletes every task of taskIndex and clears it.
  void FreeTasks();

 private:
  std::atomic<DownloadHost*> host_;
  std::atomic<PassWaker*> passWaker_{nullptr};
  SilentHost silent_;
  std::shared_ptr<const SignatureVerifier> manifestVerifier_;
  std::string gameName_ = kDemoGameName;
  DualString profileSerialRecord_;
};

}  // namespace hm
