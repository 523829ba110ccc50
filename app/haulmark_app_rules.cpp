/*
 * Start-up rules that depend only on values: the codes in the executable's directory name, the
 * shortcut to make, the last line of a file, the installer address and a plug-in window number.
 * Each rule converts its inputs to std::u16string through Text, which turns a string with no text
 * into an empty one. Each returns new DualStrings.
 */
#include "app/haulmark_app_rules.h"

#include <cstdlib>
#include <string>

namespace hm {
namespace {

std::u16string Text(const DualString& s) {
  DualString copy(s);
  return copy.HasText() ? std::u16string(copy.Wide(), static_cast<size_t>(copy.length)) : std::u16string();
}

DualString Of(const std::u16string& s) { return DualString(s.c_str()); }

}  // namespace

DualString DirectoryNameOf(const DualString& executablePath) {
  std::u16string path = Text(executablePath);
  // Both separators count, so POSIX paths work too; no separator means no directory name.
  size_t file = path.find_last_of(u"\\/");
  if (file == std::u16string::npos) return DualString(u"");
  // A file one level below the top has no earlier separator, so the name starts at 0, e.g.
  // "C:\a.exe" gives "C:".
  size_t parent = file == 0 ? std::u16string::npos : path.find_last_of(u"\\/", file - 1);
  size_t start = parent == std::u16string::npos ? 0 : parent + 1;
  return Of(path.substr(start, file - start));
}

DirectoryCodes DirectoryCodesOf(const DualString& directoryName) {
  DirectoryCodes codes;
  std::u16string name = Text(directoryName);
  // The flag needs "q!", but the code starts after the first "!" anywhere and keeps any ad part,
  // e.g. "a!bq!9$z" gives "bq!9$z".
  if (name.find(u"q!") != std::u16string::npos) {
    codes.channelFlag = true;
    codes.channelCode = Of(name.substr(name.find(u'!') + 1));
  }
  size_t dollar = name.find(u'$');
  if (dollar != std::u16string::npos) {
    codes.adMarked = true;
    // The ad code keeps its "$", e.g. "x$ad7" gives "$ad7".
    codes.adCode = Of(name.substr(dollar));
  }
  return codes;
}

int32_t ChannelPlatformType(const DualString& channelCode) {
  return DualString(channelCode) == u"37" ? 2 : 100;
}

DualString LastLine(const char* content, size_t size) {
  std::string text(content, size);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  // Only empty input gives no text; content made only of line breaks gives empty text.
  if (text.empty() && size == 0) return DualString();
  size_t newline = text.find_last_of('\n');
  std::string last = newline == std::string::npos ? text : text.substr(newline + 1);
  if (!last.empty() && last.back() == '\r') last.pop_back();
  return DualString(last.c_str());
}

ShortcutChoice ChooseShortcut(const ShortcutInputs& in) {
  ShortcutChoice choice;
  const std::u16string loginType = Text(in.loginType);
  auto channelLink = [&] {
    choice.make = true;
    choice.name = Of(Text(in.channelCode) + u"-Tharnis");
    choice.target = Of(Text(in.programDirectory) + u"launch.exe");
  };
  // The full rule applies only to a platform type other than 1 with this platform code and an
  // existing instance; outside it, only a channel directory with web login gets a link.
  bool caseA = in.platformType != 1 && DualString(in.platformCode) == u"dodud" && in.instanceExists;
  if (!caseA) {
    if (in.channelFlag && loginType == u"web") channelLink();
    return choice;
  }
  // In the full case a channel directory with desk login gets no link, and with web login it gets
  // the channel link. Any other login type takes the default below.
  if (in.channelFlag && loginType == u"desk") return choice;
  if (in.channelFlag && loginType == u"web") {
    channelLink();
    return choice;
  }
  choice.make = true;
  std::u16string channel = Text(in.channel);
  // With no channel, the link points into the profile's launcher directory; otherwise it points
  // beside the program.
  if (channel.empty()) {
    choice.name = u"Tharnis";
    choice.target = Of(Text(in.userProfileDirectory) + u"nxgame\\zr_web\\launch.exe");
  } else {
    choice.name = Of(u"Tharnis_" + channel);
    choice.target = Of(Text(in.programDirectory) + u"launch.exe");
  }
  return choice;
}

}  // namespace hm

namespace hm {

DualString InstallerAddress(const DualString& resourceBase) {
  std::u16string base = Text(resourceBase);
  // Leading spaces are dropped; an all-space or empty base leaves only the fixed path.
  size_t start = base.find_first_not_of(u' ');
  base = start == std::u16string::npos ? std::u16string() : base.substr(start);
  size_t scheme = base.find(u"://");
  size_t hostStart = scheme == std::u16string::npos ? 0 : scheme + 3;
  size_t path = base.find(u'/', hostStart);
  std::u16string host = path == std::u16string::npos ? base : base.substr(0, path);
  return Of(host + u"/WebGame/Plug/ReleaseFullZr.exe");
}

int64_t PluginWindowNumber(const DualString& phwnd) {
  std::string digits;
  for (char16_t c : phwnd.View()) {
    // Other characters are dropped first, then atoll reads the number and stops at the first
    // character that cannot continue it. For example, " 12ab34" gives 1234, "1.5" gives 1, and no
    // digits give 0.
    if ((c >= u'0' && c <= u'9') || c == u'-' || c == u'.') digits += static_cast<char>(c);
  }
  return std::atoll(digits.c_str());
}

}  // namespace hm
