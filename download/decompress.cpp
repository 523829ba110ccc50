#include "download/decompress.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/file_open.h"
#include "compress/lzari.h"
#include "download/download_host.h"
#include "download/engine_state.h"
#include "download/file_ops.h"
#include "download/file_task.h"

namespace hm {
namespace {

void Nap() { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }

bool QueueEmpty() {
  std::lock_guard<std::recursive_mutex> guard(downloadLock);
  return decompressQueue.count == 0;
}

// Sends the task back to the scheduler for a fresh download.
void DownloadAgain(FileTask* task, DualString message, bool countFailure) {
  task->downloadfilesize = 0;
  Host().Trace(message);
  std::lock_guard<std::recursive_mutex> guard(downloadLock);
  if (countFailure) CountFailure(task);
  SetLoadState(task, kLoadWaiting);
}

}  // namespace

bool DecodeFileLocked(const DualString& destination, const DualString& source) {
  std::lock_guard<std::recursive_mutex> guard(downloadLock);
  std::unique_ptr<LZARI> codec(new LZARI);  // large buffers: not on a thread's stack
  return codec->DecodeFile(NarrowFilePath(destination).c_str(), NarrowFilePath(source).c_str());
}

void DecompressTask(FileTask* task) {
  DualString zipped(task->localfilename);
  DualString plain;
  if (zipped.length > 4) {
    std::u16string text(zipped.Wide(), zipped.length - 4);
    plain = text.c_str();
  }
  if (!plain.HasText()) {
    DownloadAgain(task, DualString(u"解压文件名无效：") += zipped, true);
    return;
  }
  DualString work(plain);
  work += u".ztemp";

  RemoveFile(work);
  if (!DecodeFileLocked(work, zipped)) {
    // Nothing half-decoded is ever moved into place.
    RemoveFile(work);
    RemoveFile(zipped);
    DownloadAgain(task, DualString(plain) += u"解压失败，重新下载", true);
    return;
  }
  RemoveFile(zipped);
  RemoveFile(plain);
  if (!RenameFile(work, plain)) {
    DownloadAgain(task, DualString(plain) += u"不能访问，请确保该文件不被其他应用访问", false);
    return;
  }
  std::lock_guard<std::recursive_mutex> guard(downloadLock);
  SetLoadState(task, kLoadComplete);
  decompressedCount += 1;
}

void DecompressWorker() {
  for (;;) {
    Nap();
    if (stopFlag && QueueEmpty()) return;
    while (!QueueEmpty()) {
      if (stopFlag) return;
      FileTask* task;
      {
        std::lock_guard<std::recursive_mutex> guard(downloadLock);
        task = static_cast<FileTask*>(decompressQueue.get(0));
        decompressQueue.removeAt(0);
      }
      if (task == nullptr) {
        Host().ShowMessage(DualString(u"pf空指针"));
        continue;
      }
      DecompressTask(task);
      Nap();
    }
  }
}

}  // namespace hm
