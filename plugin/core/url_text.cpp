/*
 * Splits URLs into a host part and a path part with text searches, and percent-encodes text for
 * service URLs. Both splitters first drop everything up to the first "//" and then cut at the next
 * "/". They differ on failure: the host splitter returns no text, the path splitter empty text.
 */
#include "plugin/core/url_text.h"

#include <string>

#include "common/codepage.h"

namespace hm {
namespace {

// The URL after its "//"; the whole URL without one.
std::u16string AfterScheme(const DualString& url) {
  DualString copy = url;
  std::u16string text(copy.Wide(), static_cast<size_t>(copy.length));
  int32_t p = copy.Find(u"//");  // index + 1, or -1
  return text.substr(static_cast<size_t>(p + 1 > 0 ? p + 1 : 0));
}

}  // namespace

DualString HostOfUrl(const DualString& url) {
  if (!url.HasText()) return DualString();
  std::u16string rest = AfterScheme(url);
  size_t slash = rest.find(u'/');
  if (slash == std::u16string::npos) return DualString();
  return DualString(rest.substr(0, slash).c_str());
}

DualString PathOfUrl(const DualString& url) {
  if (!url.HasText()) return DualString(u"");
  std::u16string rest = AfterScheme(url);
  size_t slash = rest.find(u'/');
  if (slash == std::u16string::npos) return DualString(u"");
  return DualString(rest.substr(slash).c_str());
}

DualString UrlEncode(const DualString& text) {
  if (!text.HasText()) return DualString(u"");
  DualString copy = text;
  // Encoding works on the UTF-8 bytes, so a non-ASCII character becomes several %XX groups.
  std::string bytes = ToUtf8(copy.Wide(), static_cast<size_t>(copy.length));
  static const char kHex[] = "0123456789ABCDEF";
  std::u16string out;
  for (unsigned char c : bytes) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      out += static_cast<char16_t>(c);
    } else {
      out += u'%';
      // The high nibble, then the low one, in uppercase; a space (0x20) becomes "%20".
      out += static_cast<char16_t>(kHex[c >> 4]);
      out += static_cast<char16_t>(kHex[c & 15]);
    }
  }
  return DualString(out.c_str());
}

}  // namespace hm
