#include "download/local_list.h"

#include <tinyxml.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "common/codepage.h"
#include "common/file_helpers.h"
#include "common/md5.h"
#include "common/file_open.h"
#include "download/download_host.h"
#include "download/file_ops.h"
#include "download/file_task.h"
#include "download/flat_xml.h"
#include "download/key_index.h"
#include "download/manifest.h"
#include "download/xml_shape.h"

namespace hm {

BTList* localFileList = nullptr;

namespace {

// The first entry of each name, so that looking a name up does not walk the
// whole list for every task (the list holds an entry per game file). Entries
// are only ever appended or all freed; the index follows both. The keys are
// views of the entries' own names (a name never changes once listed), so the
// list holds each name once.
struct EntryName {
  std::u16string_view operator()(const LocalFileEntry* entry) const { return entry->file.View(); }
};
KeyIndex<LocalFileEntry, char16_t, EntryName> firstEntryByName;

LocalFileEntry* EntryAt(int32_t i) { return static_cast<LocalFileEntry*>(localFileList->get(i)); }

BTList* List();

void AppendEntry(LocalFileEntry* entry) {
  BTList* list = List();
  // The list's own growth is a fixed step of slots, a copy of the whole
  // list each time: with an entry per game file, it doubles instead.
  if (list->count == list->capacity) list->reserve(list->capacity < BTList::kStep ? BTList::kStep : list->capacity * 2);
  list->push(entry);
  firstEntryByName.Add(entry);  // an earlier entry keeps its place
}

BTList* List() {
  if (localFileList == nullptr) localFileList = new BTList;
  return localFileList;
}

// The first entry named exactly `name` (no entry has a name without text, so
// a name without text finds none).
LocalFileEntry* FindEntry(const DualString& name) {
  if (localFileList == nullptr || !name.HasText()) return nullptr;
  return firstEntryByName.Find(name.View());
}

// A value of the list as text: UTF-8, or the narrow code page of old lists.
DualString ListText(const char* value, bool utf8) {
  if (!utf8) return DualString(value);
  DualString text(u"");  // the text has been checked as a whole: every value is well-formed
  DualString::FromUtf8Text(value, &text);
  return text;
}

std::string Utf8Of(const DualString& text) {
  DualString copy(text);
  return copy.HasText() ? ToUtf8(copy.Wide(), copy.length) : std::string();
}

void LoadLocalList(const DualString& home) {
  DualString path = LocalListPath(home);
  if (!FileExists(path)) return;
  // Lists are written in UTF-8, as they declare. Lists of earlier versions
  // carried the narrow code page under the same declaration: bytes that are
  // not UTF-8 are read that way, so an upgrade keeps what is on disk.
  FlatXmlList list;
  std::string why;
  bool utf8 = true;
  if (!LoadCheckedList(path, kLocalListShape, "Files", &list, &why, &utf8)) {
    if (!why.empty()) Host().Trace(DualString((std::string("local list refused: ") + why).c_str()));
    return;
  }
  // Entries start at the first "file" element; every element after it is
  // read as one.
  bool started = false;
  list.ForEachChild([&](const FlatElement& e) {
    if (!started && std::strcmp(e.Name(), "file") != 0) return;
    started = true;
    const char* name = e.Attribute("file");
    const char* ctime = e.Attribute("ctime");
    const char* needcompress = e.Attribute("needcompress");
    if (name == nullptr) {
      Host().Trace(DualString(u"file空值"));
      return;
    }
    if (ctime == nullptr) {
      Host().Trace(DualString(u"cti空值"));
      return;
    }
    if (needcompress == nullptr) {
      Host().Trace(DualString(u"ncc空值"));
      return;
    }
    int32_t ctimeValue = 0;
    if (!ParseManifestNumber(ctime, &ctimeValue)) {
      Host().Trace(DualString(u"cti空值"));
      return;
    }
    LocalFileEntry* entry = new LocalFileEntry;
    entry->ctime = ctimeValue;
    entry->file = ListText(name, utf8);
    if (std::strcmp(needcompress, "0") != 0) entry->needcompress = needcompress;  // "0" it is already
    DualString md5(e.Attribute("md5"));
    entry->md5 = IsMd5Text(md5) ? std::move(md5) : DualString();
    AppendEntry(entry);
  });
}

}  // namespace

DualString LocalListPath(const DualString& home) {
  DualString path(home);
  path += u"data\\system\\upgrade.xml";
  return path;
}

BTList* GetLocalList(const DualString& home) {
  if (localFileList == nullptr) {
    Host().ShowStatus(DualString(u"加载本地列表"));
    localFileList = new BTList;
    LoadLocalList(home);
  }
  return localFileList;
}

bool UpdateLocalEntry(int32_t ctime, int32_t needcompress, const DualString& name, const DualString& md5) {
  if (LocalFileEntry* entry = FindEntry(name)) {
    entry->ctime = ctime;
    entry->md5 = md5;
    return true;
  }
  LocalFileEntry* entry = new LocalFileEntry;
  entry->file = name;
  entry->needcompress = DualString(needcompress);
  entry->ctime = ctime;
  entry->md5 = md5;
  AppendEntry(entry);
  return false;
}

bool NeedsDownload(const DualString& name, int32_t ctime, FileTask* task) {
  LocalFileEntry* entry = FindEntry(name);
  if (entry == nullptr) return true;
  if (task->md5.HasText() && entry->md5.HasText()) return task->md5 != entry->md5;
  if (entry->ctime == task->filectime) entry->md5 = task->md5;
  return entry->ctime != ctime;
}

bool SaveLocalList(const DualString& home) {
  DualString path = LocalListPath(home);
  ClearWayForFile(home, DualString(u"data\\system\\upgrade.xml"));
  ClearWayForFile(home, DualString(u"data\\system\\upgrade.xml.tmp"));
  EnsureParentDirectory(path);

  TiXmlDocument document;
  document.LinkEndChild(new TiXmlDeclaration("1.0", "utf-8", ""));
  TiXmlElement* files = new TiXmlElement("Files");
  document.LinkEndChild(files);
  BTList* list = List();
  for (int32_t i = 0; i < list->count; ++i) {
    LocalFileEntry* entry = EntryAt(i);
    if (entry == nullptr) continue;
    TiXmlElement* element = new TiXmlElement("file");
    element->SetAttribute("file", Utf8Of(entry->file).c_str());
    element->SetAttribute("ctime", entry->ctime);
    if (entry->md5.HasText()) element->SetAttribute("md5", Utf8Of(entry->md5).c_str());
    element->SetAttribute("needcompress", Utf8Of(entry->needcompress).c_str());
    files->LinkEndChild(element);
  }

  // Written beside the list, then moved over it in one step.
  DualString temp(path);
  temp += u".tmp";
  UniqueFile file = OpenFile(temp, "w");
  if (!file) return false;
  bool written = document.SaveFile(file.get());
  written = FlushFile(file.get()) && written;
  written = CloseFile(file) && written;
  if (!written || !MoveFileOver(temp, path)) {
    RemoveFile(temp);
    return false;
  }
  return true;
}

void FreeLocalList() {
  if (localFileList == nullptr) return;
  for (int32_t i = 0; i < localFileList->count; ++i) delete EntryAt(i);
  localFileList->clear(true);
  firstEntryByName.Clear();
  delete localFileList;
  localFileList = nullptr;
}

}  // namespace hm
