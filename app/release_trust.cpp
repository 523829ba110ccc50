/*
 * Reads the configured game name, trimmed and turned into UTF-8, using kDemoGameName when nothing
 * is left, and builds the player's accepted-serials path under the user profile directory.
 */
#include "app/release_trust.h"

#include "app/configuration.h"
#include "app/directories.h"
#include "common/release_statement.h"
#include "common/utf8.h"

namespace hm {

std::string ConfiguredGameName() {
  DualString configured = ReadServerInfo(u"gamename");
  configured.Trim();
  std::u16string_view text = configured.View();
  if (text.empty()) return kDemoGameName;
  return ToUtf8(text.data(), text.size());
}

DualString PlayerSerialRecord() {
  DualString path = UserProfileDirectory();
  path += u"Haulmark\\accepted_serials.txt";
  return path;
}

}  // namespace hm
