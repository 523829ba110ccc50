// Statistics reports: the stage reports to the statistics service's
// WriteUserMsg method and the install-source report to the ad endpoint.
//
// Reports are fire-and-forget: one GET each, the answer's status is queried
// and dropped, nothing is retried or queued. They run synchronously on the
// calling thread (the user-interface thread), each with its own session;
// connect, send and receive are each bounded by one second, so a missing or
// silent service stalls the caller for about that long and no longer.
//
// The text building and the encoding are portable; the sending is WinINet in
// the Windows build (reports_win.cpp) and plain sockets natively
// (reports_posix.cpp). No state, no locks.
#pragma once

#include <cstdint>
#include <string>

#include "app/launch_records.h"
#include "common/dual_string.h"
#include "common/url_text.h"

namespace hm {

// What a stage report says about the player, and whether one may be sent.
struct StageReportContext {
  const GameInstance* instance = nullptr;  // the current game instance; null gives "noid"
  const ServerEntry* server = nullptr;     // currentServer
  DualString partnerTitleCode = "-1";      // the main dialog's partner title code
  bool firstRun = false;                   // the home directory was new this run
  bool roleCreated = false;                // a create-role request was sent this run
};

// Per-connection limits of one report, in milliseconds.
constexpr uint32_t kReportTimeoutMs = 1000;

// Sends stage `type` to `baseAddress` (ReadServerInfo("systeminfourl")) +
// "WriteUserMsg?str=" + the encoded report text, when the context allows it
// (ShouldSendStageReport).
// `stageName` labels the call site and is not sent.
void ReportStage(int32_t type, const DualString& baseAddress, const char* stageName,
                 const StageReportContext& context);

// Sends the install-source report (InstallReportAddress) for `type` "0"
// (start-up) or "1" (download start). No precondition. The endpoint is the
// deployment's ReadServerInfo("adreporturl"), ending in "/b/ad/s/weiduan/".
void ReportAdInstall(const DualString& endpoint, const DualString& adCode, const DualString& type,
                     const DualString& accountId, const DualString& machineCode);

// Only a first run or a run with a create-role request reports, and only
// for an account: the instance's ID is neither missing, empty nor "-1".
bool ShouldSendStageReport(const StageReportContext& context);

// identity "=" type "=" PT "=" rect "=" wb "=" isIE "=" "-1" "=" os "="
// disk mark "=" login type "=" partner code "=" first-run digit, trimmed.
// identity is ID "_" PT "_" rect, or "noid" without an instance.
DualString StageReportText(int32_t type, const StageReportContext& context);

// baseAddress + "WriteUserMsg?str=" + the report text as percent-encoded UTF-8.
std::string StageReportAddress(int32_t type, const DualString& baseAddress,
                               const StageReportContext& context);

// endpoint + "?name=" + adCode + "&pid=" + (nothing for type "0", else the
// account id) + "&mcode=" + machineCode + "&type=" + type. Not encoded.
std::string InstallReportAddress(const DualString& endpoint, const DualString& adCode,
                                 const DualString& type, const DualString& accountId,
                                 const DualString& machineCode);

// Narrow text of the ANSI code page -> UTF-8 (bytes below 0x80 unchanged).
std::string AnsiToUtf8(const std::string& ansi);
// AnsiToUtf8, then PercentEncode.
std::string UrlEncodeUtf8(const std::string& ansi);
// The report text's encoding (UrlEncoding::kForm): letters and digits (C
// locale) stay; the six white-space bytes become "+"; every other byte
// becomes "%" and two upper-case hexadecimal digits.
std::string PercentEncode(const std::string& bytes);

// Report addresses are split by ParseHttpAddress (common/url_text.h).

namespace detail {
// The platform layer: one GET of `address` with connect, send and receive
// each limited to `timeoutMs`; the body is not read. Returns the status
// code, or 0 when there was none (bad address, no connection, time-out).
int32_t SendReportRequest(const ParsedAddress& address, uint32_t timeoutMs);
}  // namespace detail

}  // namespace hm
