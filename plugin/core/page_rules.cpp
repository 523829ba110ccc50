#include "plugin/core/page_rules.h"

#include <string>

namespace hm {
namespace {

std::u16string TextOf(const DualString& text) {
  if (!text.HasText()) return std::u16string();
  DualString copy = text;
  return std::u16string(copy.Wide(), static_cast<size_t>(copy.length));
}

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }
char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// One pass of percent decoding, as the micro-client makes on its line.
std::u16string PercentDecoded(const std::u16string& text) {
  std::u16string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out += static_cast<char16_t>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool NamesPluginKey(const std::u16string& item) {
  // Decoding twice also catches "%2550" style layers a decoder might peel.
  std::u16string forms[] = {item, PercentDecoded(item), PercentDecoded(PercentDecoded(item))};
  for (std::u16string& f : forms) {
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

DualString HostOfPageAddress(const DualString& address) {
  std::u16string a = TextOf(address);
  std::u16string scheme;
  size_t colon = a.find(u':');
  if (colon == std::u16string::npos) return DualString();
  for (size_t i = 0; i < colon; ++i) scheme += Lower(a[i]);
  if (scheme != u"http" && scheme != u"https") return DualString();
  if (a.compare(colon + 1, 2, u"//") != 0) return DualString();
  size_t begin = colon + 3;
  size_t end = a.find_first_of(u"/?#\\", begin);
  std::u16string authority = a.substr(begin, end == std::u16string::npos ? std::u16string::npos : end - begin);
  size_t at = authority.rfind(u'@');
  if (at != std::u16string::npos) authority = authority.substr(at + 1);
  size_t port = authority.find(u':');
  if (port != std::u16string::npos) {
    for (size_t i = port + 1; i < authority.size(); ++i) {
      if (authority[i] < u'0' || authority[i] > u'9') return DualString();
    }
    authority.resize(port);
  }
  return CanonicalHost(DualString(authority.c_str()));
}

DualString ClientArguments(const DualString& pageText, const DualString& pluginWindowText) {
  std::u16string text = TextOf(pageText);
  std::u16string kept;
  size_t start = 0;
  bool first = true;
  for (;;) {
    size_t comma = text.find(u',', start);
    std::u16string item = text.substr(start, comma == std::u16string::npos ? std::u16string::npos : comma - start);
    if (!NamesPluginKey(item)) {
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
