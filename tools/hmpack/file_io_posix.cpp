/*
 * POSIX build of the hmpack file calls: paths go to fopen and stat as narrow strings, and rename
 * is used because it replaces an existing target.
 */
#include <sys/stat.h>

#include "tools/hmpack/file_io.h"

namespace hm {
namespace hmpack {

UniqueFile OpenFile(const std::filesystem::path& path, const char* mode) {
  return UniqueFile(std::fopen(path.c_str(), mode));
}

bool ModifiedTime(const std::filesystem::path& path, int64_t* seconds) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  *seconds = static_cast<int64_t>(st.st_mtime);
  return true;
}

bool ReplaceFileNarrow(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace hmpack
}  // namespace hm
