#include "plugin/npNxGamePlugin/service_requests_win.h"

#include <windows.h>
#include <wincrypt.h>
#include <wininet.h>

#include <ctime>
#include <memory>

#include "common/sha256.h"
#include "common/system_info.h"
#include "common/unique_handle_win.h"
#include "common/url_text.h"
#include "plugin/core/package_manifest.h"
#include "plugin/core/service_reply.h"
#include "plugin/core/version_files.h"
#include "plugin/npNxGamePlugin/package_signature_win.h"

namespace hm {
namespace {

constexpr size_t kReplyLimit = 1023;

void SetTimeouts(HINTERNET h, DWORD timeoutMs) {
  InternetSetOptionW(h, INTERNET_OPTION_CONNECT_TIMEOUT, &timeoutMs, sizeof timeoutMs);
  InternetSetOptionW(h, INTERNET_OPTION_RECEIVE_TIMEOUT, &timeoutMs, sizeof timeoutMs);
  InternetSetOptionW(h, INTERNET_OPTION_SEND_TIMEOUT, &timeoutMs, sizeof timeoutMs);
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

bool HttpGetSmall(const DualString& url, size_t limit, std::string* body, DWORD* status, DWORD timeoutMs) {
  body->clear();
  *status = 0;
  DualString copy = url;
  ParsedAddress address;
  if (!ParseHttpAddress(copy.Narrow(), &address)) return false;
  UniqueInternet root(InternetOpenW(L"UrlTest", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
  if (!root) return false;
  SetTimeouts(root.get(), timeoutMs);
  // A connection and a request handle of their own, so that every time-out
  // is set where WinINet (and Wine's) honours it: a server that accepts and
  // never answers cannot hold the request for ever.
  std::wstring server(address.server.begin(), address.server.end());
  UniqueInternet connection(InternetConnectW(root.get(), server.c_str(), address.port, nullptr, nullptr,
                                             INTERNET_SERVICE_HTTP, 0, 0));
  if (!connection) return false;
  SetTimeouts(connection.get(), timeoutMs);
  std::wstring object(address.objectPath.begin(), address.objectPath.end());
  UniqueInternet request(HttpOpenRequestW(connection.get(), L"GET", object.c_str(), nullptr, nullptr, nullptr,
                                          INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_RELOAD, 0));
  if (!request) return false;
  SetTimeouts(request.get(), timeoutMs);
  if (!HttpSendRequestW(request.get(), nullptr, 0, nullptr, 0)) return false;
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

namespace {

// One page-check request, shared by the asking thread and the request's
// thread; whichever lets go last frees it.
struct PageCheckRequest {
  DualString url;
  std::string body;
  DWORD status = 0;
  bool answered = false;
};

// What the request's thread is handed: its share of the request and a
// reference to this module, taken before the thread starts, so that a
// browser that unloads the plug-in while a request it stopped waiting for
// is still out does not pull the code from under the thread.
struct PageCheckThreadStart {
  std::shared_ptr<PageCheckRequest> request;
  HMODULE module = nullptr;
};

DWORD WINAPI PageCheckThread(LPVOID parameter) {
  HMODULE module = nullptr;
  {
    std::unique_ptr<PageCheckThreadStart> start(static_cast<PageCheckThreadStart*>(parameter));
    module = start->module;
    PageCheckRequest& request = *start->request;
    request.answered = HttpGetSmall(request.url, kPageCheckReplyLimit + 1, &request.body, &request.status,
                                    kPageCheckBoundMs);
  }
  if (module != nullptr) FreeLibraryAndExitThread(module, 0);
  return 0;
}

// A fresh nonce from the system's random source; false when there is none.
bool FreshNonce(std::string* hex) {
  BYTE bytes[kPageCheckNonceBytes];
  UniqueCryptProvider provider;
  if (!CryptAcquireContextW(provider.put(), nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT) ||
      !CryptGenRandom(provider.get(), sizeof bytes, bytes)) {
    return false;
  }
  *hex = HexText(std::string(reinterpret_cast<const char*>(bytes), sizeof bytes));
  return true;
}

}  // namespace

PageCheckVerdict AskPageCheck(const PluginSettings& settings, const DualString& origin) {
  std::string nonce;
  if (!origin.HasText() || !FreshNonce(&nonce)) return PageCheckVerdict::kNoAnswer;
  auto request = std::make_shared<PageCheckRequest>();
  request->url = u"http://";
  request->url += settings.server.c_str();
  request->url += u":";
  request->url += static_cast<int32_t>(settings.checkPort);
  request->url += PageCheckQuery(origin, nonce).c_str();
  auto* start = new PageCheckThreadStart{request, nullptr};
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&PageCheckThread),
                     &start->module);
  UniqueHandle thread(CreateThread(nullptr, 0, PageCheckThread, start, 0, nullptr));
  if (!thread) {
    if (start->module != nullptr) FreeLibrary(start->module);
    delete start;
    return PageCheckVerdict::kNoAnswer;
  }
  // The browser thread waits no longer than the bound; the request's thread
  // ends by its own time-outs and frees what it still holds.
  if (WaitForSingleObject(thread.get(), kPageCheckBoundMs) != WAIT_OBJECT_0) return PageCheckVerdict::kNoAnswer;
  if (!request->answered || request->status != 200) return PageCheckVerdict::kNoAnswer;
  return ReadPageCheckAnswer(request->body, ServiceMarker(settings.checkNamespace.c_str()), origin, nonce,
                             &VerifyPageCheckBytes);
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
