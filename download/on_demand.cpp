// The game client's requests: one file on demand ("cmd_downloadfile:", and
// the prefetch), and the start and end of a map load, whose files make up
// the progress the game is told.
// User-interface thread (DownloadScheduler).
#include <cstdio>

#include "common/file_helpers.h"
#include "common/file_open.h"
#include "download/engine.h"
#include "download/file_address.h"
#include "download/file_task.h"
#include "download/manifest.h"
#include "download/partial_files.h"
#include "download/scheduler.h"

namespace hm {
namespace {

// Whether a requested name contains the task's key anywhere (a full address
// or path that ends in the key matches).
bool NameHoldsKey(const DualString& name, FileTask* task) {
  if (task == nullptr || task->filename.length == 0) return false;
  DualString key(task->filename);
  return name.Find(key.Wide()) > 0;
}

}  // namespace

bool DownloadScheduler::IsPending(const DualString& name) {
  for (activeTasks_.Rewind(); !activeTasks_.AtEnd(); activeTasks_.Advance()) {
    if (NameHoldsKey(name, activeTasks_.Current())) return true;
  }
  return false;
}

bool DownloadScheduler::RequestDownload(const DualString& requested) {
  DualString name(requested);
  name.NormalizePath();
  if (IsPending(name)) return false;
  FileTask* match = nullptr;
  TaskTable& tasks = engine_.taskIndex;
  for (tasks.Rewind(); !tasks.AtEnd(); tasks.Advance()) {
    if (NameHoldsKey(name, tasks.Current())) {
      match = tasks.Current();
      break;
    }
  }
  const DualString& home = source_.home;
  if (match != nullptr) {
    FileTask* task = match;
    task->serverfilename = FileAddress(task->isres ? source_.resourceAddress : source_.cdnAddress,
                                       task->DownloadName(), task->npc);
    task->localfilename = home;
    task->localfilename += task->filename;
    DualString checkPath(task->localfilename);
    if (task->npc != 0) {
      task->localfilename += u".zip";
      if (task->npc == 2) checkPath = task->localfilename;
    }
    if (FileExists(checkPath)) return false;
    AdoptPartialFile(*task);
    task->bover = 0;
    engine_.SetLoadState(task, kLoadWaiting);
    task->bprocing = 0;
    activeTasks_.Insert(task->filename.Narrow(), task);
    if (mapLoading_) AddToProgress(task);
    return true;
  }
  // Unknown to the manifest: tell the game with a marker file, but only for
  // a name that stays inside the home directory.
  DualString relative(name);
  const char* rest = relative.MidNarrow(source_.cdnAddress.length, relative.length);
  DualString restText(rest != nullptr ? rest : "");
  if (!IsSafeRelativeKey(restText)) {
    DualString message(u"unsafe request ");
    message += requested;
    engine_.Host().Trace(message);
    return true;
  }
  DualString marker(home);
  marker += restText;
  marker += u".temp";
  EnsureParentDirectory(marker);
  if (UniqueFile file = OpenFile(marker, "w")) std::fputs("n", file.get());
  return true;
}

void DownloadScheduler::BeginMapLoading() {
  mapLoading_ = true;
  progressTasks_.Clear();
  counters_.downloadedBytes = 0;
  counters_.totalBytes = 0;
  engine_.Host().Trace(u"开始加载地图");
}

void DownloadScheduler::EndMapLoading() {
  engine_.Host().Trace(u"地图加载完毕");
  mapLoading_ = false;
}

}  // namespace hm
