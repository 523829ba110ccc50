#include "download/scheduler.h"

#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/file_helpers.h"
#include "common/file_open.h"
#include "download/character_files.h"
#include "download/decompress.h"
#include "download/engine_state.h"
#include "download/file_task.h"
#include "download/folder_index.h"
#include "download/key_index.h"
#include "download/local_list.h"
#include "download/manifest.h"
#include "download/partial_files.h"
#include "download/transfer.h"
#include "download/url_text.h"

namespace hm {
namespace {

constexpr const char16_t* kFirstScene = u"data/GameResources/FirstScene/FirstScene.tresource";
constexpr int32_t kPauseAfterFailures = 20;  // passes
constexpr int32_t kMaxTransfers = 30;
// StopDownloads waits at most this long for transfer threads; each one ends
// within one block or one receive time-out once stopFlag is set.
constexpr auto kStopWait = std::chrono::seconds(60);

DualString Decimal(int64_t value) {
  return DualString(std::to_string(value).c_str());
}

// A task that left the decompression queue and is not restored yet: the
// worker still uses it. The lock waits for a decode under way.
bool WorkerHoldsTask() {
  std::lock_guard<std::recursive_mutex> guard(downloadLock);
  for (taskIndex.Rewind(); !taskIndex.AtEnd(); taskIndex.Advance()) {
    FileTask* task = taskIndex.Current();
    if (task == nullptr || task->loadstate.load() != kLoadDecompressing) continue;
    bool queued = false;
    for (int32_t i = 0; i < decompressQueue.count && !queued; ++i) {
      queued = decompressQueue.get(i) == task;
    }
    if (!queued) return true;
  }
  return false;
}

// Whether a requested name contains the task's key anywhere (a full address
// or path that ends in the key matches).
bool NameHoldsKey(const DualString& name, FileTask* task) {
  if (task == nullptr || task->filename.length == 0) return false;
  DualString key(task->filename);
  return name.Find(key.Wide()) > 0;
}

// budgetFactor kept within 1.0 to 30.0.
void ClampBudget() {
  std::lock_guard<std::recursive_mutex> guard(downloadLock);
  if (budgetFactor.load() < 1.0f) budgetFactor = 1.0f;
  if (budgetFactor.load() > 30.0f) budgetFactor = 30.0f;
}

// EnsureParentDirectory, once per folder during one walk of the tasks: a
// game's files share a few hundred folders, and each check is a system call.
class EnsuredFolders {
 public:
  // EnsureParentDirectory(path), unless this walk made sure of its folder;
  // whether the folder is there.
  bool Ensure(const DualString& path) {
    std::u16string_view text = path.View();
    size_t separator = text.find_last_of(u"\\/");
    if (separator == std::u16string_view::npos) return false;
    std::u16string_view folder = text.substr(0, separator);
    if (ensured_.Contains(folder)) return true;
    if (!EnsureParentDirectory(path)) return false;
    ensured_.Insert(owned_.emplace_back(folder));
    return true;
  }
  // The same for home + key, the path made only for a folder not met yet.
  void EnsureUnder(const DualString& home, const DualString& key) {
    std::u16string_view text = key.View();
    size_t separator = text.find_last_of(u"\\/");
    if (separator != std::u16string_view::npos && keyFolders_.Contains(text.substr(0, separator))) return;
    DualString path(home);
    path += key;
    if (Ensure(path) && separator != std::u16string_view::npos) keyFolders_.Insert(text.substr(0, separator));
  }

 private:
  std::deque<std::u16string> owned_;
  ViewSet<char16_t> ensured_;
  ViewSet<char16_t> keyFolders_;  // views of keys, which outlast the walk
};

// Where the task's file stays once placed: decoded files under their key,
// the others (kept compressed too) under their local file name.
DualString PlacedPath(const FileTask& task, const DualString& home) {
  if (task.npc != 1) return task.LocalFileName();
  DualString path(home);
  path += task.filename;
  return path;
}

// Whether each task's placed file exists, and whether a partial download of
// it (".tmp" beside its local file) may, for the tasks of `tasks` in walk
// order: one listing per folder instead of file-system calls per file.
class PlacedFiles {
 public:
  PlacedFiles(TaskTable& tasks, const DualString& home) {
    // Tasks by folder (relative to home), for those whose files follow
    // from their keys: home + key, ".zip" after it when kept compressed.
    // Any other task is left to FileExists.
    std::unordered_map<std::u16string_view, std::vector<uint32_t>> byFolder;
    for (tasks.Rewind(); !tasks.AtEnd(); tasks.Advance()) {
      FileTask* task = tasks.Current();
      if (task != nullptr && !task->localfilename.HasText() && task->places != nullptr &&
          task->places->home == home) {
        std::u16string_view key = task->filename.View();
        size_t separator = key.find_last_of(u"\\/");
        std::u16string_view folder = separator == std::u16string_view::npos ? key.substr(0, 0)
                                                                            : key.substr(0, separator);
        byFolder[folder].push_back(static_cast<uint32_t>(order_.size()));
      }
      order_.push_back(task);
    }
    answers_.assign(order_.size(), FolderIndex::kAsk);
    partials_.assign(order_.size(), FolderIndex::kAsk);
    std::u16string name;
    for (const auto& folder : byFolder) {
      DualString path(home);
      path += std::u16string(folder.first).c_str();
      if (path.length > 0 && (path.View().back() == u'\\' || path.View().back() == u'/')) {
        path = DualString(std::u16string(path.View().substr(0, path.View().size() - 1)).c_str());
      }
      FolderIndex index(path);
      const size_t leafAt = folder.first.empty() ? 0 : folder.first.size() + 1;
      for (uint32_t i : folder.second) {
        const FileTask& task = *order_[i];
        std::u16string_view leaf = task.filename.View().substr(leafAt);
        name.assign(leaf);
        if (task.npc == 2) name += u".zip";
        answers_[i] = index.Has(name);
        name.assign(leaf);
        if (task.npc != 0) name += u".zip";
        name += u".tmp";
        partials_[i] = index.Has(name);
      }
    }
  }

  // Whether the task at `position` may have a partial download to adopt:
  // false only when its folder's listing shows none.
  bool MayHavePartial(size_t position) const {
    return position >= partials_.size() || partials_[position] != FolderIndex::kMissing;
  }

  // FileExists of the placed file of the task at `position` of the walk;
  // `placed()` gives its path, asked for only when the file system must be.
  template <typename PlacedPathOf>
  bool Exists(size_t position, PlacedPathOf placed) const {
    FolderIndex::Answer answer = position < answers_.size() ? answers_[position] : FolderIndex::kAsk;
    if (answer == FolderIndex::kAsk || (!removed_.empty() && removed_.count(std::u16string(placed().View())) != 0)) {
      return FileExists(placed());
    }
    return answer == FolderIndex::kPresent;
  }
  // The tasks of the table in its walk order, as they were taken.
  const std::vector<FileTask*>& Walk() const { return order_; }

  // The walk deleted this file: asked again if another task names it too.
  void Removed(const DualString& placed) { removed_.emplace(placed.View()); }

 private:
  std::vector<FileTask*> order_;
  std::vector<FolderIndex::Answer> answers_;
  std::vector<FolderIndex::Answer> partials_;
  std::unordered_set<std::u16string> removed_;
};

}  // namespace

DownloadScheduler::DownloadScheduler(SchedulerHost& host, const DualString& home) : host_(host) {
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
  threadNumber = DualString(threadnum).ToInt();
  if (threadNumber < 1) threadNumber = 40;
  std::lock_guard<std::recursive_mutex> guard(downloadLock);
  budgetFactor = static_cast<float>(threadNumber);
}

void DownloadScheduler::StartDownload() {
  if (downloadStarted) return;
  downloadStarted = true;
  RefreshTarget();
  host_.ShowStatus(u"开始下载");
  if (target_.accountId.length == 0) {
    downloadStarted = false;
    host_.RunServerChoice();
    return;
  }
  if (target_.clientVersion.length == 0) {
    host_.ShowStatus(u"获取版本信息");
    host_.SaveRecentServer();
    if (target_.serverAddress.length > 0) host_.ClearServerText();
    host_.Repaint();
    host_.SetTimer(kTimerVersionPoll, 500);
    return;
  }
  host_.ShowStatus(u"服务器校验");
  if (target_.serverAddress.length == 0) host_.RunServerChoice();
  host_.SaveRecentServer();
  RefreshTarget();  // the server choice may have changed it
  PrepareDownload();
}

void DownloadScheduler::OnTimer(int32_t id) {
  switch (id) {
    case kTimerTick:
      DownloadTick();
      break;
    case kTimerVersionPoll:
      host_.KillTimer(kTimerVersionPoll);
      downloadStarted = false;
      StartDownload();
      break;
    case kTimerRetryNotice:
      host_.KillTimer(kTimerRetryNotice);
      host_.ShowStatus(u"60秒钟后重连");
      host_.SetTimer(kTimerRetry, 60000);
      downloadStarted = false;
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
  startTime = host_.TickCount();
  host_.SendInstallReport();
  host_.Trace(u"游戏开始下载");
  host_.ShowStatus(u"打开文件列表");
  if (!FetchManifest(source_) && !FetchManifest(source_)) {
    host_.SetTimer(kTimerRetryNotice, 3000);
    return;
  }
  host_.PumpOneMessage();
  GenerateTasks();
  if (firstTotal > 0) {
    host_.ShowStatus(u"下载中");
    host_.Trace(u"游戏在下载中");
  } else {
    FirstDownloadFinished();
  }
}

bool DownloadScheduler::FirstDownloadMember(const FileTask& task, bool onDemand) const {
  if (task.needfirstdownload == u"1" || !onDemand) return true;
  if (task.downloadname.HasText()) {
    return task.downloadname == kFirstScene || IsFirstCharacterResource(task.downloadname, target_.characterSlot);
  }
  // A name rebuilt from its key can only be one of these when its key is
  // theirs: most are never rebuilt here.
  static const std::u16string firstSceneKey = [] {
    DualString key(kFirstScene);
    key.NormalizePath();
    return std::u16string(key.View());
  }();
  std::u16string_view key = task.filename.View();
  if (key != firstSceneKey && !MayBeCharacterResourceKey(key)) return false;
  const DualString name = task.DownloadName();
  return name == kFirstScene || IsFirstCharacterResource(name, target_.characterSlot);
}

void DownloadScheduler::GenerateTasks() {
  bool onDemand = host_.ServerInfo(u"gameresource_isdownload").ToInt() != 0;
  {
    std::lock_guard<std::recursive_mutex> guard(downloadLock);
    budgetFactor = 1.0f;
    scheduledRunning = 0;
    decompressedCount = 0;
  }
  firstTotal = doneCount = toDecompress = 0;
  downloadedBytes = totalBytes = 0;
  host_.ShowStatus(u"生成下载任务");
  host_.Trace(u"生成下载任务");

  const DualString& home = source_.home;
  GetLocalList(home);
  EnsuredFolders ensuredFolders;
  // Looked up before the walk, which changes no placed file but the stale
  // copy it deletes (each task's own).
  PlacedFiles placedFiles(taskIndex, home);
  // taskIndex in its walk order, as taken above: only other tables change
  // during this walk.
  const std::vector<FileTask*>& walk = placedFiles.Walk();
  for (size_t position = 0; position < walk.size(); ++position) {
    FileTask* task = walk[position];
    if (task == nullptr) continue;
    // Listed as current and on disk: nothing to do. A listed file that is
    // gone (deleted, or lost with its folder) is downloaded again.
    DualString placed;  // made when needed
    auto placedPath = [&]() -> const DualString& {
      if (!placed.HasText()) placed = PlacedPath(*task, home);
      return placed;
    };
    const bool listed = !NeedsDownload(task->filename, task->filectime, task);
    const bool present = placedFiles.Exists(position, placedPath);
    if (listed && present) {
      SetLoadState(task, kLoadCounted);
      task->bover = 1;
      continue;
    }
    ensuredFolders.EnsureUnder(home, task->filename);
    if (!FirstDownloadMember(*task, onDemand)) {
      // Stale copies go, so that the game asks for the file when it needs it.
      if (present) {
        if (RemoveFile(placedPath())) {
          placedFiles.Removed(placed);
        } else {
          host_.ShowStatus(u"删除文件失败，请检查文件是否只读属性");
        }
      }
      SetLoadState(task, kLoadCounted);
      task->bover = 1;
      continue;
    }
    if (startReportState == 0) startReportState = 1;
    activeTasks.Insert(task->filename.Narrow(), task);
    if (placedFiles.MayHavePartial(position)) AdoptPartialFile(*task);
    AddToProgress(task);
    SetLoadState(task, kLoadWaiting);
    task->bover = 1;
    ++firstTotal;
    if (task->npc == 1) ++toDecompress;
  }
}

void DownloadScheduler::AddToProgress(FileTask* task) {
  const char* key = task->filename.Narrow();
  if (progressTasks.Find(key) != nullptr) {
    DualString message(u"arealdy add ");
    message += task->filename;
    host_.Trace(message);
    return;
  }
  progressTasks.Insert(key, task);
  totalBytes += task->filesize;
}

void DownloadScheduler::DownloadTick() {
  // The tick runs before and between downloads too: it reads the program's
  // values as they are now.
  const DownloadTarget now = host_.Target();
  // 1. The page that started us in the background went away: quit.
  if (parentWatchArmed && now.parentWindow.length > 0 &&
      !host_.WindowExists(DualString(now.parentWindow).ToInt())) {
    host_.PostQuit();
    return;
  }
  // 2.
  SchedulingPass();
  // 3. Progress from the tasks themselves, so partial files count.
  downloadedBytes = 0;
  for (progressTasks.Rewind(); !progressTasks.AtEnd(); progressTasks.Advance()) {
    if (FileTask* task = progressTasks.Current()) downloadedBytes += task->downloadfilesize.load();
  }
  ClampBudget();
  // 4.
  prefetch.Feed(*this, host_);
  // 5. Map-loading progress to the game.
  float fraction = totalBytes > 0 ? static_cast<float>(downloadedBytes) / static_cast<float>(totalBytes) : 0.0f;
  if (mapLoading && host_.GameClientAttached() && fraction > 0.0f && fraction < 1.0f) {
    DualString text(u"p,");
    text += fraction;
    text += u":";
    text += Decimal(downloadedBytes);
    text += u":";
    text += Decimal(totalBytes);
    host_.SendToGame(text);
  }
  // 6. Admission of new tasks.
  EnsuredFolders ensuredFolders;
  for (activeTasks.Rewind(); !activeTasks.AtEnd(); activeTasks.Advance()) {
    FileTask* task = activeTasks.Current();
    if (task == nullptr || task->bprocing) continue;
    task->bprocing = 1;
    SetLoadState(task, kLoadWaiting);
    task->bover = 1;
    ensuredFolders.Ensure(task->LocalFileName());
  }
  // 7.
  host_.RefreshMonitor();
  // 8. First-download progress, while one game instance exists.
  if (firstTotal > 0 && host_.InstanceCount() == 1) {
    if (doneCount == firstTotal && decompressedCount.load() == toDecompress) {
      downloadStarted = false;
      FirstDownloadFinished();
      return;
    }
    DualString text(u"Percent=");
    text += fraction;
    host_.SendToPlugin(text);
    return;
  }
  // 9. Auto-start requested on the command line.
  if (now.autoStart) {
    host_.ClearAutoStart();
    StartDownload();
  }
}

void DownloadScheduler::StartTransfer(FileTask* task) {
  // Addresses are worked out here, on this thread, from the values of the
  // download under way; the transfer thread only reads its task.
  if (!task->isres) task->serverfilename = CdnFileAddress(source_, task->idx);
  RecordPartialIdentity(*task);
  task->bover = 0;
  task->bmul = 1;
  // Marked before the thread exists, so StopDownloads never misses it.
  task->binthread = 1;
  {
    std::lock_guard<std::recursive_mutex> guard(downloadLock);
    ++scheduledRunning;
  }
  try {
    std::thread([task] { RunTransfer(task); }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the task waits for a later pass.
    std::lock_guard<std::recursive_mutex> guard(downloadLock);
    --scheduledRunning;
    task->binthread = 0;
    task->bover = 1;
  }
}

void DownloadScheduler::SchedulingPass() {
  // 1. Running transfers, and the one-time "DownloadStart".
  runningCount = 0;
  bool first = true;
  for (activeTasks.Rewind(); !activeTasks.AtEnd(); activeTasks.Advance()) {
    FileTask* task = activeTasks.Current();
    if (first && startReportState == 1) {
      host_.SendToPlugin(u"DownloadStart");
      if (host_.FirstInstall() || characterCreated) host_.SendStageReport(5, u"DownloadStart");
      startReportState = 100;
      startReported = true;
    }
    first = false;
    if (task != nullptr && task->bprocing && task->binthread) ++runningCount;
  }
  // 2. The budget.
  int32_t budget;
  {
    std::lock_guard<std::recursive_mutex> guard(downloadLock);
    int32_t n = static_cast<int32_t>(budgetFactor.load());
    if (n < 2) n = 2;
    if (n > kMaxTransfers) n = kMaxTransfers;
    ClampBudget();
    budget = n - runningCount;
  }
  // 3. Each task by its state. The walk collects; changes follow it.
  std::vector<FileTask*> tasks;
  for (activeTasks.Rewind(); !activeTasks.AtEnd(); activeTasks.Advance()) tasks.push_back(activeTasks.Current());
  std::vector<FileTask*> finished;
  bool listChanged = false;
  for (FileTask* task : tasks) {
    if (task == nullptr) {
      host_.Trace(u"空指针");
      continue;
    }
    if (!task->bprocing || task->binthread) continue;
    switch (task->loadstate.load()) {
      case kLoadWaiting:
        if (budget <= 0 || !task->bover) break;
        if (task->errortime >= kMaxFailures) {
          std::lock_guard<std::recursive_mutex> guard(downloadLock);
          task->errortime = 0;
          task->waitpasses = kPauseAfterFailures;
        } else if (task->waitpasses > 0) {
          --task->waitpasses;
        } else {
          StartTransfer(task);
          --budget;
        }
        break;
      case kLoadDownloaded:
        SetLoadState(task, kLoadDecompressing);
        if (task->npc == 1) {
          {
            std::lock_guard<std::recursive_mutex> guard(downloadLock);
            decompressQueue.push(task);
          }
          ++queuedCount;
        } else {
          SetLoadState(task, kLoadComplete);
        }
        break;
      case kLoadDecompressing:
        ++runningCount;
        break;
      case kLoadComplete:
        if (task->LocalFileName().Find(u"unity default resources") > 0) host_.Trace(u"udr 被移除了");
        SetLoadState(task, kLoadCounted);
        ForgetPartialIdentity(*task);
        ++doneCount;
        if (!task->sizeaccepted) {
          UpdateLocalEntry(task->filectime, task->npc, task->filename, task->md5);
          listChanged = true;
        }
        finished.push_back(task);
        break;
      case kLoadCounted:
        finished.push_back(task);
        break;
      default:
        host_.ShowStatus(u"错误状态");
        break;
    }
  }
  // The list is rewritten once per pass that completed files, not once per
  // file: the same content at the end of the pass, without writing the whole
  // list again for every file of a large batch.
  if (listChanged) SaveLocalList(source_.home);
  // 4.
  for (FileTask* task : finished) activeTasks.Remove(task->filename.Narrow());
}

bool DownloadScheduler::IsPending(const DualString& name) {
  for (activeTasks.Rewind(); !activeTasks.AtEnd(); activeTasks.Advance()) {
    if (NameHoldsKey(name, activeTasks.Current())) return true;
  }
  return false;
}

bool DownloadScheduler::RequestDownload(const DualString& requested) {
  DualString name(requested);
  name.NormalizePath();
  if (IsPending(name)) return false;
  FileTask* match = nullptr;
  for (taskIndex.Rewind(); !taskIndex.AtEnd(); taskIndex.Advance()) {
    if (NameHoldsKey(name, taskIndex.Current())) {
      match = taskIndex.Current();
      break;
    }
  }
  const DualString& home = source_.home;
  if (match != nullptr) {
    FileTask* task = match;
    task->serverfilename = task->isres ? source_.resourceAddress : source_.cdnAddress;
    task->serverfilename += EncodeUrlPath(task->DownloadName());
    task->localfilename = home;
    task->localfilename += task->filename;
    DualString checkPath(task->localfilename);
    if (task->npc != 0) {
      task->localfilename += u".zip";
      task->serverfilename += u".zip";
      if (task->npc == 2) checkPath = task->localfilename;
    }
    if (FileExists(checkPath)) return false;
    AdoptPartialFile(*task);
    task->bover = 0;
    SetLoadState(task, kLoadWaiting);
    task->bprocing = 0;
    activeTasks.Insert(task->filename.Narrow(), task);
    if (mapLoading) AddToProgress(task);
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
    host_.Trace(message);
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
  mapLoading = true;
  progressTasks.Clear();
  downloadedBytes = 0;
  totalBytes = 0;
  if (host_.FirstInstall() && !mapLoadingMarked) {
    mapLoadingMarked = true;
    host_.MarkMapLoadingBegun();
  }
  host_.Trace(u"开始加载地图");
}

void DownloadScheduler::EndMapLoading() {
  host_.Trace(u"地图加载完毕");
  mapLoading = false;
}

void DownloadScheduler::FirstDownloadFinished() {
  host_.Trace(u"entergame-1");
  host_.PrepareStartupWindow();
  if (startReported) host_.SendToPlugin(u"DownloadFinished");
  if (host_.FirstInstall()) host_.AuthoriseGameClient();
  host_.ClearAutoStart();
  host_.ShowGameView(host_.ServerInfo(u"debug") != u"1", true);
  host_.ShowStatus(u"清除下载列表");
  host_.Trace(u"清除下载列表");
  activeTasks.Clear();
  {
    std::lock_guard<std::recursive_mutex> guard(downloadLock);
    budgetFactor = 1.0f;
    decompressedCount = 0;
  }
  firstTotal = doneCount = toDecompress = 0;
  downloadedBytes = totalBytes = 0;
  host_.Trace(u"开始闲时下载");
  prefetch.Build(source_.home);
  host_.RecordRecentVersion();
  host_.Trace(u"entergame-2");
  if (target_.accountId.length == 0) return;
  host_.Trace(u"entergame-3");
  host_.LaunchClient(target_.accountId, target_.accountKey);
}

void DownloadScheduler::StopDownloads() {
  host_.KillTimer(kTimerTick);
  stopFlag = true;
  // Every transfer notices the flag within one block or one time-out.
  auto deadline = std::chrono::steady_clock::now() + kStopWait;
  std::vector<FileTask*> stillRunning;
  for (;;) {
    stillRunning.clear();
    for (taskIndex.Rewind(); !taskIndex.AtEnd(); taskIndex.Advance()) {
      FileTask* task = taskIndex.Current();
      if (task != nullptr && task->binthread) stillRunning.push_back(task);
    }
    bool workerBusy = WorkerHoldsTask();
    if ((stillRunning.empty() && !workerBusy) || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  activeTasks.Clear();
  progressTasks.Clear();
  if (stillRunning.empty()) {
    FreeTaskIndex();
  } else {
    // Never free a task a thread still uses: keep them all, as the process
    // is closing anyway.
    host_.Trace(u"transfers still running at stop; their tasks are kept");
  }
  FreeLocalList();
}

}  // namespace hm
