#include "download/transfer.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/launch_records.h"
#include "app/time_record.h"
#include "common/file_helpers.h"
#include "common/file_open.h"
#include "common/module_path.h"
#include "download/download_host.h"
#include "download/engine_state.h"
#include "download/file_ops.h"
#include "download/file_task.h"
#include "download/http_client.h"

namespace hm {
namespace {

// Longest exception text kept in a task's error field.
constexpr int32_t kMaxErrorText = 1024;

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

// RecordTime and a counted failure, under the lock.
void RecordFailure(FileTask* task, const DualString& line) {
  std::lock_guard<std::recursive_mutex> guard(downloadLock);
  RecordTime(line);
  CountFailure(task);
}

// One attempt's resources, released in this order whatever way it ends: the
// temporary file, the response, the session.
struct Attempt {
  explicit Attempt(FileTask* t) : task(t) {}
  ~Attempt() {
    CloseTemp();
    response.reset();
    session.reset();
  }
  bool CloseTemp() {
    if (temp == nullptr) return true;
    bool ok = std::fclose(temp) == 0;
    temp = nullptr;
    return ok;
  }

  FileTask* task;
  int step = 0;  // the stage reported with a caught exception ("setp=")
  std::unique_ptr<HttpSession> session;
  std::unique_ptr<HttpResponse> response;
  std::FILE* temp = nullptr;
};

DualString FileError(const char16_t* what, const DualString& path) {
  return Concat({DualString(what), path});
}

int32_t Transfer(Attempt& a) {
  FileTask* task = a.task;

  a.step = 2;
  a.session = OpenHttpSession(ModuleBaseName());
  if (stopFlag) return kTransferStopped;
  for (const HttpOptionSetting& setting : kSessionOptions) {
    a.step = setting.step;
    a.session->SetOption(setting.option, setting.value);
  }
  if (stopFlag) return kTransferStopped;

  task->serverfilename.Trim();

  // Resume from the temporary file only while the task says it holds bytes.
  DualString tempPath = Concat({task->localfilename, DualString(u".tmp")});
  if (task->downloadfilesize > 0) {
    uint32_t size = 0;
    task->downloadfilesize = FileSizeOf(tempPath, &size) ? static_cast<int32_t>(size) : 0;
  }
  char headers[64] = "";
  if (task->downloadfilesize > 0) {
    std::snprintf(headers, sizeof headers, "RANGE: bytes=%ld -\r\n", static_cast<long>(task->downloadfilesize));
  }

  a.step = 6;
  a.response = a.session->OpenUrl(task->serverfilename, headers);
  if (!a.response) return kTransferNoResponse;
  if (stopFlag) return kTransferStopped;

  a.step = 7;
  uint32_t status = 0;
  uint32_t error = 0;
  if (!a.response->QueryStatus(&status, &error)) {
    Host().SendToPlugin(Concat({DualString(u"pERROR=打开网页文件出错，错误码："), Hex(error)}));
    RecordFailure(task, Concat({task->filename, DualString(u"打开网页文件出错，错误码："),
                                DualString(static_cast<int32_t>(error))}));
    return kTransferBadStatus;
  }
  if (status == 404) {
    // The marker tells the game client that the server has no such file.
    if (std::FILE* marker = OpenFile(Concat({task->localfilename, DualString(u".temp")}), "w")) {
      std::fputs("temp", marker);
      std::fclose(marker);
    }
    std::lock_guard<std::recursive_mutex> guard(downloadLock);
    RecordTime(Concat({DualString(u"no file "), task->serverfilename}));
    CountFailure(task);
    if (!task->bprocing) SetLoadState(task, kLoadComplete);
    return kTransferBadStatus;
  }
  if (status < 200 || status > 299) {
    a.step = 120;
    if (status == 416) {
      // The range starts at or past the end of the file: the temporary file
      // cannot be continued (it may already be whole but was never placed).
      // Start again from 0 next time instead of asking for the same range for ever.
      RemoveFile(tempPath);
      task->downloadfilesize = 0;
    }
    RecordFailure(task, Concat({task->filename, DualString(u"othererr="), Hex(status)}));
    return kTransferBadStatus;
  }
  if (stopFlag) return kTransferStopped;

  a.step = 8;
  if (status == 206) {
    a.temp = OpenFile(tempPath, "ab");
  } else {
    a.temp = OpenFile(tempPath, "wb");
    task->downloadfilesize = 0;
  }
  if (a.temp == nullptr) return kTransferNoTempFile;

  const int64_t announced = a.response->ContentLength();
  int64_t received = 0;
  std::vector<char> block(kTransferBlock);
  a.step = 10;
  for (;;) {
    uint32_t n = a.response->Read(block.data(), kTransferBlock);
    if (n == 0) break;
    a.step = 11;
    if (std::fwrite(block.data(), 1, n, a.temp) != n) throw TransferError(FileError(u"写入失败：", tempPath));
    received += n;
    task->downloadfilesize += static_cast<int32_t>(n);
    if (stopFlag) {
      a.CloseTemp();  // what arrived stays for a later resume
      return kTransferStopped;
    }
    a.step = 12;
  }
  a.step = 12;
  if (!a.CloseTemp()) throw TransferError(FileError(u"写入失败：", tempPath));
  // A connection that closed before the announced length is a broken
  // transfer, not the end of the file, whether or not the HTTP layer said so.
  if (announced >= 0 && received != announced) {
    DualString text(u"连接在正文收完之前关闭：");
    text += static_cast<int32_t>(received);
    text += u"/";
    text += static_cast<int32_t>(announced);
    throw TransferError(text);
  }

  if (task->bprocing && task->downloadfilesize != task->filesize) {
    if (task->downloadfilesize > 0 && task->isres) {
      task->sizeaccepted = 1;
    } else {
      a.step = 13;
      RemoveFile(tempPath);
      task->downloadfilesize = 0;
      RecordFailure(task, Concat({task->filename, DualString(u"文件下载大小与配置大小不符")}));
      return kTransferStopped;
    }
  }

  a.step = 14;
  RemoveFile(task->localfilename);
  a.step = 15;
  if (!RenameFile(tempPath, task->localfilename)) {
    Host().SendToPlugin(DualString(u"pERROR=改名不成功，应该是文件被另一个线程占用"));
    return kTransferNoResponse;
  }
  SetLoadState(task, task->npc == 1 ? kLoadDownloaded : kLoadComplete);
  return kTransferDone;
}

int32_t Caught(Attempt& a, DualString message) {
  FileTask* task = a.task;
  std::u16string text(message.Wide(), std::min(message.length, kMaxErrorText));
  DualString error(text.c_str());
  error += u" setp=";
  error += static_cast<int32_t>(a.step);
  error += u"file=";
  error += task->filename;
  std::lock_guard<std::recursive_mutex> guard(downloadLock);
  task->error = error;
  RecordTime(error);
  RecordTime(task->serverfilename);
  CountFailure(task);
  return kTransferException;
}

}  // namespace

DualString CdnFileAddress(const DualString& idx) {
  DualString version(currentServer.clientVersion);
  return Concat({currentServer.cdnAddress, version, DualString(u"/"), version, DualString(u"_"), idx,
                 DualString(u".my")});
}

int32_t RunTransfer(FileTask* task) {
  if (task->bmul) {
    task->binthread = 1;
    if (!task->isres) task->serverfilename = CdnFileAddress(task->idx);
  }
  int32_t result;
  {
    Attempt attempt(task);
    try {
      result = Transfer(attempt);
    } catch (const TransferError& e) {
      result = Caught(attempt, e.Message());
    } catch (const std::exception& e) {
      result = Caught(attempt, DualString(e.what()));
    }
  }
  if (task->bmul) {
    std::lock_guard<std::recursive_mutex> guard(downloadLock);
    scheduledRunning -= 1;
    int32_t state = task->loadstate;
    bool placed = state == kLoadDownloaded || state == kLoadComplete;
    budgetFactor = budgetFactor * (placed ? 1.1f : 0.9f);
  }
  task->bover = 1;
  task->binthread = 0;
  return result;
}

bool DownloadOne(const DualString& localPath, const DualString& address, const DualString& name,
                 int32_t* result) {
  std::unique_ptr<FileTask> task(new FileTask);
  task->filename = name;
  task->localfilename = localPath;
  task->serverfilename = address;
  EnsureParentDirectory(localPath);
  int32_t code = RunTransfer(task.get());
  if (result != nullptr) *result = code;
  return code == kTransferDone;
}

}  // namespace hm
