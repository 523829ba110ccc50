/*
 * Parses and builds the platform's page addresses as plain text work on std::u16string copies of
 * DualString values. GetUrlParam pulls one query value out of an address; DecideHandOver uses it,
 * with AddressOrigin as a gate, to turn a "client.html?" navigation into a "|"-separated server
 * text. ApplyServerText later stores that text by position into the launch records, so the key
 * order built in DecideHandOver must match the target order in ApplyServerText. LoginPageAddress
 * appends channel or position parameters to the login address, and PartnerTitleCode cuts a code
 * out of an executable name.
 */
#include "app/page_addresses.h"

#include <string>
#include <vector>

#include "app/command_line.h"

namespace hm {
namespace {

std::u16string Text(const DualString& s) {
  DualString copy(s);
  // Works on a copy; a value without text gives an empty string, and only `length` characters are
  // taken.
  return copy.HasText() ? std::u16string(copy.Wide(), static_cast<size_t>(copy.length)) : std::u16string();
}

DualString Of(const std::u16string& s) { return DualString(s.c_str()); }

void ReplaceAll(std::u16string* text, const std::u16string& from, const std::u16string& to) {
  size_t at = 0;
  // The search resumes after the inserted text, so text that `to` brings in is not matched again,
  // e.g. "client.html" to "view.html".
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
  // An empty key also gives "-1"; the first match wins even inside a longer name, so "ip=" in
  // "?zip=1&ip=2" reads "1".
  if (name.empty() || at == std::u16string::npos) return DualString(u"-1");
  size_t start = at + name.size();
  // The value ends at the next "&" or the end, so "key=&pwd=p" gives an empty value, not "-1".
  size_t end = text.find(u'&', start);
  if (end == std::u16string::npos) end = text.size();
  return Of(text.substr(start, end - start));
}

void ApplyServerText(const DualString& text, GameInstance& instance, ServerEntry& server) {
  DualString copy(text);
  std::string narrow = copy.HasText() ? copy.Narrow() : "";
  std::vector<std::string> fields;
  size_t start = 0;
  // Splits on every "|" and keeps empty fields: n bars give n+1 fields, and an empty text gives
  // one empty field.
  for (;;) {
    size_t bar = narrow.find('|', start);
    fields.push_back(narrow.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  // Field i goes to targets[i]; this order fixes the meaning of each position, e.g. the fourth
  // field is the platform code PT.
  DualString* targets[15] = {&server.serverName,      &server.serverAddress, &server.rectId,
                             &instance.PT,            &instance.ID,          &instance.Key,
                             &instance.os,            &instance.wb,          &instance.isIE,
                             &server.copyAddress,     &server.resourceAddress, &server.cdnAddress,
                             &server.clientVersion,   &server.serverPort,    &server.signature};
  // Fields past the fifteenth are dropped; with fewer fields the later targets keep their values.
  for (size_t i = 0; i < fields.size() && i < 15; ++i) *targets[i] = fields[i].c_str();
}

DualString LoginPageAddress(const LoginPageInputs& in) {
  // Partner platforms use the partner address unchanged; none of the parameters below are added.
  if (DualString(in.platformCode) == u"wan360" || in.platformType == 1) return in.partnerLoginUrl;
  std::u16string address = Text(in.loginUrl);
  // Chooses "&" or "?" for the first added parameter; an address already ending in "?" gives
  // "?&pos=..." or "?&channel=...".
  bool hasQuery = address.find(u'?') != std::u16string::npos;
  // With the channel flag set, only the position code is added, and only for a login type other
  // than "web"; the channel text is never used on this path.
  if (in.channelFlag) {
    if (DualString(in.loginType) != u"web") {
      address += hasQuery ? u"&pos=" : u"?pos=";
      address += Text(in.positionCode);
    }
    return Of(address);
  }
  std::u16string channel = Text(in.channel);
  // Without a channel the address stays as it is, and the machine code and first-run flag are not
  // sent.
  if (channel.empty()) return Of(address);
  address += hasQuery ? u"&channel=" : u"?channel=";
  address += channel;
  address += u"&mcode=";
  address += Text(in.machineCode);
  address += u"&first_time=";
  address += in.firstRun ? u"1" : u"0";
  return Of(address);
}

namespace {

char16_t AsciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// Only lower-case letters are accepted because the address is lower-cased first; "%" and "_" are
// rejected, so a percent-encoded host has no origin.
bool IsHostCharacter(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.';
}

}  // namespace

DualString AddressOrigin(const DualString& address) {
  std::u16string text = Text(address);
  for (char16_t& c : text) c = AsciiLower(c);
  std::u16string scheme, defaultPort;
  if (text.rfind(u"http://", 0) == 0) {
    scheme = u"http";
    defaultPort = u"80";
  } else if (text.rfind(u"https://", 0) == 0) {
    scheme = u"https";
    defaultPort = u"443";
  } else {
    return DualString();
  }
  const size_t start = scheme.size() + 3;
  size_t end = text.find_first_of(u"/\\?#", start);
  if (end == std::u16string::npos) end = text.size();
  std::u16string authority = text.substr(start, end - start);
  // "user:password@host": the host is what follows the last "@".
  size_t at = authority.rfind(u'@');
  if (at != std::u16string::npos) authority.erase(0, at + 1);
  std::u16string host, port;
  // A bracketed host keeps its brackets and may hold only hex digits, ":" and "."; anything but
  // ":port" after "]" gives no origin.
  if (!authority.empty() && authority[0] == u'[') {
    size_t close = authority.find(u']');
    if (close == std::u16string::npos) return DualString();
    host = authority.substr(0, close + 1);
    for (size_t i = 1; i < close; ++i) {
      char16_t c = host[i];
      if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || c == u':' || c == u'.')) return DualString();
    }
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != u':') return DualString();
      port = authority.substr(close + 2);
      if (port.empty()) port = defaultPort;
    } else {
      port = defaultPort;
    }
  } else {
    // The first colon splits host and port; a second colon stays in the port and fails the digit
    // check.
    size_t colon = authority.find(u':');
    host = authority.substr(0, colon);
    port = colon == std::u16string::npos ? defaultPort : authority.substr(colon + 1);
    // "host:" with nothing after the colon takes the scheme's default port.
    if (colon != std::u16string::npos && port.empty()) port = defaultPort;
    for (char16_t c : host) {
      if (!IsHostCharacter(c)) return DualString();
    }
  }
  // At most five digits, so the number below cannot overflow; "[]" counts as an empty host.
  if (host.empty() || host == u"[]" || port.size() > 5) return DualString();
  uint32_t number = 0;
  for (char16_t c : port) {
    if (c < u'0' || c > u'9') return DualString();
    // Leading zeros are allowed: "0443" reads 443 and is written back as "443".
    number = number * 10 + static_cast<uint32_t>(c - u'0');
  }
  // Port 0 and values above 65535, such as 65616, give no origin.
  if (number < 1 || number > 65535) return DualString();
  std::u16string origin = scheme + u"://" + host + u":";
  for (char c : std::to_string(number)) origin += static_cast<char16_t>(c);
  return Of(origin);
}

HandOver DecideHandOver(const DualString& address, const HandOverInputs& in) {
  HandOver out;
  std::u16string u = Text(address);
  // Any address without "http" anywhere goes on as a normal navigation with every output empty.
  if (u.find(u"http") == std::u16string::npos) return out;
  if (u.find(u"client.html?") != std::u16string::npos) {
    // The server, the account and the CDN the game runs with come only from
    // the login page's own site: any page the window reaches (a link, an
    // advertisement, a redirect) could otherwise hand over its own.
    const DualString origin = AddressOrigin(address);
    // An empty origin never matches, even when the login page's origin is empty as well.
    if (!origin.HasText() || !(origin == AddressOrigin(in.loginPageAddress))) {
      out.action = HandOver::kForeignHandOver;
      return out;
    }
    DualString narrowSource(address);
    // Parameters are read from the percent-decoded text, while the view address below keeps the
    // original encoded address.
    std::string decoded = DecodeCommandLine(narrowSource.Narrow());
    out.action = HandOver::kClientPage;
    out.decodedAddress = decoded.c_str();
    const DualString& d = out.decodedAddress;
    DualString pf = GetUrlParam(u"pf=", d);
    // A missing or empty "pf=" stands for the default platform code "dodud".
    if (pf == u"-1" || pf.length == 0) pf = u"dodud";
    out.platformSid = GetUrlParam(u"platformSid=", d);
    // pf is placed fourth, between rectid and key, to match ApplyServerText's targets; so "key="
    // lands in instance.ID and "pwd=" in instance.Key, and any missing key adds "-1".
    const char16_t* before[] = {u"servername=", u"ip=", u"rectid="};
    const char16_t* after[] = {u"key=", u"pwd=", u"os=", u"wb=", u"isIE=", u"copyurl=",
                               u"resourceurl=", u"cdnurl=", u"version=", u"port=", u"sign="};
    std::u16string text;
    for (const char16_t* key : before) text += Text(GetUrlParam(key, d)) + u"|";
    text += Text(pf);
    for (const char16_t* key : after) text += u"|" + Text(GetUrlParam(key, d));
    out.serverText = Of(text);

    std::u16string view = u;
    // Only a first run with no client started yet gets "v.html" without picver; otherwise it gets
    // "view.html" plus "&picver=", empty when no picture version is set.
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
  // Only addresses that begin with "serverinfo" are handled here, and they must also contain
  // "http" somewhere.
  if (u.rfind(u"serverinfo", 0) != 0) return out;
  // "serverinfo": the text after its first ":".
  size_t colon = u.find(u':');
  out.action = HandOver::kServerInfo;
  out.serverText = Of(colon == std::u16string::npos ? std::u16string() : u.substr(colon + 1));
  return out;
}

DualString PartnerTitleCode(const DualString& applicationName) {
  std::u16string name = Text(applicationName);
  // Only the first "_" counts; later ones stay in the code, so "a_b_c(1)(2)" gives "b_c".
  size_t underscore = name.find(u'_');
  if (underscore == std::u16string::npos) return DualString(u"0");
  size_t paren = name.find(u'(');
  size_t start = underscore + 1;
  // A "(" before the "_" gives empty text, e.g. "a(1)_b".
  if (paren == std::u16string::npos || paren < start) {
    // No "(" after the "_": to the end.
    if (paren == std::u16string::npos) return Of(name.substr(start));
    return DualString(u"");
  }
  return Of(name.substr(start, paren - start));
}

}  // namespace hm
