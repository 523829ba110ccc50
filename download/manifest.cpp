#include "download/manifest.h"

#include <tinyxml.h>

#include <cstdio>
#include <string>

#include "common/file_open.h"
#include "download/decompress.h"
#include "download/download_host.h"
#include "download/file_task.h"
#include "download/transfer.h"

namespace hm {

TaskTable taskIndex;

namespace {

const char* Key(DualString& normalised) {
  const char* key = normalised.NormalizePath();
  return key != nullptr ? key : "";
}

DualString Join(const DualString& a, const char16_t* b) {
  DualString out(a);
  out += b;
  return out;
}

}  // namespace

FileTask* FindTask(const DualString& name) {
  DualString key(name);
  return taskIndex.Find(Key(key));
}

FileTask* FindOrCreateTask(const DualString& name) {
  DualString normalised(name);
  const char* key = Key(normalised);
  if (FileTask* task = taskIndex.Find(key)) return task;
  FileTask* task = new FileTask;
  task->filename = normalised;
  taskIndex.Insert(key, task);
  return task;
}

void FreeTaskIndex() {
  for (taskIndex.Rewind(); !taskIndex.AtEnd(); taskIndex.Advance()) delete taskIndex.Current();
  taskIndex.Clear();
}

bool IsSafeRelativeKey(const DualString& key) {
  DualString copy(key);
  if (copy.IsEmpty()) return false;
  std::u16string text(copy.Wide(), copy.length);
  if (text[0] == u'\\' || text[0] == u'/') return false;  // rooted, or a network path
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of(u"\\/", start);
    if (end == std::u16string::npos) end = text.size();
    std::u16string part = text.substr(start, end - start);
    // Windows drops trailing dots and spaces from a name, so ". ." or "..."
    // may walk up as ".." does; any part made only of them but "." is refused.
    bool onlyDots = !part.empty() && part.find_first_not_of(u". ") == std::u16string::npos;
    if (onlyDots && part != u".") return false;
    start = end + 1;
  }
  for (char16_t c : text) {
    if (c == u':' || c < 0x20) return false;  // drive letters, streams, control characters
  }
  return true;
}

int32_t ParseManifestNumber(const char* text) {
  if (text == nullptr) return 0;
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  uint32_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) value = value * 10u + static_cast<uint32_t>(*text - '0');
  return static_cast<int32_t>(negative ? 0u - value : value);
}

bool ReadManifest(TiXmlDocument& document, const DownloadSource& source) {
  TiXmlElement* files = document.FirstChildElement("Files");
  if (files == nullptr) return false;
  int32_t i = 0;
  for (TiXmlNode* node = files->FirstChildElement("file"); node != nullptr; node = node->NextSibling()) {
    TiXmlElement* entry = node->ToElement();
    if (entry == nullptr) continue;
    const int32_t position = i++;
    DualString name(entry->Attribute("file"));
    DualString key(name);
    key.NormalizePath();
    if (!IsSafeRelativeKey(key)) {
      Host().Trace(Join(DualString(u"清单文件名越出安装目录，跳过："), name.Wide()));
      continue;
    }
    FileTask* task = FindOrCreateTask(name);
    task->downloadname = name;
    task->filectime = ParseManifestNumber(entry->Attribute("ctime"));
    task->md5 = entry->Attribute("md5");
    task->npc = DualString(entry->Attribute("needcompress")).ToInt();
    task->inx = position;
    task->filesize = ParseManifestNumber(entry->Attribute("size"));
    task->needfirstdownload = entry->Attribute("NeedFirstDownLoad");
    DualString isres(entry->Attribute("isres"));
    task->isres = !isres.IsEmpty() && isres.ToInt() == 1;
    task->localfilename = source.home;
    task->localfilename += task->filename;
    task->serverfilename = task->isres ? source.resourceAddress : source.cdnAddress;
    task->serverfilename += task->downloadname;
    if (task->npc != 0) {
      task->localfilename += u".zip";
      task->serverfilename += u".zip";
    }
    task->idx = entry->Attribute("idx");
  }
  return true;
}

bool FetchManifest(const DownloadSource& source) {
  DownloadHost& host = Host();
  host.Trace(DualString(u"进入upgrade.xml下载"));
  DualString xmlPath = Join(source.home, u"data\\system\\newupgrade.xml");
  DualString zipPath = Join(source.home, u"data\\system\\newupgrade.xml.zip");
  DualString name(source.clientVersion);
  name += u".zip";
  DualString address(source.cdnAddress);
  address += name;

  int32_t code = 0;
  if (!DownloadOne(zipPath, address, name, &code)) {
    DualString text(u"CDN下载失败!");
    text += code;
    host.ShowStatus(text);
    host.Trace(text);
    return false;
  }
  host.Trace(DualString(u"下载upgrade.xml成功"));
  if (!DecodeFileLocked(xmlPath, zipPath)) {
    host.Trace(DualString(u"解压upgrade.xml失败"));
    return false;
  }
  host.Trace(DualString(u"解压upgrade.xml成功"));

  TiXmlDocument document;
  bool loaded = false;
  if (UniqueFile file = OpenFile(xmlPath, "rb")) loaded = document.LoadFile(file.get());
  if (!loaded || document.FirstChildElement("Files") == nullptr) {
    host.Trace(DualString(u"打开upgrade.xml失败"));
    return false;
  }
  host.Trace(DualString(u"打开upgrade.xml成功"));
  ReadManifest(document, source);
  return true;
}

}  // namespace hm
