// A file held open from its check until its use: opened once for reading
// with sharing that lets others read it but not write, rename or delete it,
// and hashed from that handle, so the bytes checked are the bytes a process
// started from its path runs (CreateProcess opens it for reading, which the
// sharing allows). Windows build only.
#pragma once

#include <windows.h>

#include <string>

#include "common/dual_string.h"
#include "common/unique_handle_win.h"

namespace hm {

class HeldFile {
 public:
  // Opens `path`; IsOpen() says whether it could be (a file another
  // process has open for writing cannot be held either).
  explicit HeldFile(const DualString& path);
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  bool IsOpen() const { return static_cast<bool>(handle_); }
  void Close() { handle_.reset(); }
  // The SHA-256 (32 bytes) and the MD5 text (32 upper-case digits) of the
  // whole file, read from the held handle; false when it is not open or a
  // read fails.
  bool Digests(std::string* sha256, DualString* md5);

 private:
  UniqueFileHandle handle_;
};

}  // namespace hm
