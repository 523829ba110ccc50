/*
 * Fills the game-instance and server records from the launch command line. GetParam cuts one key's
 * value out of the comma-separated text and ValueOr swaps a missing or empty value for a default.
 * ParseCommandLine reads four keys from the raw line, decodes the line unless UPDATE is "1", then
 * reads the rest.
 */
#include "app/command_line.h"

#include <string>

#include "common/codepage.h"
#include "common/command_line_text.h"
#include "common/module_path.h"

namespace hm {
namespace {

// GetParam gives "-1" for an absent key and "" for "KEY=,", so both fall back: "PT=,LOGINTYPE="
// yields "dodud" and "desk".
DualString ValueOr(DualString value, const char16_t* replacement) {
  if (value == u"-1" || value == u"") return DualString(replacement);
  return value;
}

}  // namespace

DualString GetParam(const char16_t* key, const DualString& line) {
  int32_t position = line.Find(key);
  if (position < 0) return DualString(u"-1");
  DualString copy(line);
  // rest starts at position - 1, so Find counts from 1 here: "ID=" at the start of
  // "ID=123,RectID=5" makes rest the whole line and the value "123".
  std::u16string rest(copy.Wide() + (position - 1));
  std::u16string keyText(key);
  size_t comma = rest.find(u',');
  size_t end = comma == std::u16string::npos ? rest.size() : comma;
  // The value runs from the key's end to rest's first comma; begin is held at end so end - begin
  // never wraps. For "Port=,Ip=1", begin and end are both 5 and the value is empty.
  size_t begin = keyText.size() < end ? keyText.size() : end;
  return DualString(rest.substr(begin, end - begin).c_str());
}

std::string DecodeCommandLine(const std::string& text) {
  std::u16string decoded = DecodeCommandLineBytes(text);
  return NarrowAnsi(decoded.data(), decoded.size());
}

CommandLineResult ParseCommandLine(const DualString& rawLine, GameInstance& instance,
                                   ServerEntry& server) {
  CommandLineResult result;
  DualString line(rawLine);
  // An empty line leaves both records at their start values, executableName included.
  if (line.length == 0) return result;

  // These four are read before decoding, so their values keep any percent escapes.
  DualString update = GetParam(u"UPDATE=", line);
  instance.NoShortCut = GetParam(u"NoShortCut=", line);
  instance.DaTing = GetParam(u"360DaTing=", line);
  instance.PlatformSid = GetParam(u"PlatformSid=", line);

  // The text the plug-in's filter looked at (common/command_line_text.h).
  if (update != u"1") line = DecodedCommandLine(line);

  instance.ID = GetParam(u"ID=", line);
  instance.Key = GetParam(u"Key=", line);
  instance.PHWND = GetParam(u"PHWND=", line);
  if (instance.PHWND == u"-1") instance.PHWND = u"";
  server.serverAddress = GetParam(u"Ip=", line);
  server.serverPort = GetParam(u"Port=", line);
  server.rectId = GetParam(u"RectID=", line);
  DualString serverName = GetParam(u"Servername=", line);
  server.serverName = serverName.Narrow();
  instance.PT = ValueOr(GetParam(u"PT=", line), u"dodud");
  // Exact, case-sensitive match: "WAN360" does not count.
  result.partnerPlatform = instance.PT == u"wan360";
  server.loginType = ValueOr(GetParam(u"LOGINTYPE=", line), u"desk");
  instance.wb = GetParam(u"wb=", line);
  instance.os = GetParam(u"os=", line);
  instance.isIE = GetParam(u"isIE=", line);
  result.dpFlag = GetParam(u"DP=", line).ToInt() == 1;
  instance.PFKey = GetParam(u"PFKey=", line);
  instance.JSTASKID = GetParam(u"JSTASKID=", line);
  instance.SEQID = GetParam(u"SEQID=", line);
  instance.CHANNEL = GetParam(u"CHANNEL=", line);
  server.autoStart = GetParam(u"AutoStart=", line);
  server.showFlag = GetParam(u"ShowFlag=", line);
  server.clientVersion = GetParam(u"version=", line);
  server.cdnAddress = GetParam(u"cdnurl=", line);
  server.resourceAddress = GetParam(u"resurl=", line);
  // Stored as the decimal text of its ToInt: "1abc" becomes "1", and an absent "-1" stays "-1".
  server.showFlag = DualString(server.showFlag.ToInt());
  server.signature = GetParam(u"sign=", line);
  instance.charIndex = GetParam(u"charIndex=", line).ToInt();

  instance.executableName = ModuleBaseName();
  instance.executableName += u".exe";
  return result;
}

}  // namespace hm
