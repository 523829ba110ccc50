// The state files in the home directory: "config.ini" (browser marker, CDN
// address, window size), "recent.ini" (the last server entered) and
// "news.ini" (news lines and button addresses, downloaded at start-up).
// Values come from and go to currentServer. Writes go straight to the file
// (nothing is buffered). Called on the user-interface thread.
#pragma once

#include <cstdint>
#include <vector>

#include "common/dual_string.h"

namespace hm {

// HomeDirectory() + name, for u"config.ini", u"recent.ini", u"news.ini".
DualString StateFilePath(const char16_t* name);

// recent.ini: creates the home directory with its parents, then writes
// "recentserverip", "recentserverport", "recenttitle", "recentid".
void SaveRecentServer();

// recent.ini "recentversion" = the client version; the local version follows
// from it (LocalVersionOf); config.ini gets "txt_wwwaddress" = the CDN
// address and "uselauncher" = "1".
void RecordRecentVersion();

// The local version of a version text: its number from the third character
// on, minus 1307030000, in decimal; "0" when negative; empty when the text
// is empty.
DualString LocalVersionOf(const DualString& version);

// The recent-server title at main dialog start: the local version from
// "recentversion" when it has none yet (only numbers above 1307030000 count),
// the server name from "recenttitle" unless `hiddenStart`, and the
// recent-login text "最近登录：" + "【" + name + "】" (without the brackets part
// when the name is empty).
void ApplyRecentServerTitle(bool hiddenStart);

// config.ini "ScreenSize" "size": width + "x" + height. Saved only when the
// file exists already.
void SaveWindowSize(int32_t width, int32_t height);
// False when "size" is missing or not of the form "<w>x<h>".
bool ReadWindowSize(int32_t* width, int32_t* height);

// What news.ini holds, each value read as into a 260-character buffer.
struct NewsContent {
  std::vector<DualString> lines;  // s + ";" + value, sections "0".."2", keys "0".."3"
  DualString homeAddress;         // "index" of the button section
  DualString payAddress;          // "pay"
  DualString serviceAddress;      // "QAService"
  DualString forumAddress;        // "bbs"
  DualString pictureVersion;      // "dysrc" "picver"
  DualString testText;            // "testmsg" "testStr"
};

// The button section: "wan" for platformType 1, else channelCode when the
// channel flag is set, else "btnurl".
DualString NewsButtonSection();
// ReadServerInfo("newsurl") + "news.ini?" + `milliseconds` (it defeats caches).
DualString NewsAddress(uint32_t milliseconds);
// Reads news.ini; false (and `news` untouched) when the file does not exist.
bool ReadNews(NewsContent* news);

}  // namespace hm
