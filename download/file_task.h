// FileTask: the record of one downloadable file.
//
// Threading: the user-interface thread creates tasks, fills them from the
// manifest and schedules them; a transfer thread owns a task's transfer fields
// while `binthread` is set, and the decompression worker owns it while it is
// queued. The fields that one thread writes while another may read them
// (`loadstate`, the flags, `downloadfilesize`, `errortime`) are atomics, so
// the scheduler and the monitor may read them at any time without the lock.
// `loadstate` is written only through SetLoadState or under downloadLock, and
// `errortime` is counted only under downloadLock. The texts belong to whoever
// owns the task at the moment; `error` is written under downloadLock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "common/dual_string.h"
#include "common/md5_digest.h"
#include "common/sha256.h"
#include "download/compact_text.h"

namespace hm {

// Values of FileTask::loadstate.
enum LoadState : int32_t {
  kLoadWaiting = 0,        // waiting for a transfer
  kLoadDownloaded = 1,     // downloaded, to be decompressed
  kLoadDecompressing = 2,  // in the decompression queue
  kLoadComplete = 3,       // in place
  kLoadCounted = 4,        // finished and counted by the scheduler
};

// Where the tasks of one manifest go on disk and come from: shared by all of
// them, never changed once made.
struct TaskPlaces {
  DualString home;             // the home directory, ending in "\"
  DualString cdnAddress;       // the CDN address
  DualString resourceAddress;  // the resource address
};

// Where a manifest name differs from its key ("/" for "\\", a capital for
// a small letter): up to 15 places, each below 256, kept inside the task.
struct NameCase {
  uint8_t count = 0;
  uint8_t at[15] = {};
};

// Failures counted on one task never go above this.
constexpr uint8_t kMaxFailures = 7;

struct FileTask {
  FileTask() = default;
  FileTask(const FileTask&) = delete;
  FileTask& operator=(const FileTask&) = delete;

  // Texts first, numbers and flags after them: no gaps between fields.
  DualString filename;                   // key: the normalised manifest name
  // Target path on disk and download address, as set by whoever sets them
  // (a transfer's own address, DownloadOne's paths). Without a value, a
  // manifest's task works both out from its key, its name and `places`
  // when asked: a game holds a task per file, and these two texts would be
  // most of its size. Read them through LocalFileName and ServerFileName.
  DualString localfilename;
  DualString serverfilename;
  std::shared_ptr<const TaskPlaces> places;
  // The manifest's "file" value, unchanged. A manifest's name differs from
  // its key only in letter case and "/" (the reader refuses any other
  // difference), so a task keeps the places where it differs (`nameCase`)
  // instead of a second copy of the name: DownloadName rebuilds it. A value
  // set here is used as it is.
  DualString downloadname;
  NameCase nameCase;
  CompactText needfirstdownload;         // the NeedFirstDownLoad text
  DualString error;                      // text of the last caught transfer exception
  Md5Digest md5;                         // the manifest's MD5; none when it gives no digest
  // The manifest's SHA-256 of the file as placed ("sha256") and, for a
  // compressed entry, of the stream downloaded ("zipsha256"); none when it
  // gives none (manifests of earlier publications).
  Sha256Digest sha256;
  Sha256Digest zipsha256;
  CompactText idx;                       // names the file on the CDN
  std::atomic<int32_t> loadstate{0};
  int32_t inx = 0;                       // position in the server manifest, from 0
  int32_t npc = 0;                       // needcompress: 0 plain, 1 decompress after download, 2 keep compressed
  int32_t filectime = 0;                 // manifest ctime
  std::atomic<int32_t> downloadfilesize{0};  // bytes received so far (size of the .tmp file)
  int32_t filesize = 0;                  // manifest size
  int32_t unzipsize = -1;                // decoded size of a compressed entry ("unzipsize"); -1: not given
  int32_t waitpasses = 0;                // scheduling passes to wait before the next attempt
  std::atomic<uint8_t> bprocing{0};      // admitted to the active table; the transfer checks the size
  std::atomic<uint8_t> sizeaccepted{0};  // size differed from filesize but was accepted
  std::atomic<uint8_t> bover{0};         // ready for a new attempt
  std::atomic<uint8_t> bmul{0};          // started by the scheduling pass
  std::atomic<uint8_t> binthread{0};     // a transfer thread runs for it
  std::atomic<uint8_t> errortime{0};     // counted failures, at most kMaxFailures
  uint8_t isres = 1;                     // take the file from the resource address

  // downloadname, or else the key with "/" and capitals back where nameCase
  // says.
  DualString DownloadName() const;
  // The places where `name` differs from `key` as nameCase keeps them;
  // false when the name cannot be rebuilt so (then it is kept whole).
  static bool NameCaseOf(const DualString& name, const DualString& key, NameCase* places);
  // localfilename, or else home + filename, with ".zip" when npc is not 0.
  DualString LocalFileName() const;
  // serverfilename, or else the resource address (isres) or the CDN address
  // + the name's path (each segment percent-encoded), with ".zip" when npc
  // is not 0.
  DualString ServerFileName() const;
};

}  // namespace hm
