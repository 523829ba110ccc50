// The few file-system calls of hmpack that differ between the builds, and
// the one owning file type every hmpack file uses.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace hm {
namespace hmpack {

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
// An open C file, closed when it goes out of scope.
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

// Closes `*f` now and says whether everything written reached the file;
// false also when nothing was open.
inline bool CloseChecked(UniqueFile* f) {
  std::FILE* raw = f->release();
  return raw != nullptr && std::fclose(raw) == 0;
}

// fopen over a path of any characters (wide on Windows); empty on failure.
UniqueFile OpenFile(const std::filesystem::path& path, const char* mode);

// Last modification time in seconds since 1970-01-01 UTC; false when the
// file cannot be examined.
bool ModifiedTime(const std::filesystem::path& path, int64_t* seconds);

// Renames `from` to `to` (narrow names), replacing `to` when it exists.
bool ReplaceFileNarrow(const std::string& from, const std::string& to);

}  // namespace hmpack
}  // namespace hm
