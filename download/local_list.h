// The local file list: what the micro-client already has, kept in
// home + "data\system\upgrade.xml" and compared with the manifest. The home
// directory is the one the engine was given, letter case and all.
//
//   <?xml version="1.0" encoding="utf-8" ?>
//   <Files>
//       <file file="data\ab\c.bin" ctime="5" md5="A" needcompress="0" />
//   </Files>
//
// Values are UTF-8, as declared; lists written by earlier versions in the
// narrow code page (under the same declaration) are still read. An MD5 that
// is not 32 hexadecimal digits counts as none. The file is rewritten as
// a whole after every completed file: written to "upgrade.xml.tmp", flushed
// to the disk, then moved over the old list in one step, so a crash or power
// cut during a save leaves the old list or the new one, never a cut one.
//
// Threading: user-interface thread only (each engine has one list), apart
// from the load LoadAhead starts on a thread of its own, which every other
// call waits for.
#pragma once

#include <cstdint>
#include <thread>

#include "common/bt_list.h"
#include "common/dual_string.h"
#include "common/md5_digest.h"
#include "download/compact_text.h"
#include "download/key_index.h"

namespace hm {

struct FileTask;

struct LocalFileEntry {
  int32_t ctime = 0;
  DualString file;                   // a taskIndex key; not changed once listed
  CompactText needcompress{"0"};
  Md5Digest md5;                     // may be none
};

// Where the list of a home directory is kept.
DualString LocalListPath(const DualString& home);

class DownloadHost;

class LocalFileList {
 public:
  LocalFileList() = default;
  ~LocalFileList() { Free(); }
  LocalFileList(const LocalFileList&) = delete;
  LocalFileList& operator=(const LocalFileList&) = delete;

  // The entries (LocalFileEntry pointers), loaded from `home` on the first
  // call (status "加载本地列表" to `host`); elements lacking "file", "ctime"
  // or "needcompress" are skipped with "file空值", "cti空值" or "ncc空值".
  // Until it is loaded the list is empty.
  BTList* Get(const DualString& home, DownloadHost& host);
  // Starts loading the list of `home` on a thread of its own, so that a
  // large list is read while the manifest is fetched and decoded (its trace
  // lines go to `host` from that thread); Get shows the status and waits
  // for it. Nothing when the list is loaded or being loaded.
  void LoadAhead(const DualString& home, DownloadHost& host);
  // Whether the list has been loaded (or made) since the last Free.
  bool Loaded() const { return entries_ != nullptr; }
  // The entries; null until loaded.
  BTList* Entries() const {
    FinishLoadAhead();
    return entries_;
  }

  // The first entry named exactly `name` gets `ctime` and `md5` (true);
  // without one, an entry is appended (false).
  bool UpdateEntry(int32_t ctime, int32_t needcompress, const DualString& name, const Md5Digest& md5);

  // Whether the task's file must be downloaded: no entry named `name`; or,
  // when both have MD5 text, the texts differ; otherwise the entry's ctime
  // differs from `ctime`. An entry without MD5 whose ctime equals the task's
  // takes the task's MD5.
  bool NeedsDownload(const DualString& name, int32_t ctime, FileTask* task);

  // Writes the whole list into `home`; false when it could not be written
  // (the old file then stays as it was).
  bool Save(const DualString& home, DownloadHost& host);

  // Frees every entry; the next Get loads the list again.
  void Free();

 private:
  struct EntryName {
    std::u16string_view operator()(const LocalFileEntry* entry) const { return entry->file.View(); }
  };
  void Append(LocalFileEntry* entry);
  LocalFileEntry* Find(const DualString& name);
  void Load(const DualString& home, DownloadHost& host);
  // Waits for a load LoadAhead started.
  void FinishLoadAhead() const {
    if (loader_.joinable()) loader_.join();
  }

  mutable std::thread loader_;

  BTList* entries_ = nullptr;
  // The first entry of each name, so that looking a name up does not walk
  // the whole list for every task (the list holds an entry per game file).
  // Entries are only ever appended or all freed; the index follows both.
  // The keys are views of the entries' own names (a name never changes once
  // listed), so the list holds each name once.
  KeyIndex<LocalFileEntry, char16_t, EntryName> firstEntryByName_;
};

}  // namespace hm
