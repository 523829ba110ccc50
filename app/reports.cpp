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

std::string Utf8Of(const DualString& text) {
  DualString copy(text);
  return ToUtf8(copy.Wide(), static_cast<size_t>(copy.length));
}

// The values come from a directory name and the command line: unreserved
// characters go as they are, anything that could end the value or the
// request line ("&", "#", space, line breaks, non-ASCII) is percent-encoded.
std::string QueryValue(const DualString& value) { return PercentEncodeText(value, UrlEncoding::kUnreserved); }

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

std::string PercentEncode(const std::string& bytes) { return PercentEncode(bytes, UrlEncoding::kForm); }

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
