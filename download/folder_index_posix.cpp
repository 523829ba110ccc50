#include "download/folder_index.h"

#include <dirent.h>
#include <errno.h>

#include <cstring>

#include "common/codepage.h"
#include "common/file_open.h"

namespace hm {

FolderIndex::FolderIndex(const DualString& folder) {
  DIR* dir = opendir(NativePath(folder).c_str());
  if (dir == nullptr) {
    // No such folder: no file in it exists. Anything else: no answer.
    absent_ = errno == ENOENT ? kMissing : kAsk;
    return;
  }
  while (dirent* entry = readdir(dir)) {
    std::u16string name;
    if (!FromUtf8(entry->d_name, std::strlen(entry->d_name), &name)) continue;  // never one of our names
    // FileExists follows links (stat): only plain files and folders are certain.
    Answer answer = entry->d_type == DT_REG ? kPresent : entry->d_type == DT_DIR ? kMissing : kAsk;
    entries_.emplace(std::move(name), answer);
  }
  closedir(dir);
  absent_ = kMissing;
}

FolderIndex::Answer FolderIndex::Has(std::u16string_view name) const {
  if (absent_ == kAsk) return kAsk;
  auto it = entries_.find(std::u16string(name));
  return it == entries_.end() ? absent_ : it->second;
}

}  // namespace hm
