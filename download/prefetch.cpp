/*
 * Builds and drains a queue of game resources that are still absent from disk, for download while
 * idle. Build reads the scene-object list and then the engine's task table. It queues each
 * normalised name under the resource folder that has no file in home yet. Feed runs every tick and
 * waits until a game client is attached and nothing else has downloaded for three ticks in a row.
 * It then passes queued names to the scheduler's RequestDownload, up to the budget's quota.
 */
#include "download/prefetch.h"

#include <cstring>
#include <mutex>
#include <string>
#include <tinyxml.h>

#include "common/codepage.h"
#include "common/file_helpers.h"
#include "download/download_host.h"
#include "download/file_task.h"
#include "download/engine.h"
#include "download/scheduler.h"
#include "download/xml_shape.h"
#include "common/file_open.h"

namespace hm {
namespace {

constexpr const char16_t* kResourceFolder = u"data\\gameresources";

// A key names a game resource that is not on disk yet. Only the key is
// compared: the home directory's own name plays no part.
bool Missing(const DualString& home, const DualString& key) {
  // A name outside the resource folder, such as data\sound\outside.wav, is never queued.
  if (DualString(key).Find(kResourceFolder) < 0) return false;
  DualString path(home);
  path += key;
  return !FileExists(path);
}

DualString KeyOf(const char16_t* name) {
  DualString key(name);
  key.NormalizePath();
  return key;
}

}  // namespace

void Prefetch::Build(DownloadEngine& engine, const DualString& home) {
  DownloadHost& host = engine.Host();
  // The list was downloaded like every game file: under its key.
  DualString listPath(home);
  listPath += KeyOf(u"data/xml/AdvLoadSceneObjects.xml");
  TiXmlDocument document;
  std::string why;
  // A refused or unreadable list leaves objects null, so only the task table feeds the queue.
  bool loaded = LoadCheckedXml(listPath, kSceneListShape, &document, &why);
  if (!why.empty()) host.Trace(DualString((std::string("scene-object list refused: ") + why).c_str()));
  TiXmlElement* objects = loaded ? document.FirstChildElement("Objects") : nullptr;
  TiXmlElement* scene = objects != nullptr ? objects->FirstChildElement("SceneObjects") : nullptr;
  TiXmlElement* info = scene != nullptr ? scene->FirstChildElement("info") : nullptr;
  // Walks every sibling node, not only the info elements. Comment nodes are traced and skipped,
  // and any element with an f attribute is used.
  for (TiXmlNode* node = info; node != nullptr; node = node->NextSibling()) {
    TiXmlElement* element = node->ToElement();
    if (element == nullptr) {
      host.Trace(u"xmlelement空指针");
      continue;
    }
    const char* f = element->Attribute("f");
    std::u16string wide;
    if (f == nullptr || !FromUtf8(f, std::strlen(f), &wide)) continue;
    DualString name(wide.c_str());
    if (!name.HasText()) continue;
    name.NormalizePath();
    if (Missing(home, name)) names.push_back(name);
  }
  TaskTable& tasks = engine.taskIndex;
  for (tasks.Rewind(); !tasks.AtEnd(); tasks.Advance()) {
    FileTask* task = tasks.Current();
    if (task == nullptr) {
      host.Trace(u"pinfo空指针");
      continue;
    }
    if (Missing(home, task->filename)) names.push_back(task->filename);
  }
}

void Prefetch::Feed(DownloadScheduler& scheduler, DownloadEngine& engine, SchedulerHost& host) {
  if (!host.GameClientAttached()) return;
  int32_t scheduled;
  int32_t quota;
  {
    // Reads the running count and the quota together under the engine's download lock.
    std::lock_guard<std::recursive_mutex> guard(engine.downloadLock);
    scheduled = engine.scheduledRunning.load();
    quota = engine.budget.PrefetchQuota();
  }
  // Any other activity resets the count, so the idle ticks must be consecutive.
  if (scheduler.MapLoading() || scheduler.Counters().runningCount != 0 || scheduled != 0) {
    tickCounter = 0.0f;
    return;
  }
  tickCounter += 1.0f;
  // Ticks one and two only count. The third brings the counter to 3.0, which is above 2, and
  // fires.
  if (!(tickCounter > 2.0f)) return;
  tickCounter = 0.0f;
  int32_t taken = 0;
  // Only accepted requests use up the quota. Names that RequestDownload refuses, because they are
  // pending or already on disk, are dropped from the queue, so one batch can skip many.
  while (!names.empty() && taken < quota) {
    DualString name = names.front();
    names.pop_front();
    if (!name.HasText()) {
      engine.Host().Trace(u"file_n空指针");
      continue;
    }
    // Adds "data/" only when the name lacks "data\". RequestDownload matches home + key by whether
    // it contains a task's key.
    DualString key(name.Find(u"data\\") < 0 ? u"data/" : u"");
    key += name;
    key.NormalizePath();
    DualString path(scheduler.Home());
    path += key;
    if (scheduler.RequestDownload(path)) ++taken;
  }
}

}  // namespace hm
