#include "download/download_sink.h"

#include "download/file_digests.h"
#include "download/file_ops.h"

namespace hm {

FileSink::FileSink(const DualString& target) : target_(target), temp_(target) { temp_ += u".tmp"; }

int64_t FileSink::ExistingSize() {
  int64_t size = 0;
  return FileSizeOf(temp_, &size) ? size : 0;
}

bool FileSink::Open(int64_t offset) {
  file_.reset();
  if (offset <= 0) {
    file_ = OpenFile(temp_, "wb");
    return static_cast<bool>(file_);
  }
  // Keep exactly the first `offset` bytes: a longer file (bytes of an answer
  // that was cut off mid-block) would otherwise shift the rest of the body.
  int64_t size = 0;
  if (!FileSizeOf(temp_, &size) || size < offset) return false;
  if (size > offset && !TruncateFile(temp_, offset)) return false;
  file_ = OpenFile(temp_, "ab");
  return static_cast<bool>(file_);
}

bool FileSink::Append(const char* data, size_t size) {
  return file_ && std::fwrite(data, 1, size, file_.get()) == size;
}

bool FileSink::Close() { return CloseFile(file_); }

bool FileSink::Commit() {
  if (!Close()) return false;
  RemoveFile(target_);
  return RenameFile(temp_, target_);
}

bool FileSink::Hash(ContentHasher* hasher) { return HashFile(temp_, hasher); }

void FileSink::Discard() {
  file_.reset();
  RemoveFile(temp_);
}

}  // namespace hm
