#include "plugin/core/service_reply.h"

namespace hm {
namespace {

// UTF-8 to UTF-16; malformed bytes become U+FFFD.
std::u16string FromUtf8(const std::string& bytes) {
  std::u16string out;
  size_t i = 0;
  while (i < bytes.size()) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (extra < 0 || i + static_cast<size_t>(extra) >= bytes.size()) {
      out += u'\xFFFD';
      ++i;
      continue;
    }
    char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      unsigned char d = static_cast<unsigned char>(bytes[i + k]);
      if ((d >> 6) != 2) ok = false;
      cp = (cp << 6) | (d & 0x3F);
    }
    if (!ok) {
      out += u'\xFFFD';
      ++i;
      continue;
    }
    i += static_cast<size_t>(extra) + 1;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

}  // namespace

DualString ServiceMarker(const DualString& namespaceUri) {
  DualString marker(u"\"");
  marker += namespaceUri;
  marker += u"\">";
  return marker;
}

DualString ReadServiceString(const DualString& reply, const DualString& marker) {
  DualString copy = reply;
  DualString markerCopy = marker;
  int32_t p = copy.Find(markerCopy.Wide());
  if (p < 0) return DualString(u"");
  std::u16string rest(copy.Wide() + (p - 1 + markerCopy.length),
                      static_cast<size_t>(copy.length - (p - 1 + markerCopy.length)));
  size_t end = rest.find(u"</string>");
  if (end == std::u16string::npos) return DualString(u"");
  return DualString(rest.substr(0, end).c_str());
}

DualString ReplyText(const std::string& utf8) {
  DualString text(FromUtf8(utf8).c_str());
  text.Trim();
  return text;
}

bool ReplyAllows(const std::string& utf8, const DualString& marker) {
  DualString text = ReplyText(utf8);
  if (text.IsEmpty()) return false;
  return ReadServiceString(text, marker) == u"true";
}

}  // namespace hm
