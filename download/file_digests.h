// Whether bytes are the file a manifest entry names: its MD5 and, where the
// manifest carries one, its SHA-256. Both are taken in one pass over the
// bytes, and only the ones the entry gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "common/dual_string.h"
#include "common/md5.h"
#include "common/md5_digest.h"
#include "common/sha256.h"

namespace hm {

struct FileTask;

// Digests bytes as they pass: MD5, SHA-256 or both.
class ContentHasher {
 public:
  ContentHasher(bool md5, bool sha256);
  // The digests a task's placed file is checked by.
  static ContentHasher ForPlacedFile(const FileTask& task);

  void Update(const void* data, size_t size);
  // Ends both digests.
  void Finish();

  const Md5Digest& Md5() const { return md5Digest_; }  // after Finish; none when not taken
  const std::string& Sha256() const { return sha256Digest_; }  // 32 bytes after Finish; empty when not taken

 private:
  std::unique_ptr<CMD5Checksum> md5_;
  std::unique_ptr<hm::Sha256> sha256_;
  Md5Digest md5Digest_;
  std::string sha256Digest_;
};

// Feeds the whole file to `hasher` and finishes it; false when it cannot be
// read to its end.
bool HashFile(const DualString& path, ContentHasher* hasher);
bool HashOpenFile(std::FILE* file, ContentHasher* hasher);

enum class ListedDigests {
  kMatch,         // every digest the entry gives is the bytes'
  kOtherMd5,      // the MD5 differs
  kOtherSha256,   // the SHA-256 differs
};

// What the finished digests say of the bytes against the task's entry.
ListedDigests CheckListedDigests(const FileTask& task, const ContentHasher& hasher);

// The trace text of a refused file: "文件校验失败（MD5不符），重新下载" or its
// SHA-256 form.
const char16_t* DigestFailureText(ListedDigests result);

}  // namespace hm
