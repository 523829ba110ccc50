#include "plugin/core/page_rules.h"

#include <string>

#include "common/command_line_text.h"

namespace hm {
namespace {

std::u16string TextOf(const DualString& text) {
  if (!text.HasText()) return std::u16string();
  DualString copy = text;
  return std::u16string(copy.Wide(), static_cast<size_t>(copy.length));
}

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }
char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

bool NamesPluginKey(const std::u16string& item) {
  // The item as the page wrote it (the micro-client reads it so under
  // "UPDATE=1"), as the micro-client decodes it (the same decoder, so a
  // malformed sequence cannot read differently here and there), and decoded
  // once more for a layer another reader might peel.
  DualString raw(item.c_str());
  DualString once = DecodedCommandLine(raw);
  DualString twice = DecodedCommandLine(once);
  for (DualString* form : {&raw, &once, &twice}) {
    std::u16string f = TextOf(*form);
    for (char16_t& c : f) c = Upper(c);
    if (f.find(u"PHWND") != std::u16string::npos) return true;
  }
  return false;
}

}  // namespace

DualString CanonicalHost(const DualString& host) {
  std::u16string h = TextOf(host);
  if (!h.empty() && h.back() == u'.') h.pop_back();
  if (h.empty() || h.size() > 253) return DualString();
  for (char16_t& c : h) {
    c = Lower(c);
    bool ok = (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'_' || c == u'.';
    if (!ok) return DualString();
  }
  if (h.front() == u'.' || h.find(u"..") != std::u16string::npos) return DualString();
  return DualString(h.c_str());
}

namespace {

// The parts of "http://host[:port]/..." or "https://...": the scheme in lower
// case, the canonical host and the port (the scheme's own when none is
// written; 0 when the written one is not 1-65535). False for other schemes
// and for addresses without a canonical host.
bool SplitPageAddress(const DualString& address, std::u16string* scheme, DualString* host, int32_t* port) {
  std::u16string a = TextOf(address);
  size_t colon = a.find(u':');
  if (colon == std::u16string::npos) return false;
  scheme->clear();
  for (size_t i = 0; i < colon; ++i) *scheme += Lower(a[i]);
  if (*scheme != u"http" && *scheme != u"https") return false;
  if (a.compare(colon + 1, 2, u"//") != 0) return false;
  size_t begin = colon + 3;
  size_t end = a.find_first_of(u"/?#\\", begin);
  std::u16string authority = a.substr(begin, end == std::u16string::npos ? std::u16string::npos : end - begin);
  size_t at = authority.rfind(u'@');
  if (at != std::u16string::npos) authority = authority.substr(at + 1);
  *port = *scheme == u"https" ? 443 : 80;
  size_t portAt = authority.find(u':');
  if (portAt != std::u16string::npos) {
    std::u16string digits = authority.substr(portAt + 1);
    int32_t value = 0;
    for (char16_t c : digits) {
      if (c < u'0' || c > u'9') return false;
      value = value > 65535 ? value : value * 10 + (c - u'0');
    }
    // An empty port is the scheme's own, as browsers read it.
    if (!digits.empty()) *port = value >= 1 && value <= 65535 ? value : 0;
    authority.resize(portAt);
  }
  *host = CanonicalHost(DualString(authority.c_str()));
  return host->HasText();
}

}  // namespace

DualString HostOfPageAddress(const DualString& address) {
  std::u16string scheme;
  DualString host;
  int32_t port = 0;
  return SplitPageAddress(address, &scheme, &host, &port) ? host : DualString();
}

DualString OriginOfAddress(const DualString& address) {
  std::u16string scheme;
  DualString host;
  int32_t port = 0;
  if (!SplitPageAddress(address, &scheme, &host, &port) || port == 0) return DualString();
  return OriginText(scheme.c_str(), host, port);
}

DualString OriginText(const char16_t* scheme, const DualString& host, int32_t port) {
  DualString canonical = CanonicalHost(host);
  if (!canonical.HasText() || port < 1 || port > 65535) return DualString();
  DualString origin(scheme);
  origin += u"://";
  origin += canonical;
  origin += u":";
  origin += port;
  return origin;
}

DualString ClientArguments(const DualString& pageText, const DualString& pluginWindowText) {
  std::u16string text = TextOf(pageText);
  std::u16string kept;
  size_t start = 0;
  bool first = true;
  for (;;) {
    size_t comma = text.find(u',', start);
    std::u16string item = text.substr(start, comma == std::u16string::npos ? std::u16string::npos : comma - start);
    if (!NamesPluginKey(item) && !EscapeRunsPastItem(DualString(item.c_str()))) {
      if (!first) kept += u',';
      kept += item;
      first = false;
    }
    if (comma == std::u16string::npos) break;
    start = comma + 1;
  }
  kept += u",PHWND=";
  kept += TextOf(pluginWindowText);
  return DualString(kept.c_str());
}

}  // namespace hm
