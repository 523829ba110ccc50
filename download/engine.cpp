/*
 * Implements the engine's task table and its load-state writes. FindTask and FindOrCreateTask both
 * key taskIndex by the normalised name. SetLoadState takes downloadLock and wakes a scheduling
 * pass when a task leaves the decompressing state.
 */
#include "download/engine.h"

#include <chrono>
#include <thread>

#include "download/file_task.h"

namespace hm {
namespace {

// Normalises the string in place and returns its key; a null result is turned into "" so the table
// calls always get a pointer.
const char* Key(DualString& normalised) {
  const char* key = normalised.NormalizePath();
  return key != nullptr ? key : "";
}

}  // namespace

DownloadEngine::DownloadEngine(DownloadHost& host, std::shared_ptr<const SignatureVerifier> manifestVerifier)
    : host_(&host), manifestVerifier_(std::move(manifestVerifier)) {}

DownloadEngine::~DownloadEngine() {
  FreeTasks();
  localFileList.Free();
}

void DownloadEngine::SetLoadState(FileTask* task, int32_t value) {
  std::lock_guard<std::recursive_mutex> guard(downloadLock);
  // The old state is read under the lock, so the leave-decompressing test sees the value this
  // write replaces.
  const int32_t before = task->loadstate.load();
  task->loadstate = value;
  // Only a decode's end leaves this state: its file is ready to be counted
  // (or to be fetched again).
  if (before == kLoadDecompressing && value != kLoadDecompressing) WakeForPass();
}

void DownloadEngine::RestAfterDecode() const {
  // With no waker the timer drives the passes, so the worker pauses 10 ms; with a waker it goes on
  // at once.
  if (passWaker_.load() == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void DownloadEngine::CountFailure(FileTask* task) {
  if (task->errortime < kMaxFailures) task->errortime = task->errortime + 1;
}

FileTask* DownloadEngine::FindTask(const DualString& name) {
  DualString key(name);
  return taskIndex.Find(Key(key));
}

FileTask* DownloadEngine::FindOrCreateTask(const DualString& name) {
  DualString normalised(name);
  // The key points into the storage of normalised, so normalised must stay alive until the Insert
  // below.
  const char* key = Key(normalised);
  if (FileTask* task = taskIndex.Find(key)) return task;
  FileTask* task = new FileTask;
  task->filename = normalised;
  taskIndex.Insert(key, task);
  return task;
}

void DownloadEngine::FreeTasks() {
  // Each task is deleted during the walk; Clear afterwards drops the pointers that now dangle.
  for (taskIndex.Rewind(); !taskIndex.AtEnd(); taskIndex.Advance()) delete taskIndex.Current();
  taskIndex.Clear();
}

}  // namespace hm
