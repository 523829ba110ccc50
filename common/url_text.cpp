/*
 * Percent-encodes bytes under one of three rules and splits URLs and header values. The DualString
 * wrappers first convert text to UTF-8 and then run it through PercentEncode. Host and path
 * splitting look past the first "//". ParseHttpAddress is strict and writes its result only on
 * success. The two header parsers share SkipSpaces and Digits, which cap values at 2^62 and report
 * every failure as -1.
 */
#include "common/url_text.h"

#include "common/utf8.h"

namespace hm {
namespace {

// Explicit ranges rather than isalnum, so the result never depends on the locale or on bytes above
// 0x7F.
bool IsAsciiAlnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsUnreserved(unsigned char c) { return IsAsciiAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

// Space, and tab through carriage return (0x09-0x0D).
bool IsCLocaleSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The URL after its "//"; the whole URL without one.
std::u16string AfterScheme(const DualString& url) {
  DualString copy = url;
  std::u16string text(copy.Wide(), static_cast<size_t>(copy.length));
  // Find returns a match's index plus one, so adding one more skips both slashes. For "//h/", Find
  // gives 1, p + 1 = 2, and the rest is "h/". Without a match, -1 + 1 = 0 keeps the whole text.
  int32_t p = copy.Find(u"//");  // index + 1, or -1
  return text.substr(static_cast<size_t>(p + 1 > 0 ? p + 1 : 0));
}

size_t SkipSpaces(const std::string& text, size_t i) {
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  return i;
}

// Digits from `i`; -1 when there are none or the number is over 2^62.
int64_t Digits(const std::string& text, size_t* i) {
  size_t start = *i;
  int64_t value = 0;
  while (*i < text.size() && text[*i] >= '0' && text[*i] <= '9') {
    // The test before each multiply keeps value * 10 + 9 at or below 2^62 + 9, well inside int64.
    // The final test then refuses anything between 2^62 and that bound. 2^62 itself passes.
    if (value > (int64_t{1} << 62) / 10) return -1;
    value = value * 10 + (text[*i] - '0');
    ++*i;
  }
  return *i == start || value > (int64_t{1} << 62) ? -1 : value;
}

}  // namespace

std::string PercentEncode(const std::string& bytes, UrlEncoding encoding) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 3);
  for (unsigned char c : bytes) {
    // kForm keeps only letters and digits, so it encodes "-", ".", "_" and "~", which the other
    // two rules keep.
    bool plain = encoding == UrlEncoding::kForm ? IsAsciiAlnum(c) : IsUnreserved(c);
    if (plain) {
      out += static_cast<char>(c);
    } else if (encoding == UrlEncoding::kForm && IsCLocaleSpace(c)) {
      out += '+';
    } else if (encoding == UrlEncoding::kPath && (c == '/' || c == '\\')) {
      out += '/';
    } else {
      out += '%';
      // Taking c as unsigned keeps c >> 4 within 0-15 for bytes above 0x7F.
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string PercentEncodeText(const DualString& text, UrlEncoding encoding) {
  if (!text.HasText()) return std::string();
  DualString copy(text);
  // The UTF-8 is built from the wide form and its length, so a surrogate pair becomes one
  // four-byte sequence before encoding.
  return PercentEncode(ToUtf8(copy.Wide(), static_cast<size_t>(copy.length)), encoding);
}

DualString EncodeUrlPath(const DualString& name) {
  // Passing c_str() loses nothing, because every rule turns a NUL byte into %00.
  return DualString(PercentEncodeText(name, UrlEncoding::kPath).c_str());
}

DualString UrlEncode(const DualString& text) {
  return DualString(PercentEncodeText(text, UrlEncoding::kUnreserved).c_str());
}

DualString HostOfUrl(const DualString& url) {
  if (!url.HasText()) return DualString();
  std::u16string rest = AfterScheme(url);
  size_t slash = rest.find(u'/');
  // With no "/" after the host there is no host either, while PathOfUrl returns an empty text for
  // the same input.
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

bool ParseHttpAddress(const std::string& address, ParsedAddress* out) {
  static const char kScheme[] = "http://";
  const size_t schemeLength = sizeof kScheme - 1;
  if (address.size() <= schemeLength) return false;
  for (size_t i = 0; i < schemeLength; ++i) {
    char c = address[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kScheme[i]) return false;
  }
  size_t hostStart = schemeLength;
  size_t pathStart = address.find_first_of("/?", hostStart);
  if (pathStart == std::string::npos) pathStart = address.size();
  std::string hostPort = address.substr(hostStart, pathStart - hostStart);
  if (hostPort.empty() || hostPort.find('@') != std::string::npos) return false;
  ParsedAddress parsed;
  // rfind takes the last colon. At most five digits keep `port` far inside uint32 until the
  // 1-65535 check.
  size_t colon = hostPort.rfind(':');
  if (colon != std::string::npos) {
    std::string digits = hostPort.substr(colon + 1);
    if (digits.empty() || digits.size() > 5) return false;
    uint32_t port = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
      port = port * 10 + static_cast<uint32_t>(c - '0');
    }
    if (port == 0 || port > 65535) return false;
    parsed.port = static_cast<uint16_t>(port);
    // The port is cut off the host, so ":80" alone leaves an empty host, which the next test
    // refuses.
    hostPort.resize(colon);
  }
  if (hostPort.empty()) return false;
  for (char c : hostPort) {
    if (static_cast<unsigned char>(c) <= ' ') return false;
  }
  parsed.server = hostPort;
  parsed.objectPath = address.substr(pathStart);
  // A missing path, or one that begins with "?", gains a leading "/".
  if (parsed.objectPath.empty() || parsed.objectPath[0] != '/') {
    parsed.objectPath.insert(0, "/");
  }
  for (char c : parsed.objectPath) {
    // A request line cannot carry these; refuse rather than send a broken one.
    if (c == '\r' || c == '\n' || c == ' ' || c == '\0') return false;
  }
  *out = parsed;
  return true;
}

int64_t ParseHeaderNumber(const std::string& value) {
  size_t i = SkipSpaces(value, 0);
  int64_t number = Digits(value, &i);
  // Only spaces or tabs may follow the digits: "12a" gives -1. A sign is not a digit, so "-5"
  // gives -1 as well.
  if (number < 0 || SkipSpaces(value, i) != value.size()) return -1;
  return number;
}

int64_t ParseContentRangeStart(const std::string& value) {
  size_t i = SkipSpaces(value, 0);
  // SkipSpaces never returns a position past size(), so compare cannot throw, and a shorter value
  // simply fails to match.
  if (value.compare(i, 5, "bytes") != 0) return -1;
  i = SkipSpaces(value, i + 5);
  int64_t start = Digits(value, &i);
  // Only the start is read; what follows "-" is not checked. "bytes -5/10" fails because Digits
  // finds no digit.
  if (start < 0 || i >= value.size() || value[i] != '-') return -1;
  return start;
}

}  // namespace hm
