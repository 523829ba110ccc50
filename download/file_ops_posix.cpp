#include "download/file_ops.h"

#include <unistd.h>

#include <cstdio>

#include "common/file_open.h"

namespace hm {

std::string NarrowFilePath(const DualString& path) { return NativePath(path); }

bool RenameFile(const DualString& from, const DualString& to) {
  return std::rename(NativePath(from).c_str(), NativePath(to).c_str()) == 0;
}

bool MoveFileOver(const DualString& from, const DualString& to) { return RenameFile(from, to); }

bool FlushFile(std::FILE* file) { return std::fflush(file) == 0 && fsync(fileno(file)) == 0; }

}  // namespace hm
