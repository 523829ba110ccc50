#include "download/decompress.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/file_open.h"
#include "compress/lzari.h"
#include "download/download_host.h"
#include "download/engine.h"
#include "download/file_digests.h"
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

namespace {

// The decoder's output: written to the file and digested on the way, never
// past `limit` bytes (a write that would go past it fails whole).
class BoundedFileSink : public ByteSink {
 public:
  BoundedFileSink(std::FILE* file, uint64_t limit, ContentHasher* hasher)
      : file_(file), limit_(limit), hasher_(hasher) {}
  bool Write(const uint8_t* data, size_t size) override {
    if (size > limit_ - written_) {
      overflowed_ = true;
      return false;
    }
    if (std::fwrite(data, 1, size, file_) != size) return false;
    if (hasher_ != nullptr) hasher_->Update(data, size);
    written_ += size;
    return true;
  }
  uint64_t written() const { return written_; }
  bool overflowed() const { return overflowed_; }

 private:
  std::FILE* file_;
  uint64_t limit_;
  ContentHasher* hasher_;
  uint64_t written_ = 0;
  bool overflowed_ = false;
};

void TraceRefusal(DownloadEngine& engine, const char16_t* why, const DualString& source) {
  DualString line(why);
  line += source;
  engine.Host().Trace(line);
}

}  // namespace

bool DecodeFileLocked(DownloadEngine& engine, const DualString& destination, const DualString& source,
                      const StreamListing& listing, ContentHasher* output) {
  std::lock_guard<std::recursive_mutex> guard(engine.downloadLock);
  UniqueFile in = OpenFileDenyingWrites(source);
  if (!in) return false;
  // The size of what is open, not of what a path names now.
  if (std::fseek(in.get(), 0, SEEK_END) != 0) return false;
  const int64_t size = static_cast<int64_t>(std::ftell(in.get()));
  if (size < 0) return false;
  std::rewind(in.get());
  // The signed digest of the stream first: a stream that is not the listed
  // one is never decoded, whatever its header says.
  if (listing.streamSha256.HasValue()) {
    ContentHasher stream(false, true);
    if (!HashOpenFile(in.get(), &stream)) return false;
    if (!listing.streamSha256.Same(stream.Sha256())) {
      TraceRefusal(engine, u"压缩文件与清单的SHA-256不符，不解压：", source);
      return false;
    }
    std::rewind(in.get());
  }
  // The header next: an absurd declared length never creates the output.
  uint8_t header[4];
  if (std::fread(header, 1, 4, in.get()) != 4) return false;
  uint32_t declared = uint32_t{header[0]} | uint32_t{header[1]} << 8 | uint32_t{header[2]} << 16 |
                      uint32_t{header[3]} << 24;
  uint64_t limit = MaxDecodedSize(listing.streamSize >= 0 && listing.streamSize < size ? listing.streamSize : size);
  if (listing.decodedSize >= 0) {
    if (declared != static_cast<uint64_t>(listing.decodedSize)) {
      TraceRefusal(engine, u"解压文件声明长度与清单不符：", source);
      return false;
    }
    limit = static_cast<uint64_t>(listing.decodedSize);
  }
  if (declared > limit) {
    TraceRefusal(engine, u"解压文件声明长度超出上限：", source);
    return false;
  }
  std::rewind(in.get());
  UniqueFile out = OpenFile(destination, "wb");
  if (!out) return false;
  std::unique_ptr<LZARI> codec(new LZARI);  // large buffers: not on a thread's stack
  FileByteSource reader(in.get());
  // A listed size is exact: not one byte past it, even of a match that a
  // damaged stream ends inside.
  BoundedFileSink writer(out.get(), listing.decodedSize >= 0 ? limit : UINT64_MAX, output);
  LZARI::Status status = codec->Decode(reader, writer, limit);
  if (output != nullptr) output->Finish();
  const bool closed = CloseFile(out);
  if (writer.overflowed()) {
    TraceRefusal(engine, u"解压输出超出清单的解压大小，停止：", source);
  }
  return closed && status == LZARI::Status::kOk &&
         (listing.decodedSize < 0 || writer.written() == static_cast<uint64_t>(listing.decodedSize));
}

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
  StreamListing listing;
  listing.streamSize = task->filesize > 0 ? task->filesize : -1;
  listing.decodedSize = task->unzipsize;
  listing.streamSha256 = task->zipsha256;
  ContentHasher output = ContentHasher::ForPlacedFile(*task);
  if (!DecodeFileLocked(engine, work, zipped, listing, &output)) {
    // Nothing half-decoded is ever moved into place.
    RemoveFile(work);
    RemoveFile(zipped);
    DownloadAgain(engine, task, DualString(plain) += u"解压失败，重新下载");
    return;
  }
  // The decoded file must be the bytes the manifest names.
  ListedDigests check = CheckListedDigests(*task, output);
  if (check != ListedDigests::kMatch) {
    RemoveFile(work);
    RemoveFile(zipped);
    DownloadAgain(engine, task, DualString(plain) += DigestFailureText(check));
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
