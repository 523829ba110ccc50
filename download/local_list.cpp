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
#include "download/manifest.h"
#include "download/xml_shape.h"

namespace hm {

namespace {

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

}  // namespace

void LocalFileList::Append(LocalFileEntry* entry) {
  BTList* list = entries_;
  // The list's own growth is a fixed step of slots, a copy of the whole
  // list each time: with an entry per game file, it doubles instead.
  if (list->count == list->capacity) list->reserve(list->capacity < BTList::kStep ? BTList::kStep : list->capacity * 2);
  list->push(entry);
  firstEntryByName_.Add(entry);  // an earlier entry keeps its place
}

// The first entry named exactly `name` (no entry has a name without text, so
// a name without text finds none).
LocalFileEntry* LocalFileList::Find(const DualString& name) {
  if (entries_ == nullptr || !name.HasText()) return nullptr;
  return firstEntryByName_.Find(name.View());
}

void LocalFileList::Load(const DualString& home, DownloadHost& host) {
  DualString path = LocalListPath(home);
  if (!FileExists(path)) return;
  // Lists are written in UTF-8, as they declare. Lists of earlier versions
  // carried the narrow code page under the same declaration: bytes that are
  // not UTF-8 are read that way, so an upgrade keeps what is on disk.
  FlatXmlList list;
  std::string why;
  bool utf8 = true;
  if (!LoadCheckedList(path, kLocalListShape, "Files", &list, &why, &utf8)) {
    if (!why.empty()) host.Trace(DualString((std::string("local list refused: ") + why).c_str()));
    return;
  }
  // Room for every element at once: a list holds an entry per game file.
  const size_t expected = entries_->count + list.ChildCount();
  if (expected <= static_cast<size_t>(INT32_MAX)) {
    if (static_cast<int32_t>(expected) > entries_->capacity) entries_->reserve(static_cast<int32_t>(expected));
    firstEntryByName_.Reserve(expected);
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
      host.Trace(DualString(u"file空值"));
      return;
    }
    if (ctime == nullptr) {
      host.Trace(DualString(u"cti空值"));
      return;
    }
    if (needcompress == nullptr) {
      host.Trace(DualString(u"ncc空值"));
      return;
    }
    int32_t ctimeValue = 0;
    if (!ParseManifestNumber(ctime, &ctimeValue)) {
      host.Trace(DualString(u"cti空值"));
      return;
    }
    LocalFileEntry* entry = new LocalFileEntry;
    entry->ctime = ctimeValue;
    entry->file = ListText(name, utf8);
    if (std::strcmp(needcompress, "0") != 0) entry->needcompress = needcompress;  // "0" it is already
    entry->md5 = Md5Digest::FromNarrow(e.Attribute("md5"));
    Append(entry);
  });
}

DualString LocalListPath(const DualString& home) {
  DualString path(home);
  path += u"data\\system\\upgrade.xml";
  return path;
}

BTList* LocalFileList::Get(const DualString& home, DownloadHost& host) {
  if (entries_ == nullptr) {
    host.ShowStatus(DualString(u"加载本地列表"));
    entries_ = new BTList;
    Load(home, host);
  } else if (loader_.joinable()) {
    host.ShowStatus(DualString(u"加载本地列表"));
    FinishLoadAhead();
  }
  return entries_;
}

void LocalFileList::LoadAhead(const DualString& home, DownloadHost& host) {
  if (entries_ != nullptr) return;
  entries_ = new BTList;
  // The thread reads its own copy of the home: a text caches its narrow
  // form, so two threads must not share one.
  loader_ = std::thread([this, home, &host] { Load(home, host); });
}

bool LocalFileList::UpdateEntry(int32_t ctime, int32_t needcompress, const DualString& name, const Md5Digest& md5) {
  FinishLoadAhead();
  if (entries_ == nullptr) entries_ = new BTList;
  if (LocalFileEntry* entry = Find(name)) {
    entry->ctime = ctime;
    entry->md5 = md5;
    return true;
  }
  LocalFileEntry* entry = new LocalFileEntry;
  entry->file = name;
  entry->needcompress = std::to_string(needcompress).c_str();
  entry->ctime = ctime;
  entry->md5 = md5;
  Append(entry);
  return false;
}

bool LocalFileList::NeedsDownload(const DualString& name, int32_t ctime, FileTask* task) {
  FinishLoadAhead();
  LocalFileEntry* entry = Find(name);
  if (entry == nullptr) return true;
  if (task->md5.HasText() && entry->md5.HasText()) return task->md5 != entry->md5;
  if (entry->ctime == task->filectime) entry->md5 = task->md5;
  return entry->ctime != ctime;
}

bool LocalFileList::Save(const DualString& home, DownloadHost& host) {
  FinishLoadAhead();
  DualString path = LocalListPath(home);
  ClearWayForFile(home, DualString(u"data\\system\\upgrade.xml"), host);
  ClearWayForFile(home, DualString(u"data\\system\\upgrade.xml.tmp"), host);
  EnsureParentDirectory(path);

  TiXmlDocument document;
  document.LinkEndChild(new TiXmlDeclaration("1.0", "utf-8", ""));
  TiXmlElement* files = new TiXmlElement("Files");
  document.LinkEndChild(files);
  if (entries_ == nullptr) entries_ = new BTList;
  for (int32_t i = 0; i < entries_->count; ++i) {
    LocalFileEntry* entry = static_cast<LocalFileEntry*>(entries_->get(i));
    if (entry == nullptr) continue;
    TiXmlElement* element = new TiXmlElement("file");
    element->SetAttribute("file", Utf8Of(entry->file).c_str());
    element->SetAttribute("ctime", entry->ctime);
    if (entry->md5.HasText()) {
      std::string md5;
      entry->md5.AppendTo(&md5);
      element->SetAttribute("md5", md5.c_str());
    }
    element->SetAttribute("needcompress", Utf8Of(entry->needcompress.Text()).c_str());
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

void LocalFileList::Free() {
  FinishLoadAhead();
  if (entries_ == nullptr) return;
  for (int32_t i = 0; i < entries_->count; ++i) delete static_cast<LocalFileEntry*>(entries_->get(i));
  entries_->clear(true);
  firstEntryByName_.Clear();
  delete entries_;
  entries_ = nullptr;
}

}  // namespace hm
