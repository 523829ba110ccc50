// Reading, copying and LZARI-encoding files while digesting what passes
// through, and writing every output under a temporary name that is renamed
// into place only when complete.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/md5.h"
#include "compress/lzari.h"

namespace hm {
namespace hmpack {

// Largest file the tool stores: the stream header holds the length in 32 bits.
constexpr uint64_t kMaxFileSize = 0xFFFFFFFFu - 4096;

// Reads a file, digesting and counting what passes through.
class HashingFileSource : public ByteSource {
 public:
  explicit HashingFileSource(std::FILE* f) : file_(f) {}
  std::ptrdiff_t Read(uint8_t* buffer, size_t size) override {
    size_t n = std::fread(buffer, 1, size, file_);
    if (n == 0 && std::ferror(file_)) return -1;
    md5_.Update(buffer, n);
    count_ += n;
    return static_cast<std::ptrdiff_t>(n);
  }
  std::string Hex();  // ends the digest
  uint64_t count() const { return count_; }

 private:
  std::FILE* file_;
  CMD5Checksum md5_;
  uint64_t count_ = 0;
};

// Writes to a file (when given), digesting and counting; can cap the count.
class HashingSink : public ByteSink {
 public:
  explicit HashingSink(std::FILE* f, uint64_t limit = UINT64_MAX) : file_(f), limit_(limit) {}
  bool Write(const uint8_t* data, size_t size) override {
    if (count_ + size > limit_) return false;
    md5_.Update(data, size);
    count_ += size;
    return file_ == nullptr || std::fwrite(data, 1, size, file_) == size;
  }
  std::string Hex();  // ends the digest
  uint64_t count() const { return count_; }

 private:
  std::FILE* file_;
  uint64_t limit_;
  CMD5Checksum md5_;
  uint64_t count_ = 0;
};

// MD5 (upper-case hex) and size of a whole file; false when it cannot be read.
bool DigestFile(const std::filesystem::path& path, std::string* md5, uint64_t* size);

// Encodes `in` (expected `size` bytes) to the temporary name of `out`, then
// renames. Digests of the original and of the written stream on the way;
// each result pointer may be null.
bool EncodeToFile(const std::filesystem::path& in, uint64_t size, const std::filesystem::path& out,
                  std::string* originalMd5, std::string* storedMd5, uint64_t* storedSize, std::string* error);

// Copies a file to the temporary name of `out` and renames; digest and size
// of what was copied.
bool CopyToFile(const std::filesystem::path& in, const std::filesystem::path& out, std::string* md5,
                uint64_t* size, std::string* error);

// Writes `bytes` to the temporary name of `out` and renames.
bool WriteToFile(const std::vector<uint8_t>& bytes, const std::filesystem::path& out, std::string* error);

// True when the stored stream at `path` restores a file of `size` bytes
// with digest `md5`. The stream's own digest and size on success.
bool StreamRestores(const std::filesystem::path& path, uint64_t size, const std::string& md5,
                    std::string* streamMd5, uint64_t* streamSize);

}  // namespace hmpack
}  // namespace hm
