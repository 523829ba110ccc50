/*
 * POSIX layer of the file helpers: each check is one stat of the NativePath form, and extraction
 * copies a registered blob into a new file with fopen and fwrite.
 */
#include "common/file_helpers.h"

#include <sys/stat.h>

#include <cstdio>

#include "common/file_open.h"

namespace hm {

namespace detail {

bool IsDirectory(const DualString& path) {
  struct stat info;
  return stat(NativePath(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool MakeDirectory(const DualString& path) {
  // One level only; the process umask still applies to the 0777 mode.
  return mkdir(NativePath(path).c_str(), 0777) == 0;
}

}  // namespace detail

bool FileExists(const DualString& path) {
  if (!path.HasText()) return false;
  struct stat info;
  return stat(NativePath(path).c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool ExtractResourceToFile(const DualString& file, int32_t id, const char16_t* type) {
  const void* bytes = nullptr;
  size_t size = 0;
  // The resource is looked up before the file is opened, so a missing one leaves no file behind.
  if (!FindEmbeddedResource(id, type, &bytes, &size)) return false;
  UniqueFile out = OpenFile(file, "wb");
  if (!out) return false;
  bool written = size == 0 || std::fwrite(bytes, 1, size, out.get()) == size;
  // CloseFile runs even when the write failed; both the write and the final flush must succeed.
  return CloseFile(out) && written;
}

}  // namespace hm
