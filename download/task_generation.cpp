// Task generation: the first-download set of a freshly read manifest,
// compared with the local list and the files on disk.
// User-interface thread (DownloadScheduler).
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/file_helpers.h"
#include "common/file_open.h"
#include "download/character_files.h"
#include "download/engine.h"
#include "download/file_digests.h"
#include "download/file_task.h"
#include "download/folder_index.h"
#include "download/partial_files.h"
#include "download/scheduler.h"

namespace hm {
namespace {

constexpr const char16_t* kFirstScene = u"data/GameResources/FirstScene/FirstScene.tresource";

// Where the task's file stays once placed: decoded files under their key,
// the others (kept compressed too) under their local file name.
DualString PlacedPath(const FileTask& task, const DualString& home) {
  if (task.npc != 1) return task.LocalFileName();
  DualString path(home);
  path += task.filename;
  return path;
}

// Programs and libraries (".exe", ".dll", any case): what the game starts
// or loads from the home directory.
bool IsProgramFile(std::u16string_view key) {
  if (key.size() < 4) return false;
  std::u16string_view tail = key.substr(key.size() - 4);
  auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; };
  char16_t t[4] = {lower(tail[0]), lower(tail[1]), lower(tail[2]), lower(tail[3])};
  std::u16string_view ext(t, 4);
  return ext == u".exe" || ext == u".dll";
}

// A program or library the local list calls current whose bytes are not the
// manifest's: a home directory adopted from a drive may hold files planted
// there together with a list that names them. Only these are hashed; the
// rest of the game would take too long at every start. The MD5 and, where
// the manifest gives one, the SHA-256 are compared; no MD5 in the
// manifest: nothing to compare with.
ListedDigests ProgramCheck(const FileTask& task, const DualString& placed) {
  if (!IsProgramFile(task.filename.View()) || !task.md5.HasText()) return ListedDigests::kMatch;
  ContentHasher hasher = ContentHasher::ForPlacedFile(task);
  return HashFile(placed, &hasher) ? CheckListedDigests(task, hasher) : ListedDigests::kOtherMd5;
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
    std::lock_guard<std::recursive_mutex> guard(engine_.downloadLock);
    engine_.budget.Reset(1.0f);
    engine_.scheduledRunning = 0;
    engine_.decompressedCount = 0;
  }
  SchedulerCounters& c = counters_;
  c.firstTotal = c.doneCount = c.toDecompress = 0;
  c.downloadedBytes = c.totalBytes = 0;
  engine_.Host().ShowStatus(u"生成下载任务");
  engine_.Host().Trace(u"生成下载任务");

  const DualString& home = source_.home;
  LocalFileList& localList = engine_.localFileList;
  localList.Get(home, engine_.Host());
  // Looked up before the walk, which changes no placed file but the stale
  // copy it deletes (each task's own).
  PlacedFiles placedFiles(engine_.taskIndex, home);
  // The engine's tasks in their walk order, as taken above: only other tables change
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
    const bool listed = !localList.NeedsDownload(task->filename, task->filectime, task);
    const bool present = placedFiles.Exists(position, placedPath);
    // A listed program that differs from the manifest is fetched again with
    // the first-download set, before anything is started from this folder.
    const ListedDigests check = listed && present ? ProgramCheck(*task, placedPath()) : ListedDigests::kMatch;
    if (check != ListedDigests::kMatch) {
      DualString line(check == ListedDigests::kOtherSha256 ? u"程序文件与清单的SHA-256不符，重新下载："
                                                          : u"程序文件与清单的MD5不符，重新下载：");
      line += task->filename;
      engine_.Host().Trace(line);
    } else if (listed && present) {
      engine_.SetLoadState(task, kLoadCounted);
      task->bover = 1;
      continue;
    }
    // No folder is made here: StartTransfer makes a file's folder when its
    // transfer starts, so only the folders of files actually fetched are
    // made, and not all before the first pass.
    if (check == ListedDigests::kMatch && !FirstDownloadMember(*task, onDemand)) {
      // Stale copies go, so that the game asks for the file when it needs it.
      if (present) {
        if (RemoveFile(placedPath())) {
          placedFiles.Removed(placed);
        } else {
          engine_.Host().ShowStatus(u"删除文件失败，请检查文件是否只读属性");
        }
      }
      engine_.SetLoadState(task, kLoadCounted);
      task->bover = 1;
      continue;
    }
    if (startReportState_ == 0) startReportState_ = 1;
    activeTasks_.Insert(task->filename.Narrow(), task);
    if (placedFiles.MayHavePartial(position)) AdoptPartialFile(*task);
    AddToProgress(task);
    engine_.SetLoadState(task, kLoadWaiting);
    task->bover = 1;
    ++c.firstTotal;
    if (task->npc == 1) ++c.toDecompress;
  }
}

void DownloadScheduler::AddToProgress(FileTask* task) {
  const char* key = task->filename.Narrow();
  if (progressTasks_.Find(key) != nullptr) {
    DualString message(u"arealdy add ");
    message += task->filename;
    engine_.Host().Trace(message);
    return;
  }
  progressTasks_.Insert(key, task);
  counters_.totalBytes += task->filesize;
}

}  // namespace hm
