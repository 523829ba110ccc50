// Where one transfer's body goes. A transfer asks its sink how much an
// earlier attempt left, opens it at the offset it resumes from (or at 0),
// appends the blocks it reads, and then either closes it (kept for a later
// resume), discards it, or commits it (moves the whole body into place).
//
// FileSink is the real one: L + ".tmp" beside the target L. Tests of the
// transfer's rules use their own sinks without touching a disk or a server.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/dual_string.h"
#include "common/file_open.h"

namespace hm {

class ContentHasher;

class DownloadSink {
 public:
  virtual ~DownloadSink() = default;
  // Bytes an earlier attempt left; 0 when there are none.
  virtual int64_t ExistingSize() = 0;
  // Opens for writing after the first `offset` bytes; 0 drops anything kept.
  virtual bool Open(int64_t offset) = 0;
  // False when the bytes could not be written.
  virtual bool Append(const char* data, size_t size) = 0;
  // Closes, keeping what was written for a resume; false when the last
  // buffered bytes could not be written.
  virtual bool Close() = 0;
  // Closes and moves the received body into place; false when it cannot be
  // moved (the body is then kept).
  virtual bool Commit() = 0;
  // Closes and deletes whatever was received.
  virtual void Discard() = 0;
  // Feeds everything received (after Close) to `hasher` and finishes it;
  // false when it cannot be read.
  virtual bool Hash(ContentHasher* hasher) = 0;
};

// The ".tmp" file beside `target`.
class FileSink : public DownloadSink {
 public:
  explicit FileSink(const DualString& target);
  int64_t ExistingSize() override;
  bool Open(int64_t offset) override;
  bool Append(const char* data, size_t size) override;
  bool Close() override;
  bool Commit() override;
  void Discard() override;
  bool Hash(ContentHasher* hasher) override;

  const DualString& TempPath() const { return temp_; }

 private:
  DualString target_;
  DualString temp_;
  UniqueFile file_;
};

}  // namespace hm
