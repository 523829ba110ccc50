/*
 * Checks a file's MD5 and SHA-256 in one read. ContentHasher creates only the digest objects it is
 * asked for. HashOpenFile streams 64 KiB blocks into the hasher and then calls Finish.
 * CheckListedDigests compares the results with the task's manifest digests, MD5 first.
 */
#include "download/file_digests.h"

#include <vector>

#include "common/file_open.h"
#include "download/file_task.h"

namespace hm {

ContentHasher::ContentHasher(bool md5, bool sha256) {
  if (md5) md5_.reset(new CMD5Checksum);
  if (sha256) sha256_.reset(new hm::Sha256);
}

ContentHasher ContentHasher::ForPlacedFile(const FileTask& task) {
  // Only the digests the task lists are taken; a task with neither gets a hasher that computes
  // nothing, and it then always matches.
  return ContentHasher(task.md5.HasText(), task.sha256.HasValue());
}

void ContentHasher::Update(const void* data, size_t size) {
  if (md5_) md5_->Update(static_cast<const uint8_t*>(data), size);
  if (sha256_) sha256_->Update(data, size);
}

void ContentHasher::Finish() {
  if (md5_) {
    uint8_t digest[16];
    md5_->Final(digest);
    md5Digest_ = Md5Digest(CMD5Checksum::FormatDigest(digest));
    // Because the objects are reset, a second Finish leaves the stored digests as they are.
    md5_.reset();
  }
  if (sha256_) {
    sha256Digest_ = sha256_->Finish();
    sha256_.reset();
  }
}

bool HashOpenFile(std::FILE* file, ContentHasher* hasher) {
  std::vector<char> block(size_t{1} << 16);
  for (;;) {
    size_t n = std::fread(block.data(), 1, block.size(), file);
    if (n > 0) hasher->Update(block.data(), n);
    // A short read means end of file or an error; ferror below tells the two apart.
    if (n < block.size()) break;
  }
  if (std::ferror(file)) return false;
  hasher->Finish();
  return true;
}

bool HashFile(const DualString& path, ContentHasher* hasher) {
  UniqueFile file = OpenFileForRead(path);
  return file && HashOpenFile(file.get(), hasher);
}

ListedDigests CheckListedDigests(const FileTask& task, const ContentHasher& hasher) {
  // When both digests differ, kOtherMd5 is the result.
  if (task.md5.HasText() && !task.md5.Same(hasher.Md5())) return ListedDigests::kOtherMd5;
  if (task.sha256.HasValue() && !task.sha256.Same(hasher.Sha256())) return ListedDigests::kOtherSha256;
  return ListedDigests::kMatch;
}

const char16_t* DigestFailureText(ListedDigests result) {
  return result == ListedDigests::kOtherSha256 ? u"文件校验失败（SHA-256不符），重新下载"
                                               : u"文件校验失败（MD5不符），重新下载";
}

}  // namespace hm
