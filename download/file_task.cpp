/*
 * Rebuilds a task's manifest name, disk path and server address on demand from its key, its
 * NameCase places and the shared TaskPlaces. Most tasks therefore store only the key. NameCaseOf
 * records where a name differs from its key, and Rebuilt reverses those differences.
 */
#include "download/file_task.h"

#include <string>

#include "download/file_address.h"

namespace hm {

namespace {

constexpr size_t kMaxNamePlaces = 255;  // places are bytes

std::u16string Rebuilt(std::u16string_view key, const NameCase& places) {
  std::u16string name(key);
  for (uint8_t k = 0; k < places.count && k < sizeof places.at; ++k) {
    uint8_t place = places.at[k];
    if (place >= name.size()) break;
    char16_t& c = name[place];
    // A recorded place holds either a backslash, turned back to "/", or a small letter, turned
    // back to its capital. For example, the key a\b with places {0,1} gives "A/b".
    c = c == u'\\' ? u'/' : static_cast<char16_t>(c - u'a' + u'A');
  }
  return name;
}

}  // namespace

bool FileTask::NameCaseOf(const DualString& name, const DualString& key, NameCase* places) {
  *places = NameCase();
  std::u16string_view n = name.View(), k = key.View();
  // Places are stored as bytes, so longer names are kept whole, as are names whose length differs
  // from the key's.
  if (n.size() != k.size() || n.size() > kMaxNamePlaces) return false;
  for (size_t i = 0; i < n.size(); ++i) {
    if (n[i] == k[i]) continue;
    bool slash = n[i] == u'/' && k[i] == u'\\';
    bool capital = n[i] >= u'A' && n[i] <= u'Z' && k[i] == n[i] - u'A' + u'a';
    if (!slash && !capital) return false;
    // A 16th difference does not fit in at[15].
    if (places->count == sizeof places->at) return false;  // too many: kept whole
    places->at[places->count++] = static_cast<uint8_t>(i);
  }
  return true;  // each place turns back exactly: DownloadName gives the name

}

DualString FileTask::DownloadName() const {
  if (downloadname.HasText() || !filename.HasText()) return downloadname;
  return DualString(Rebuilt(filename.View(), nameCase).c_str());
}

DualString FileTask::LocalFileName() const {
  if (localfilename.HasText() || places == nullptr) return localfilename;
  DualString path(places->home);
  path += filename;
  if (npc != 0) path += u".zip";
  return path;
}

DualString FileTask::ServerFileName() const {
  if (serverfilename.HasText() || places == nullptr) return serverfilename;
  return FileAddress(isres ? places->resourceAddress : places->cdnAddress, DownloadName(), npc);
}

}  // namespace hm
