/*
 * Reads and writes the home directory's INI state files and turns stored version texts into local
 * version numbers. SaveRecentServer and RecordRecentVersion write fields of currentServer to
 * recent.ini and config.ini, and ApplyRecentServerTitle reads them back into currentServer when
 * the main dialog starts. The window size is kept as "<w>x<h>" in config.ini. ReadNews fills a
 * NewsContent from news.ini, taking its button addresses from a section chosen by the start-up
 * values.
 */
#include "app/state_files.h"

#include <cstdint>
#include <string>

#include "app/configuration.h"
#include "app/home_directory.h"
#include "app/ini_file.h"
#include "app/launch_records.h"
#include "app/startup_values.h"
#include "common/file_helpers.h"

namespace hm {
namespace {

// Subtracted from version numbers; for example, "ab1307030005" reads 1307030005 from its third
// character on and gives local version 5.
constexpr int64_t kVersionBase = 1307030000;

// The number at the start of `text` as the C library's decimal conversion
// reads it: leading white space, an optional sign, digits up to the first
// non-digit; 0 without digits; held to the 32-bit range.
int64_t LeadingNumber(const std::u16string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    value = value * 10 + (text[i] - u'0');
    // Capping at 2^31 while reading stops long digit runs from overflowing and still lets
    // "-2147483648" come out exactly; positive values are then cut to INT32_MAX, so "99999999999"
    // gives 2147483647 and "-99999999999" gives -2147483648.
    if (value > INT32_MAX + int64_t{1}) value = INT32_MAX + int64_t{1};
  }
  if (negative) value = -value;
  if (value > INT32_MAX) value = INT32_MAX;
  return value;
}

// The version's number from its third character on.
int64_t VersionNumber(const DualString& version) {
  DualString copy(version);
  std::u16string text(copy.Wide(), copy.length);
  // A text of two characters or fewer reads as 0.
  return LeadingNumber(text.size() > 2 ? text.substr(2) : std::u16string());
}

DualString Decimal(int64_t value) {
  return DualString(std::to_string(value).c_str());
}

void Write(const DualString& file, const char16_t* section, const char16_t* key,
           const DualString& value) {
  WriteIniValue(file, section, key, value);
}

}  // namespace

DualString StateFilePath(const char16_t* name) {
  DualString path = HomeDirectory();
  path += name;
  return path;
}

void SaveRecentServer() {
  CreatePathDirectories(HomeDirectory());
  DualString file = StateFilePath(u"recent.ini");
  Write(file, u"ServerInfo", u"recentserverip", currentServer.serverAddress);
  Write(file, u"ServerInfo", u"recentserverport", currentServer.serverPort);
  Write(file, u"ServerInfo", u"recenttitle", currentServer.serverName);
  Write(file, u"ServerInfo", u"recentid", currentServer.rectId);
}

DualString LocalVersionOf(const DualString& version) {
  if (version.IsEmpty()) return DualString(u"");
  // A number below the base gives "0", not a negative value; for example, "ab12" gives "0", as
  // does a one-character text, which is not empty and so reaches this line.
  int64_t difference = VersionNumber(version) - kVersionBase;
  return Decimal(difference < 0 ? 0 : difference);
}

void RecordRecentVersion() {
  Write(StateFilePath(u"recent.ini"), u"ServerInfo", u"recentversion",
        currentServer.clientVersion);
  // Recomputed here so the local version matches the "recentversion" just written.
  currentServer.localVersion = LocalVersionOf(currentServer.clientVersion);
  DualString config = StateFilePath(u"config.ini");
  Write(config, u"ServerInfo", u"txt_wwwaddress", currentServer.cdnAddress);
  Write(config, u"ServerInfo", u"uselauncher", DualString(u"1"));
}

void ApplyRecentServerTitle(bool hiddenStart) {
  DualString recent = StateFilePath(u"recent.ini");
  // Fills only a missing local version, and only from numbers above the base, so a stored
  // "recentversion" at or below the base leaves it empty, where LocalVersionOf would give "0".
  if (!currentServer.localVersion.HasText() && FileExists(recent)) {
    int64_t number = VersionNumber(ReadIniValue(recent, u"ServerInfo", u"recentversion"));
    if (number > kVersionBase) currentServer.localVersion = Decimal(number - kVersionBase);
  }
  if (FileExists(recent)) {
    DualString title = ReadIniValue(recent, u"ServerInfo", u"recenttitle");
    // With a hidden start the title is still read, but the current server name is kept.
    if (!hiddenStart) currentServer.serverName = title;
  }
  DualString text(u"最近登录：");
  // For example, the name "S1" gives "最近登录：【S1】"; an empty name gives just "最近登录：".
  if (!currentServer.serverName.IsEmpty()) {
    text += u"【";
    text += currentServer.serverName;
    text += u"】";
  }
  currentServer.recentLogin = text;
}

void SaveWindowSize(int32_t width, int32_t height) {
  DualString config = StateFilePath(u"config.ini");
  // Returning early means the size is written only into a config.ini that already exists.
  if (!FileExists(config)) return;
  DualString size(width);
  size += u"x";
  size += height;
  Write(config, u"ScreenSize", u"size", size);
}

bool ReadWindowSize(int32_t* width, int32_t* height) {
  DualString value = ReadIniValue(StateFilePath(u"config.ini"), u"ScreenSize", u"size");
  std::u16string text(value.Wide(), value.length);
  size_t x = text.find(u'x');
  // Needs text on both sides of the first "x": "800x600" gives 800 and 600, while "x600", "800x"
  // and "800" fail. Sides that are not numbers still succeed with 0, so "axb" gives 0 and 0.
  if (x == std::u16string::npos || x == 0 || x + 1 >= text.size()) return false;
  *width = static_cast<int32_t>(LeadingNumber(text.substr(0, x)));
  *height = static_cast<int32_t>(LeadingNumber(text.substr(x + 1)));
  return true;
}

DualString NewsButtonSection() {
  if (startupValues.platformType.load() == 1) return DualString(u"wan");
  if (startupValues.channelFlag) return startupValues.channelCode;
  return DualString(u"btnurl");
}

DualString NewsAddress(uint32_t milliseconds) {
  DualString address = ReadServerInfo(u"newsurl");
  address += u"news.ini?";
  address += std::to_string(milliseconds).c_str();
  return address;
}

bool ReadNews(NewsContent* news) {
  DualString file = StateFilePath(u"news.ini");
  if (!FileExists(file)) return false;
  // Cleared only after the file is found, so a false return leaves the earlier lines in place.
  news->lines.clear();
  // Twelve lookups in order, sections "0" to "2", each with keys "0" to "3", skipping empty
  // values. The line carries the section but not the key, so key "2" = "abc" in section "1" gives
  // "1;abc".
  for (char16_t s = u'0'; s <= u'2'; ++s) {
    for (char16_t k = u'0'; k <= u'3'; ++k) {
      const char16_t section[2] = {s, 0};
      const char16_t key[2] = {k, 0};
      DualString value = ReadIniValue(file, section, key);
      if (value.IsEmpty()) continue;
      DualString line(section);
      line += u";";
      line += value;
      news->lines.push_back(line);
    }
  }
  DualString buttons = NewsButtonSection();
  const char16_t* section = buttons.Wide();
  news->homeAddress = ReadIniValue(file, section, u"index");
  news->payAddress = ReadIniValue(file, section, u"pay");
  news->serviceAddress = ReadIniValue(file, section, u"QAService");
  news->forumAddress = ReadIniValue(file, section, u"bbs");
  news->pictureVersion = ReadIniValue(file, u"dysrc", u"picver");
  news->testText = ReadIniValue(file, u"testmsg", u"testStr");
  return true;
}

}  // namespace hm
