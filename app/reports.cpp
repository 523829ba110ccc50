#include "app/reports.h"

#include <cstdio>
#include <cstring>

#include "common/codepage.h"

namespace hm {
namespace {

// A copy, so that building the text never touches the caller's records
// (DualString caches its narrow form even on reads).
DualString Field(const DualString& value) { return DualString(value); }

void AppendField(DualString* text, const DualString& value) {
  *text += "=";
  *text += value;
}

bool IsCLocaleAlnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsCLocaleSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string Utf8Of(const DualString& text) {
  DualString copy(text);
  return ToUtf8(copy.Wide(), static_cast<size_t>(copy.length));
}

// The values come from a directory name and the command line: unreserved
// characters go as they are, anything that could end the value or the
// request line ("&", "#", space, line breaks, non-ASCII) is percent-encoded.
std::string QueryValue(const DualString& value) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : Utf8Of(value)) {
    if (IsCLocaleAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

bool ShouldSendStageReport(const StageReportContext& context) {
  if (!context.firstRun && !context.roleCreated) return false;
  if (context.instance == nullptr) return false;
  const DualString& id = context.instance->ID;
  return !id.IsEmpty() && id != u"-1";
}

DualString StageReportText(int32_t type, const StageReportContext& context) {
  const GameInstance* instance = context.instance;
  static const ServerEntry kNoServer;
  const ServerEntry& server = context.server != nullptr ? *context.server : kNoServer;
  DualString pt = instance != nullptr ? Field(instance->PT) : DualString(u"");
  DualString text;
  if (instance != nullptr) {
    text = Field(instance->ID);
    text += "_";
    text += pt;
    text += "_";
    text += Field(server.rectId);
  } else {
    text = "noid";
  }
  AppendField(&text, DualString(type));
  AppendField(&text, pt);
  AppendField(&text, Field(server.rectId));
  AppendField(&text, instance != nullptr ? Field(instance->wb) : DualString());
  AppendField(&text, instance != nullptr ? Field(instance->isIE) : DualString());
  AppendField(&text, "-1");
  AppendField(&text, instance != nullptr ? Field(instance->os) : DualString());
  AppendField(&text, Field(server.diskFallback));
  AppendField(&text, Field(server.loginType));
  AppendField(&text, Field(context.partnerTitleCode));
  AppendField(&text, context.firstRun ? "1" : "0");
  text.Trim();
  return text;
}

std::string AnsiToUtf8(const std::string& ansi) {
  // The code page's own conversion: it knows which bytes lead a two-byte
  // character, and the UTF-8 it gives is well formed (two bytes below
  // U+0800, three above), which the service's strict decoder requires.
  std::u16string wide = WidenAnsi(ansi.data(), ansi.size());
  return ToUtf8(wide.data(), wide.size());
}

std::string PercentEncode(const std::string& bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 3);
  for (unsigned char c : bytes) {
    if (IsCLocaleAlnum(c)) {
      out += static_cast<char>(c);
    } else if (IsCLocaleSpace(c)) {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string UrlEncodeUtf8(const std::string& ansi) { return PercentEncode(AnsiToUtf8(ansi)); }

std::string StageReportAddress(int32_t type, const DualString& baseAddress,
                               const StageReportContext& context) {
  // Straight from UTF-16 to UTF-8: the narrow form would turn characters
  // outside the code page into '?'; for those inside it the bytes are the
  // same as UrlEncodeUtf8 of the narrow form.
  return Utf8Of(baseAddress) + "WriteUserMsg?str=" +
         PercentEncode(Utf8Of(StageReportText(type, context)));
}

std::string InstallReportAddress(const DualString& endpoint, const DualString& adCode,
                                 const DualString& type, const DualString& accountId,
                                 const DualString& machineCode) {
  std::string address = Utf8Of(endpoint);
  address += "?name=" + QueryValue(adCode);
  address += "&pid=";
  if (type != u"0") address += QueryValue(accountId);
  address += "&mcode=" + QueryValue(machineCode);
  address += "&type=" + QueryValue(type);
  return address;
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
    hostPort.resize(colon);
  }
  if (hostPort.empty()) return false;
  for (char c : hostPort) {
    if (static_cast<unsigned char>(c) <= ' ') return false;
  }
  parsed.server = hostPort;
  parsed.objectPath = address.substr(pathStart);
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

void ReportStage(int32_t type, const DualString& baseAddress, const char* stageName,
                 const StageReportContext& context) {
  (void)stageName;  // labels the call site only
  if (!ShouldSendStageReport(context)) return;
  ParsedAddress parsed;
  if (!ParseHttpAddress(StageReportAddress(type, baseAddress, context), &parsed)) return;
  detail::SendReportRequest(parsed, kReportTimeoutMs);
}

void ReportAdInstall(const DualString& endpoint, const DualString& adCode, const DualString& type,
                     const DualString& accountId, const DualString& machineCode) {
  ParsedAddress parsed;
  if (!ParseHttpAddress(InstallReportAddress(endpoint, adCode, type, accountId, machineCode),
                        &parsed)) {
    return;
  }
  detail::SendReportRequest(parsed, kReportTimeoutMs);
}

}  // namespace hm
