#include "plugin/npNxGamePlugin/service_requests_win.h"

#include <windows.h>
#include <wininet.h>

#include <ctime>

#include "common/system_info.h"
#include "common/unique_handle_win.h"
#include "plugin/core/service_reply.h"
#include "common/url_text.h"
#include "plugin/core/version_files.h"

namespace hm {
namespace {

// A service must not hold the browser thread for long.
constexpr DWORD kServiceTimeoutMs = 15000;
constexpr size_t kReplyLimit = 1023;

void SetTimeouts(HINTERNET h) {
  DWORD t = kServiceTimeoutMs;
  InternetSetOptionW(h, INTERNET_OPTION_CONNECT_TIMEOUT, &t, sizeof t);
  InternetSetOptionW(h, INTERNET_OPTION_RECEIVE_TIMEOUT, &t, sizeof t);
  InternetSetOptionW(h, INTERNET_OPTION_SEND_TIMEOUT, &t, sizeof t);
}

DualString ServiceUrl(const PluginSettings& s, int port, const char16_t* pathAndQuery,
                      const DualString& appended) {
  DualString url(u"http://");
  url += s.server.c_str();
  url += u":";
  url += static_cast<int32_t>(port);
  url += pathAndQuery;
  url += UrlEncode(appended);
  return url;
}

// The service's reply text; empty when there was none.
std::string ServiceReply(const DualString& url) {
  std::string body;
  DWORD status = 0;
  if (!HttpGetSmall(url, kReplyLimit, &body, &status)) return std::string();
  return body;
}

}  // namespace

DualString BuildMachineId() {
  DualString id = MachineCode();
  id += u"\n";
  return id;
}

bool HttpGetSmall(const DualString& url, size_t limit, std::string* body, DWORD* status) {
  body->clear();
  *status = 0;
  UniqueInternet root(InternetOpenW(L"UrlTest", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
  if (!root) return false;
  SetTimeouts(root.get());
  DualString address = url;
  UniqueInternet request(InternetOpenUrlW(root.get(), reinterpret_cast<const wchar_t*>(address.Wide()),
                                          nullptr, 0, INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_RELOAD, 0));
  if (!request) return false;
  SetTimeouts(request.get());
  DWORD size = sizeof *status;
  if (!HttpQueryInfoW(request.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, status, &size, nullptr)) {
    *status = 0;
  }
  char buffer[1024];
  while (body->size() < limit) {
    DWORD want = static_cast<DWORD>(std::min(sizeof buffer, limit - body->size()));
    DWORD got = 0;
    if (!InternetReadFile(request.get(), buffer, want, &got) || got == 0) break;
    body->append(buffer, got);
  }
  return true;
}

bool SendUserReport(const PluginSettings& settings, int port, const DualString& identity) {
  std::string reply = ServiceReply(ServiceUrl(settings, port, u"/MyService.asmx/WriteUserMsg?str=", identity));
  DualString text = ReplyText(reply);
  if (text.IsEmpty()) return false;
  ReadServiceString(text, ServiceMarker(settings.reportNamespace.c_str()));
  return true;
}

bool QueryIsLegal(const PluginSettings& settings, const DualString& host) {
  std::string reply = ServiceReply(ServiceUrl(settings, settings.checkPort, u"/Service1.asmx/IsLegal?url=",
                                              host.HasText() ? host : DualString(u"")));
  return ReplyAllows(reply, ServiceMarker(settings.checkNamespace.c_str()));
}

void RunInitReports(const PluginSettings& settings) {
  DualString path = GetInstallDir();
  path += u"f.txt";
  char today[32] = {};
  std::time_t now = std::time(nullptr);
  std::tm local = {};
  localtime_s(&local, &now);
  std::strftime(today, sizeof today, "%Y/%m/%d", &local);
  ReportPorts ports;
  ports.installPort = settings.installReportPort;
  ports.dailyPort = settings.dailyReportPort;
  DualString identity;
  bool haveIdentity = false;
  RunUsageReports(path, today, ports, [&](int port) {
    if (!haveIdentity) {
      identity = BuildMachineId();
      haveIdentity = true;
    }
    SendUserReport(settings, port, identity);
  });
}

}  // namespace hm
