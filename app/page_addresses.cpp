#include "app/page_addresses.h"

#include <string>
#include <vector>

#include "app/command_line.h"

namespace hm {
namespace {

std::u16string Text(const DualString& s) {
  DualString copy(s);
  return copy.HasText() ? std::u16string(copy.Wide(), static_cast<size_t>(copy.length)) : std::u16string();
}

DualString Of(const std::u16string& s) { return DualString(s.c_str()); }

void ReplaceAll(std::u16string* text, const std::u16string& from, const std::u16string& to) {
  size_t at = 0;
  while ((at = text->find(from, at)) != std::u16string::npos) {
    text->replace(at, from.size(), to);
    at += to.size();
  }
}

}  // namespace

DualString GetUrlParam(const char16_t* key, const DualString& address) {
  std::u16string text = Text(address);
  std::u16string name(key);
  size_t at = text.find(name);
  if (name.empty() || at == std::u16string::npos) return DualString(u"-1");
  size_t start = at + name.size();
  size_t end = text.find(u'&', start);
  if (end == std::u16string::npos) end = text.size();
  return Of(text.substr(start, end - start));
}

void ApplyServerText(const DualString& text, GameInstance& instance, ServerEntry& server) {
  DualString copy(text);
  std::string narrow = copy.HasText() ? copy.Narrow() : "";
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    size_t bar = narrow.find('|', start);
    fields.push_back(narrow.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  DualString* targets[15] = {&server.serverName,      &server.serverAddress, &server.rectId,
                             &instance.PT,            &instance.ID,          &instance.Key,
                             &instance.os,            &instance.wb,          &instance.isIE,
                             &server.copyAddress,     &server.resourceAddress, &server.cdnAddress,
                             &server.clientVersion,   &server.serverPort,    &server.signature};
  for (size_t i = 0; i < fields.size() && i < 15; ++i) *targets[i] = fields[i].c_str();
}

DualString LoginPageAddress(const LoginPageInputs& in) {
  if (DualString(in.platformCode) == u"wan360" || in.platformType == 1) return in.partnerLoginUrl;
  std::u16string address = Text(in.loginUrl);
  bool hasQuery = address.find(u'?') != std::u16string::npos;
  if (in.channelFlag) {
    if (DualString(in.loginType) != u"web") {
      address += hasQuery ? u"&pos=" : u"?pos=";
      address += Text(in.positionCode);
    }
    return Of(address);
  }
  std::u16string channel = Text(in.channel);
  if (channel.empty()) return Of(address);
  address += hasQuery ? u"&channel=" : u"?channel=";
  address += channel;
  address += u"&mcode=";
  address += Text(in.machineCode);
  address += u"&first_time=";
  address += in.firstRun ? u"1" : u"0";
  return Of(address);
}

HandOver DecideHandOver(const DualString& address, const HandOverInputs& in) {
  HandOver out;
  std::u16string u = Text(address);
  if (u.find(u"http") == std::u16string::npos) return out;
  if (u.find(u"client.html?") != std::u16string::npos) {
    DualString narrowSource(address);
    std::string decoded = DecodeCommandLine(narrowSource.Narrow());
    out.action = HandOver::kClientPage;
    out.decodedAddress = decoded.c_str();
    const DualString& d = out.decodedAddress;
    DualString pf = GetUrlParam(u"pf=", d);
    if (pf == u"-1" || pf.length == 0) pf = u"dodud";
    out.platformSid = GetUrlParam(u"platformSid=", d);
    const char16_t* before[] = {u"servername=", u"ip=", u"rectid="};
    const char16_t* after[] = {u"key=", u"pwd=", u"os=", u"wb=", u"isIE=", u"copyurl=",
                               u"resourceurl=", u"cdnurl=", u"version=", u"port=", u"sign="};
    std::u16string text;
    for (const char16_t* key : before) text += Text(GetUrlParam(key, d)) + u"|";
    text += Text(pf);
    for (const char16_t* key : after) text += u"|" + Text(GetUrlParam(key, d));
    out.serverText = Of(text);

    std::u16string view = u;
    if (in.firstRun && in.clientStarted != 1) {
      ReplaceAll(&view, u"client.html", u"v.html");
    } else {
      ReplaceAll(&view, u"client.html", u"view.html");
      view += u"&picver=";
      view += Text(in.pictureVersion);
    }
    out.viewAddress = Of(view);
    return out;
  }
  if (u.rfind(u"serverinfo", 0) != 0) return out;
  // "serverinfo": the text after its first ":".
  size_t colon = u.find(u':');
  out.action = HandOver::kServerInfo;
  out.serverText = Of(colon == std::u16string::npos ? std::u16string() : u.substr(colon + 1));
  return out;
}

DualString PartnerTitleCode(const DualString& applicationName) {
  std::u16string name = Text(applicationName);
  size_t underscore = name.find(u'_');
  if (underscore == std::u16string::npos) return DualString(u"0");
  size_t paren = name.find(u'(');
  size_t start = underscore + 1;
  if (paren == std::u16string::npos || paren < start) {
    // No "(" after the "_": to the end.
    if (paren == std::u16string::npos) return Of(name.substr(start));
    return DualString(u"");
  }
  return Of(name.substr(start, paren - start));
}

}  // namespace hm
