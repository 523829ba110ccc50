#include "common/file_open.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/codepage.h"

namespace hm {

std::string NativePath(const DualString& path) {
  DualString copy(path);
  std::string out = ToUtf8(copy.Wide(), copy.length);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

std::FILE* OpenFile(const DualString& path, const char* mode) {
  if (!path.HasText() || mode == nullptr) return nullptr;
  std::FILE* file = std::fopen(NativePath(path).c_str(), mode);
  // Windows refuses to open a directory as a file; so do we.
  struct stat info;
  if (file != nullptr && fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) {
    std::fclose(file);
    errno = EISDIR;
    return nullptr;
  }
  return file;
}

std::FILE* OpenFileForRead(const DualString& path) {
  return OpenFile(path, "rb");
}

bool RemoveFile(const DualString& path) {
  if (!path.HasText()) return false;
  return unlink(NativePath(path).c_str()) == 0;
}

}  // namespace hm
