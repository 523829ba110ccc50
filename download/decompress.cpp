#include "download/decompress.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/file_open.h"
#include "common/md5.h"
#include "compress/lzari.h"
#include "download/download_host.h"
#include "download/engine.h"
#include "download/file_ops.h"
#include "download/file_task.h"

namespace hm {
namespace {

void Nap() { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }

bool QueueEmpty(DownloadEngine& engine) {
  std::lock_guard<std::recursive_mutex> guard(engine.downloadLock);
  return engine.decompressQueue.count == 0;
}

// Sends the task back to the scheduler for a fresh download.
void DownloadAgain(DownloadEngine& engine, FileTask* task, DualString message) {
  task->downloadfilesize = 0;
  engine.Host().Trace(message);
  std::lock_guard<std::recursive_mutex> guard(engine.downloadLock);
  DownloadEngine::CountFailure(task);
  engine.SetLoadState(task, kLoadWaiting);
}

}  // namespace

uint64_t MaxDecodedSize(int64_t streamSize) {
  return static_cast<uint64_t>(streamSize > 0 ? streamSize : 0) * 1024 + (64u << 10);
}

bool DecodeFileLocked(DownloadEngine& engine, const DualString& destination, const DualString& source,
                      int64_t listedSize) {
  std::lock_guard<std::recursive_mutex> guard(engine.downloadLock);
  int64_t size = 0;
  if (!FileSizeOf(source, &size)) return false;
  UniqueFile in = OpenFile(source, "rb");
  if (!in) return false;
  // The header first: an absurd declared length never creates the output.
  uint8_t header[4];
  if (std::fread(header, 1, 4, in.get()) != 4) return false;
  uint32_t declared = uint32_t{header[0]} | uint32_t{header[1]} << 8 | uint32_t{header[2]} << 16 |
                      uint32_t{header[3]} << 24;
  const uint64_t limit = MaxDecodedSize(listedSize >= 0 && listedSize < size ? listedSize : size);
  if (declared > limit) {
    DualString line(u"解压文件声明长度超出上限：");
    line += source;
    engine.Host().Trace(line);
    return false;
  }
  std::rewind(in.get());
  UniqueFile out = OpenFile(destination, "wb");
  if (!out) return false;
  std::unique_ptr<LZARI> codec(new LZARI);  // large buffers: not on a thread's stack
  FileByteSource reader(in.get());
  FileByteSink writer(out.get());
  LZARI::Status status = codec->Decode(reader, writer, limit);
  return CloseFile(out) && status == LZARI::Status::kOk;
}

namespace {

// The decoded file must be the bytes the manifest names.
bool DecodedAsListed(const FileTask& task, const DualString& decoded) {
  return !task.md5.HasText() || task.md5.Same(Md5Digest(CMD5Checksum::GetMD5(decoded)));
}

}  // namespace

void DecompressTask(DownloadEngine& engine, FileTask* task) {
  DualString zipped(task->LocalFileName());
  DualString plain;
  if (zipped.length > 4) {
    std::u16string text(zipped.Wide(), zipped.length - 4);
    plain = text.c_str();
  }
  if (!plain.HasText()) {
    DownloadAgain(engine, task, DualString(u"解压文件名无效：") += zipped);
    return;
  }
  DualString work(plain);
  work += u".ztemp";

  RemoveFile(work);
  if (!DecodeFileLocked(engine, work, zipped, task->filesize > 0 ? task->filesize : -1)) {
    // Nothing half-decoded is ever moved into place.
    RemoveFile(work);
    RemoveFile(zipped);
    DownloadAgain(engine, task, DualString(plain) += u"解压失败，重新下载");
    return;
  }
  if (!DecodedAsListed(*task, work)) {
    RemoveFile(work);
    RemoveFile(zipped);
    DownloadAgain(engine, task, DualString(plain) += u"文件校验失败（MD5不符），重新下载");
    return;
  }
  RemoveFile(zipped);
  RemoveFile(plain);
  if (!RenameFile(work, plain)) {
    DownloadAgain(engine, task, DualString(plain) += u"不能访问，请确保该文件不被其他应用访问");
    return;
  }
  std::lock_guard<std::recursive_mutex> guard(engine.downloadLock);
  engine.SetLoadState(task, kLoadComplete);
  engine.decompressedCount += 1;
}

void DecompressWorker(DownloadEngine& engine) {
  for (;;) {
    Nap();
    if (engine.stopFlag && QueueEmpty(engine)) return;
    while (!QueueEmpty(engine)) {
      if (engine.stopFlag) return;
      FileTask* task;
      {
        std::lock_guard<std::recursive_mutex> guard(engine.downloadLock);
        task = static_cast<FileTask*>(engine.decompressQueue.get(0));
        engine.decompressQueue.removeAt(0);
      }
      if (task == nullptr) {
        engine.Host().ShowMessage(DualString(u"pf空指针"));
        continue;
      }
      DecompressTask(engine, task);
      engine.RestAfterDecode();
    }
  }
}

}  // namespace hm
