// EnsureParentDirectory, once per folder during one walk of the tasks: a
// game's files share a few hundred folders, and each check is a system call.
// User-interface thread; one object per walk.
#pragma once

#include <deque>
#include <string>
#include <string_view>

#include "common/dual_string.h"
#include "common/file_helpers.h"
#include "download/key_index.h"

namespace hm {

class EnsuredFolders {
 public:
  // EnsureParentDirectory(path), unless this walk made sure of its folder;
  // whether the folder is there.
  bool Ensure(const DualString& path) {
    std::u16string_view text = path.View();
    size_t separator = text.find_last_of(u"\\/");
    if (separator == std::u16string_view::npos) return false;
    std::u16string_view folder = text.substr(0, separator);
    if (ensured_.Contains(folder)) return true;
    if (!EnsureParentDirectory(path)) return false;
    ensured_.Insert(owned_.emplace_back(folder));
    return true;
  }
  // The same for home + key, the path made only for a folder not met yet.
  void EnsureUnder(const DualString& home, const DualString& key) {
    std::u16string_view text = key.View();
    size_t separator = text.find_last_of(u"\\/");
    if (separator != std::u16string_view::npos && keyFolders_.Contains(text.substr(0, separator))) return;
    DualString path(home);
    path += key;
    if (Ensure(path) && separator != std::u16string_view::npos) keyFolders_.Insert(text.substr(0, separator));
  }

 private:
  std::deque<std::u16string> owned_;
  ViewSet<char16_t> ensured_;
  ViewSet<char16_t> keyFolders_;  // views of keys, which outlast the walk
};

}  // namespace hm
