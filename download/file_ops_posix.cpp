/*
 * POSIX forms of the file operations. Each passes its paths through NativePath and reports success
 * as a bool.
 */
#include "download/file_ops.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>

#include "common/file_open.h"

namespace hm {

std::string NarrowFilePath(const DualString& path) { return NativePath(path); }

bool FileSizeOf(const DualString& path, int64_t* size) {
  if (!path.HasText()) return false;
  struct stat info;
  // Directories and other non-regular files count as having no size.
  if (stat(NativePath(path).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  *size = static_cast<int64_t>(info.st_size);
  return true;
}

bool TruncateFile(const DualString& path, int64_t size) {
  return truncate(NativePath(path).c_str(), static_cast<off_t>(size)) == 0;
}

bool RenameFile(const DualString& from, const DualString& to) {
  return std::rename(NativePath(from).c_str(), NativePath(to).c_str()) == 0;
}

// On POSIX, rename already replaces an existing file in one step, so the move-over is a plain
// rename.
bool MoveFileOver(const DualString& from, const DualString& to) { return RenameFile(from, to); }

bool FreeDiskBytes(const DualString& folder, uint64_t* bytes) {
  struct statvfs info;
  if (statvfs(NativePath(folder).c_str(), &info) != 0) return false;
  *bytes = static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
  return true;
}

// The fsync after fflush pushes the kernel's buffers to the disk as well.
bool FlushFile(std::FILE* file) { return std::fflush(file) == 0 && fsync(fileno(file)) == 0; }

}  // namespace hm
