/*
 * Defines the one server record and gives both launch records their starting values, such as the
 * "-1" markers and the default platform code.
 */
#include "app/launch_records.h"

namespace hm {

ServerEntry currentServer;

GameInstance::GameInstance() {
  NoShortCut = u"-1";
  PT = u"dodud";
  PlatformSid = u"";
  PHWND = static_cast<int32_t>(0);  // integer assignment: "0"
  DaTing = u"-1";
}

ServerEntry::ServerEntry() {
  serverAddress = u"";
  autoStart = u"0";
  diskFallback = u"1";
  loginType = u"desk";
}

}  // namespace hm
