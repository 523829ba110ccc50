/*
 * Supplies the POSIX side of the system-information functions. The operating system name is
 * uname's sysname and release joined by a space. The adapter address is the first nonzero MAC
 * address read from /sys/class/net for the interfaces that if_nameindex lists. Program versions
 * and desktop shortcuts have no counterpart here, so those calls report nothing found or fail.
 */
#include "common/system_info.h"

#include <net/if.h>
#include <sys/utsname.h>

#include <cstdio>
#include <string>

namespace hm {

DualString OperatingSystemName() {
  struct utsname name;
  if (uname(&name) != 0) return DualString(u"");
  return DualString((std::string(name.sysname) + " " + name.release).c_str());
}

namespace detail {

void FirstAdapterAddress(uint8_t adapter[6]) {
  for (int i = 0; i < 6; ++i) adapter[i] = 0;
  struct if_nameindex* names = if_nameindex();
  if (names == nullptr) return;
  for (struct if_nameindex* n = names; n->if_index != 0 && n->if_name != nullptr; ++n) {
    std::string file = std::string("/sys/class/net/") + n->if_name + "/address";
    std::FILE* f = std::fopen(file.c_str(), "r");
    if (f == nullptr) continue;
    unsigned b[6];
    bool parsed = std::fscanf(f, "%2x:%2x:%2x:%2x:%2x:%2x", &b[0], &b[1], &b[2], &b[3], &b[4],
                              &b[5]) == 6;
    std::fclose(f);
    // An all-zero address is skipped so that a later interface can supply one. When no interface
    // qualifies, the output keeps the zeros written at the start.
    if (!parsed || (b[0] | b[1] | b[2] | b[3] | b[4] | b[5]) == 0) continue;
    for (int i = 0; i < 6; ++i) adapter[i] = static_cast<uint8_t>(b[i]);
    break;
  }
  if_freenameindex(names);
}

}  // namespace detail

int32_t ProgramVersion(bool* found) {
  if (found != nullptr) *found = false;
  return kNoProgramVersion;
}

int32_t ProgramVersionOf(const DualString&, bool* found) {
  if (found != nullptr) *found = false;
  return kNoProgramVersion;
}

bool CreateDesktopShortcut(const DualString&, const DualString&, const DualString&) {
  return false;
}

}  // namespace hm
