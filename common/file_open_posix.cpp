/*
 * POSIX file opening: every DualString path becomes its UTF-8 form with backslashes turned into
 * slashes, and the open, read and remove calls all go through that form.
 */
#include "common/file_open.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/codepage.h"

namespace hm {

std::string NativePath(const DualString& path) {
  DualString copy(path);
  // `length` bounds the conversion, so the text need not end at a terminating zero.
  std::string out = ToUtf8(copy.Wide(), copy.length);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

UniqueFile OpenFile(const DualString& path, const char* mode) {
  if (!path.HasText() || mode == nullptr) return nullptr;
  UniqueFile file(std::fopen(NativePath(path).c_str(), mode));
  // Windows refuses to open a directory as a file; so do we.
  struct stat info;
  // fopen can open a directory for reading here; fstat on the open descriptor checks that same
  // object, and errno is set as if the open had failed.
  if (file && fstat(fileno(file.get()), &info) == 0 && S_ISDIR(info.st_mode)) {
    file.reset();
    errno = EISDIR;
  }
  return file;
}

UniqueFile OpenFileForRead(const DualString& path) {
  return OpenFile(path, "rb");
}

// No sharing control exists here, so this is a plain read open.
UniqueFile OpenFileDenyingWrites(const DualString& path) { return OpenFileForRead(path); }

bool RemoveFile(const DualString& path) {
  if (!path.HasText()) return false;
  return unlink(NativePath(path).c_str()) == 0;
}

}  // namespace hm
