#include "download/prefetch.h"

#include <mutex>
#include <tinyxml.h>

#include "app/home_directory.h"
#include "app/time_record.h"
#include "common/file_helpers.h"
#include "download/file_task.h"
#include "download/manifest.h"
#include "download/scheduler.h"
#include "download/engine_state.h"
#include "common/file_open.h"

namespace hm {
namespace {

constexpr const char16_t* kResourceFolder = u"data\\gameresources";

bool Missing(const DualString& home, const DualString& relative) {
  DualString path(home);
  path += relative;
  path.NormalizePath();
  return path.Find(kResourceFolder) > 0 && !FileExists(path);
}

}  // namespace

void Prefetch::Build(const DualString& home) {
  // Normalised like every path the engine writes (the same file on Windows;
  // the name the downloaded file has in the native build).
  DualString listPath(home);
  listPath += u"data/xml/AdvLoadSceneObjects.xml";
  listPath.NormalizePath();
  TiXmlDocument document;
  std::FILE* file = OpenFileForRead(listPath);
  bool loaded = file != nullptr && document.LoadFile(file);
  if (file != nullptr) std::fclose(file);
  TiXmlElement* objects = loaded ? document.FirstChildElement("Objects") : nullptr;
  TiXmlElement* scene = objects != nullptr ? objects->FirstChildElement("SceneObjects") : nullptr;
  TiXmlElement* info = scene != nullptr ? scene->FirstChildElement("info") : nullptr;
  for (TiXmlNode* node = info; node != nullptr; node = node->NextSibling()) {
    TiXmlElement* element = node->ToElement();
    if (element == nullptr) {
      RecordTime(u"xmlelement空指针");
      continue;
    }
    DualString name(element->Attribute("f"));
    if (!name.HasText()) continue;
    name.NormalizePath();
    if (name.Find(kResourceFolder) > 0 && Missing(home, name)) names.push_back(name);
  }
  for (taskIndex.Rewind(); !taskIndex.AtEnd(); taskIndex.Advance()) {
    FileTask* task = taskIndex.Current();
    if (task == nullptr) {
      RecordTime(u"pinfo空指针");
      continue;
    }
    if (Missing(home, task->filename)) names.push_back(task->filename);
  }
}

void Prefetch::Feed(DownloadScheduler& scheduler, SchedulerHost& host) {
  if (!host.GameClientAttached()) return;
  int32_t scheduled;
  float factor;
  {
    std::lock_guard<std::recursive_mutex> guard(downloadLock);
    scheduled = scheduledRunning.load();
    factor = budgetFactor.load();
  }
  if (scheduler.mapLoading || scheduler.runningCount != 0 || scheduled != 0) {
    tickCounter = 0.0f;
    return;
  }
  tickCounter += 1.0f;
  if (!(tickCounter > 2.0f)) return;
  tickCounter = 0.0f;
  int32_t quota = static_cast<int32_t>(factor) / 4;
  if (quota < 1) quota = 1;
  if (quota > 3) quota = 3;
  DualString home = HomeDirectory();
  int32_t taken = 0;
  while (!names.empty() && taken < quota) {
    DualString name = names.front();
    names.pop_front();
    DualString path(home);
    if (name.Find(u"data\\") < 0) path += u"data/";
    path += name;
    path.NormalizePath();
    if (scheduler.RequestDownload(path)) ++taken;
  }
}

}  // namespace hm
