#include "app/command_line.h"

#include <string>

#include "common/codepage.h"
#include "common/module_path.h"

namespace hm {
namespace {

// 0xFF for a character that is not a hexadecimal digit.
unsigned HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0xFF;
}

std::string PercentDecode(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%' && i + 2 < text.size()) {
      unsigned high = HexValue(static_cast<unsigned char>(text[i + 1]));
      unsigned low = HexValue(static_cast<unsigned char>(text[i + 2]));
      out.push_back(static_cast<char>(((high << 4) & 0xF0) | (low & 0x0F)));
      i += 2;
    } else if (c == '+') {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string Utf8ToAnsi(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 4 + 2);
  for (size_t i = 0; i < text.size();) {
    unsigned char b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) {
      out.push_back(static_cast<char>(b0));
      ++i;
      continue;
    }
    if (i + 2 >= text.size()) {
      // A sequence cut off by the end of the text.
      out.push_back('?');
      break;
    }
    unsigned char b1 = static_cast<unsigned char>(text[i + 1]);
    unsigned char b2 = static_cast<unsigned char>(text[i + 2]);
    char32_t codePoint = ((b0 & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F);
    std::string ansi = CodePointToAnsi(codePoint);
    out.append(ansi, 0, 2);
    i += 3;
  }
  return out;
}

DualString ValueOr(DualString value, const char16_t* replacement) {
  if (value == u"-1" || value == u"") return DualString(replacement);
  return value;
}

}  // namespace

DualString GetParam(const char16_t* key, const DualString& line) {
  int32_t position = line.Find(key);
  if (position < 0) return DualString(u"-1");
  DualString copy(line);
  std::u16string rest(copy.Wide() + (position - 1));
  std::u16string keyText(key);
  size_t comma = rest.find(u',');
  size_t end = comma == std::u16string::npos ? rest.size() : comma;
  size_t begin = keyText.size() < end ? keyText.size() : end;
  return DualString(rest.substr(begin, end - begin).c_str());
}

std::string DecodeCommandLine(const std::string& text) {
  return Utf8ToAnsi(PercentDecode(text));
}

CommandLineResult ParseCommandLine(const DualString& rawLine, GameInstance& instance,
                                   ServerEntry& server) {
  CommandLineResult result;
  DualString line(rawLine);
  if (line.length == 0) return result;

  DualString update = GetParam(u"UPDATE=", line);
  instance.NoShortCut = GetParam(u"NoShortCut=", line);
  instance.DaTing = GetParam(u"360DaTing=", line);
  instance.PlatformSid = GetParam(u"PlatformSid=", line);

  if (update != u"1") {
    line = DecodeCommandLine(line.Narrow()).c_str();
  }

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
  server.showFlag = DualString(server.showFlag.ToInt());
  server.signature = GetParam(u"sign=", line);
  instance.charIndex = GetParam(u"charIndex=", line).ToInt();

  instance.executableName = ModuleBaseName();
  instance.executableName += u".exe";
  return result;
}

}  // namespace hm
