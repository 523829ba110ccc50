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
#include "common/sha256.h"
#include "compress/lzari.h"

namespace hm {
namespace hmpack {

// Largest file the tool stores: the stream header holds the length in 32 bits.
constexpr uint64_t kMaxFileSize = 0xFFFFFFFFu - 4096;

// What passed through a hashing reader or writer: the MD5 the manifest has
// always carried, the SHA-256 it carries beside it, and the byte count.
struct StreamDigests {
  std::string md5;     // 32 upper-case digits
  std::string sha256;  // 64 lower-case digits
  uint64_t size = 0;
};

// Both digests of bytes as they pass.
class StreamDigester {
 public:
  void Update(const uint8_t* data, size_t size) {
    md5_.Update(data, size);
    sha256_.Update(data, size);
    count_ += size;
  }
  uint64_t count() const { return count_; }
  StreamDigests Finish();  // ends the digests

 private:
  CMD5Checksum md5_;
  Sha256 sha256_;
  uint64_t count_ = 0;
};

// Reads a file, digesting and counting what passes through.
class HashingFileSource : public ByteSource {
 public:
  explicit HashingFileSource(std::FILE* f) : file_(f) {}
  std::ptrdiff_t Read(uint8_t* buffer, size_t size) override {
    size_t n = std::fread(buffer, 1, size, file_);
    if (n == 0 && std::ferror(file_)) return -1;
    digests_.Update(buffer, n);
    return static_cast<std::ptrdiff_t>(n);
  }
  StreamDigests Finish() { return digests_.Finish(); }
  uint64_t count() const { return digests_.count(); }

 private:
  std::FILE* file_;
  StreamDigester digests_;
};

// Writes to a file (when given), digesting and counting; can cap the count.
class HashingSink : public ByteSink {
 public:
  explicit HashingSink(std::FILE* f, uint64_t limit = UINT64_MAX) : file_(f), limit_(limit) {}
  bool Write(const uint8_t* data, size_t size) override {
    if (digests_.count() + size > limit_) return false;
    digests_.Update(data, size);
    return file_ == nullptr || std::fwrite(data, 1, size, file_) == size;
  }
  StreamDigests Finish() { return digests_.Finish(); }
  uint64_t count() const { return digests_.count(); }

 private:
  std::FILE* file_;
  uint64_t limit_;
  StreamDigester digests_;
};

// Digests and size of a whole file; false when it cannot be read.
bool DigestFile(const std::filesystem::path& path, StreamDigests* digests);

// Encodes `in` (expected `size` bytes) to the temporary name of `out`, then
// renames. Digests of the original and of the written stream on the way;
// each result pointer may be null.
bool EncodeToFile(const std::filesystem::path& in, uint64_t size, const std::filesystem::path& out,
                  StreamDigests* original, StreamDigests* stored, std::string* error);

// Copies a file to the temporary name of `out` and renames; digests and
// size of what was copied.
bool CopyToFile(const std::filesystem::path& in, const std::filesystem::path& out, StreamDigests* copied,
                std::string* error);

// Writes `bytes` to the temporary name of `out` and renames.
bool WriteToFile(const std::vector<uint8_t>& bytes, const std::filesystem::path& out, std::string* error);

// True when the stored stream at `path` restores exactly the file of
// `original` (size and both digests). The stream's own digests and size on
// success.
bool StreamRestores(const std::filesystem::path& path, const StreamDigests& original, StreamDigests* stream);

}  // namespace hmpack
}  // namespace hm
