#include "download/transfer.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/file_helpers.h"
#include "common/file_open.h"
#include "common/md5.h"
#include "common/module_path.h"
#include "download/download_host.h"
#include "download/engine.h"
#include "download/file_digests.h"
#include "download/file_ops.h"
#include "download/file_task.h"
#include "download/http_client.h"

namespace hm {
namespace {

// Longest exception text kept in a task's error field.
constexpr int32_t kMaxErrorText = 1024;
// The most a body may hold when the manifest gives no size for it (the
// manifest itself, a file of an unsized entry).
constexpr int64_t kMaxUnsizedBody = int64_t{256} << 20;

// The most bytes the task's file may have: the manifest's size for a
// scheduled task that has one.
int64_t AllowedSize(const FileTask& task) {
  return task.bprocing && task.filesize > 0 ? task.filesize : kMaxUnsizedBody;
}

DualString Decimal(int64_t value) { return DualString(std::to_string(value).c_str()); }

DualString Concat(std::initializer_list<DualString> parts) {
  DualString out;
  for (const DualString& part : parts) out += part;
  return out;
}

DualString Hex(uint32_t value) {
  DualString text(u"");
  text.AppendHex(value);
  return text;
}

// A trace line and a counted failure, under the lock.
void RecordFailure(DownloadEngine& engine, FileTask* task, const DualString& line) {
  std::lock_guard<std::recursive_mutex> guard(engine.downloadLock);
  engine.Host().Trace(line);
  DownloadEngine::CountFailure(task);
}

// One attempt's resources, released in this order whatever way it ends: the
// sink (what arrived is kept for a resume unless the attempt discarded or
// committed it), the response, the session.
struct Attempt {
  Attempt(DownloadEngine& e, FileTask* t) : engine(e), task(t) {}
  ~Attempt() {
    if (sink) sink->Close();
    response.reset();
    session.reset();
  }

  DownloadEngine& engine;
  FileTask* task;
  int step = 0;  // the stage reported with a caught exception ("setp=")
  std::unique_ptr<HttpSession> session;
  std::unique_ptr<HttpResponse> response;
  std::unique_ptr<DownloadSink> sink;
};

int32_t Transfer(Attempt& a, const TransferIo& io) {
  FileTask* task = a.task;
  DownloadEngine& engine = a.engine;
  const std::atomic<bool>& stopFlag = engine.stopFlag;

  a.step = 2;
  a.session = io.openSession();
  a.session->SetCancelFlag(&engine.stopFlag);
  if (stopFlag) return kTransferStopped;
  for (const HttpOptionSetting& setting : kSessionOptions) {
    a.step = setting.step;
    a.session->SetOption(setting.option, setting.value);
  }
  if (stopFlag) return kTransferStopped;

  DualString address = task->ServerFileName();
  address.Trim();
  a.sink = io.openSink(*task);

  // Resume from what an earlier attempt left only while the task says it
  // holds bytes.
  if (task->downloadfilesize > 0) task->downloadfilesize = static_cast<int32_t>(a.sink->ExistingSize());
  char headers[64] = "";
  if (task->downloadfilesize > 0) {
    std::snprintf(headers, sizeof headers, "RANGE: bytes=%ld -\r\n", static_cast<long>(task->downloadfilesize));
  }

  a.step = 6;
  a.response = a.session->OpenUrl(address, headers);
  if (!a.response) {
    RecordFailure(engine, task, Concat({task->filename, DualString(u"地址不能请求："), address}));
    return kTransferNoResponse;
  }
  if (stopFlag) return kTransferStopped;

  a.step = 7;
  uint32_t status = 0;
  uint32_t error = 0;
  if (!a.response->QueryStatus(&status, &error)) {
    engine.Host().SendToPlugin(Concat({DualString(u"pERROR=打开网页文件出错，错误码："), Hex(error)}));
    RecordFailure(engine, task, Concat({task->filename, DualString(u"打开网页文件出错，错误码："),
                                DualString(static_cast<int32_t>(error))}));
    return kTransferBadStatus;
  }
  if (status == 404) {
    // The marker tells the game client that the server has no such file.
    if (UniqueFile marker = OpenFile(Concat({task->LocalFileName(), DualString(u".temp")}), "w")) {
      std::fputs("temp", marker.get());
    }
    std::lock_guard<std::recursive_mutex> guard(engine.downloadLock);
    engine.Host().Trace(Concat({DualString(u"no file "), address}));
    DownloadEngine::CountFailure(task);
    if (!task->bprocing) engine.SetLoadState(task, kLoadComplete);
    return kTransferBadStatus;
  }
  if (status < 200 || status > 299) {
    a.step = 120;
    if (status == 416) {
      // The range starts at or past the end of the file: what was kept
      // cannot be continued (it may already be whole but was never placed).
      // Start again from 0 next time instead of asking for the same range for ever.
      a.sink->Discard();
      task->downloadfilesize = 0;
    }
    RecordFailure(engine, task, Concat({task->filename, DualString(u"othererr="), Hex(status)}));
    return kTransferBadStatus;
  }
  if (stopFlag) return kTransferStopped;

  a.step = 8;
  int64_t offset = status == 206 ? static_cast<int64_t>(task->downloadfilesize) : 0;
  // A range answer must continue the file where it was asked to: bytes from
  // anywhere else would be appended in the wrong place.
  if (status == 206 && a.response->RangeStart() != offset) {
    a.sink->Discard();
    task->downloadfilesize = 0;
    RecordFailure(engine, task, Concat({task->filename, DualString(u"续传位置不符："),
                                Decimal(a.response->RangeStart()), DualString(u"/"), Decimal(offset)}));
    return kTransferBadStatus;
  }
  const int64_t allowed = AllowedSize(*task);
  const int64_t announced = a.response->ContentLength();
  if (announced >= 0 && offset + announced > allowed) {
    a.sink->Discard();
    task->downloadfilesize = 0;
    RecordFailure(engine, task, Concat({task->filename, DualString(u"文件长度超出清单："), Decimal(offset + announced),
                                DualString(u"/"), Decimal(allowed)}));
    return kTransferBadStatus;
  }
  if (offset == 0) task->downloadfilesize = 0;
  // Every failed attempt counts, so that a file that can never be written
  // waits its turn instead of being started again on every tick.
  if (!a.sink->Open(offset)) {
    RecordFailure(engine, task, Concat({task->filename, DualString(u"临时文件不能打开")}));
    return kTransferNoTempFile;
  }

  int64_t received = 0;
  std::vector<char> block(kTransferBlock);
  using Clock = std::chrono::steady_clock;
  const Clock::time_point started = Clock::now();
  Clock::time_point windowStart = started;
  int64_t windowBytes = 0;
  a.step = 10;
  for (;;) {
    uint32_t n = a.response->Read(block.data(), kTransferBlock);
    if (n == 0) break;
    const Clock::time_point now = Clock::now();
    windowBytes += n;
    if (now - windowStart >= std::chrono::seconds(io.rateWindowSeconds)) {
      if (windowBytes < kMinRate * io.rateWindowSeconds) {
        throw TransferError(Concat({DualString(u"下载速度过慢："), Decimal(windowBytes), DualString(u"字节/"),
                                    Decimal(io.rateWindowSeconds), DualString(u"秒")}));
      }
      windowStart = now;
      windowBytes = 0;
    }
    if (io.deadlineSeconds > 0 && now - started > std::chrono::seconds(io.deadlineSeconds)) {
      throw TransferError(DualString(u"下载超时"));
    }
    a.step = 11;
    if (!a.sink->Append(block.data(), n)) throw TransferError(DualString(u"写入失败：") += task->LocalFileName());
    received += n;
    if (offset + received > allowed) {
      a.sink->Discard();
      task->downloadfilesize = 0;
      RecordFailure(engine, task, Concat({task->filename, DualString(u"文件长度超出清单："), Decimal(offset + received),
                                  DualString(u"/"), Decimal(allowed)}));
      return kTransferBadStatus;
    }
    task->downloadfilesize += static_cast<int32_t>(n);
    if (stopFlag) return kTransferStopped;  // what arrived stays for a later resume
    a.step = 12;
  }
  a.step = 12;
  if (!a.sink->Close()) throw TransferError(DualString(u"写入失败：") += task->LocalFileName());
  // A connection that closed before the announced length is a broken
  // transfer, not the end of the file, whether or not the HTTP layer said so.
  if (announced >= 0 && received != announced) {
    throw TransferError(Concat({DualString(u"连接在正文收完之前关闭："), Decimal(received), DualString(u"/"),
                                Decimal(announced)}));
  }

  if (task->bprocing && task->downloadfilesize != task->filesize) {
    if (task->downloadfilesize > 0 && task->isres) {
      task->sizeaccepted = 1;
    } else {
      a.step = 13;
      a.sink->Discard();
      task->downloadfilesize = 0;
      RecordFailure(engine, task, Concat({task->filename, DualString(u"文件下载大小与配置大小不符")}));
      return kTransferStopped;
    }
  }

  // Files placed as they arrive must be the bytes the manifest names (its
  // MD5, and its SHA-256 where it gives one); a file to decompress is
  // checked by its stream's digest before it is decoded and by these once
  // it is.
  if (task->npc != 1 && (task->md5.HasText() || task->sha256.HasValue())) {
    ContentHasher hasher = ContentHasher::ForPlacedFile(*task);
    ListedDigests check = a.sink->Hash(&hasher) ? CheckListedDigests(*task, hasher) : ListedDigests::kOtherMd5;
    if (check != ListedDigests::kMatch) {
      a.step = 13;
      a.sink->Discard();
      task->downloadfilesize = 0;
      RecordFailure(engine, task, Concat({task->filename, DualString(DigestFailureText(check))}));
      return kTransferStopped;
    }
  }

  a.step = 14;
  if (!a.sink->Commit()) {
    engine.Host().SendToPlugin(DualString(u"pERROR=改名不成功，应该是文件被另一个线程占用"));
    RecordFailure(engine, task, Concat({task->filename, DualString(u"改名不成功")}));
    return kTransferNoResponse;
  }
  // The file is here now: an earlier "no such file" marker no longer holds.
  RemoveFile(Concat({task->LocalFileName(), DualString(u".temp")}));
  engine.SetLoadState(task, task->npc == 1 ? kLoadDownloaded : kLoadComplete);
  return kTransferDone;
}

int32_t Caught(Attempt& a, DualString message) {
  FileTask* task = a.task;
  DownloadEngine& engine = a.engine;
  // The HTTP layer gave up because the program is closing: not a failure.
  if (engine.stopFlag) return kTransferStopped;
  std::u16string text(message.Wide(), std::min(message.length, kMaxErrorText));
  DualString error(text.c_str());
  error += u" setp=";
  error += static_cast<int32_t>(a.step);
  error += u"file=";
  error += task->filename;
  std::lock_guard<std::recursive_mutex> guard(engine.downloadLock);
  task->error = error;
  engine.Host().Trace(error);
  engine.Host().Trace(task->ServerFileName());
  DownloadEngine::CountFailure(task);
  return kTransferException;
}

}  // namespace

const TransferIo& DefaultTransferIo() {
  static const TransferIo io{
      [] { return OpenHttpSession(ModuleBaseName()); },
      [](const FileTask& task) -> std::unique_ptr<DownloadSink> {
        return std::unique_ptr<DownloadSink>(new FileSink(task.LocalFileName()));
      },
  };
  return io;
}

int32_t RunTransfer(DownloadEngine& engine, FileTask* task, const TransferIo& io) {
  if (task->bmul) task->binthread = 1;
  int32_t result;
  {
    Attempt attempt(engine, task);
    try {
      result = Transfer(attempt, io);
    } catch (const TransferError& e) {
      result = Caught(attempt, e.Message());
    } catch (const std::exception& e) {
      result = Caught(attempt, DualString(e.what()));
    }
  }
  if (task->bmul) {
    std::lock_guard<std::recursive_mutex> guard(engine.downloadLock);
    engine.scheduledRunning -= 1;
    int32_t state = task->loadstate;
    engine.budget.TransferEnded(state == kLoadDownloaded || state == kLoadComplete);
    // Ends under the lock and wakes the pass while holding it: a stop that
    // sees this thread end takes the lock before it frees the task or lets
    // the engine go, so neither is touched after that.
    task->bover = 1;
    task->binthread = 0;
    engine.WakeForPass();
    return result;
  }
  task->bover = 1;
  task->binthread = 0;
  return result;
}

bool DownloadOne(DownloadEngine& engine, const DualString& localPath, const DualString& address,
                 const DualString& name, int32_t* result) {
  std::unique_ptr<FileTask> task(new FileTask);
  task->filename = name;
  task->localfilename = localPath;
  task->serverfilename = address;
  EnsureParentDirectory(localPath);
  TransferIo io = DefaultTransferIo();
  io.deadlineSeconds = kManifestDeadlineSeconds;
  int32_t code = RunTransfer(engine, task.get(), io);
  if (result != nullptr) *result = code;
  return code == kTransferDone;
}

}  // namespace hm
