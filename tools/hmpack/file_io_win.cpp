/*
 * Windows build of the hmpack file calls: paths go to the wide CRT functions so that any
 * characters survive, while ReplaceFileNarrow uses MoveFileExA with MOVEFILE_REPLACE_EXISTING.
 */
#include <windows.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "tools/hmpack/file_io.h"

namespace hm {
namespace hmpack {

UniqueFile OpenFile(const std::filesystem::path& path, const char* mode) {
  // Widens the mode one char at a time, so an ASCII mode such as "rb" maps to the same wide
  // characters.
  std::wstring wideMode(mode, mode + std::char_traits<char>::length(mode));
  return UniqueFile(_wfopen(path.c_str(), wideMode.c_str()));
}

bool ModifiedTime(const std::filesystem::path& path, int64_t* seconds) {
  struct _stat64 st;
  if (_wstat64(path.c_str(), &st) != 0) return false;
  *seconds = static_cast<int64_t>(st.st_mtime);
  return true;
}

bool ReplaceFileNarrow(const std::string& from, const std::string& to) {
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

}  // namespace hmpack
}  // namespace hm
