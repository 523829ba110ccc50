// ClearWayForFile (file_ops.h): the engine repairs what stands in its way
// on disk instead of failing at the same place on every start.
#include <string>

#include "common/file_helpers.h"
#include "download/download_host.h"
#include "download/file_ops.h"

namespace hm {
namespace {

bool Exists(const DualString& path) { return FileExists(path) || DirectoryExists(path); }

// Renames the obstacle to path + ".blocked", adding the counter from the second try on, and takes
// the first name that is neither a file nor a folder. It returns false if the rename fails or all
// 99 tries are taken.
bool MoveAside(const DualString& path, DownloadHost& host) {
  for (int n = 1; n < 100; ++n) {
    DualString target(path);
    target += u".blocked";
    if (n > 1) target += DualString(n);
    if (Exists(target)) continue;
    if (!RenameFile(path, target)) return false;
    DualString line(u"移开挡路的文件或文件夹：");
    line += path;
    line += u" -> ";
    line += target;
    host.Trace(line);
    return true;
  }
  return false;
}

}  // namespace

// Each folder prefix of the slash-normalised relative path that exists as a plain file is moved
// aside, then a folder that sits where the file belongs. For "a/b/c.txt" it checks home+"a",
// home+"a\b" and home+"a\b\c.txt".
bool ClearWayForFile(const DualString& home, const DualString& relative, DownloadHost& host) {
  DualString copy(relative);
  std::u16string text = copy.HasText() ? std::u16string(copy.Wide(), copy.length) : std::u16string();
  for (char16_t& c : text) {
    if (c == u'/') c = u'\\';
  }
  bool clear = true;
  for (size_t slash = text.find(u'\\'); slash != std::u16string::npos; slash = text.find(u'\\', slash + 1)) {
    DualString folder(home);
    folder += text.substr(0, slash).c_str();
    // MoveAside comes before && so every obstacle is still tried after an earlier failure.
    if (FileExists(folder)) clear = MoveAside(folder, host) && clear;
  }
  DualString file(home);
  file += text.c_str();
  if (DirectoryExists(file)) clear = MoveAside(file, host) && clear;
  return clear;
}

}  // namespace hm
