// Windows report sender: one synchronous WinINet GET per report, its own
// session, its options set in one fixed order (time-outs, cache, retries,
// connection limits).
#include <windows.h>
#include <wininet.h>

#include <string>

#include "app/reports.h"

namespace hm {
namespace detail {
namespace {

struct InternetHandle {
  explicit InternetHandle(HINTERNET h) : handle(h) {}
  ~InternetHandle() {
    if (handle != nullptr) InternetCloseHandle(handle);
  }
  InternetHandle(const InternetHandle&) = delete;
  InternetHandle& operator=(const InternetHandle&) = delete;
  HINTERNET handle;
};

std::wstring WideOfUtf8(const std::string& text) {
  if (text.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
  return out;
}

void SetDword(HINTERNET handle, DWORD option, DWORD value) {
  InternetSetOptionW(handle, option, &value, sizeof value);
}

// Wine honours the send and receive time-outs only on connection and
// request handles, so they are set there as well as on the session.
void SetTransferTimeouts(HINTERNET handle, DWORD timeoutMs) {
  SetDword(handle, INTERNET_OPTION_CONNECT_TIMEOUT, timeoutMs);
  SetDword(handle, INTERNET_OPTION_SEND_TIMEOUT, timeoutMs);
  SetDword(handle, INTERNET_OPTION_RECEIVE_TIMEOUT, timeoutMs);
}

}  // namespace

int32_t SendReportRequest(const ParsedAddress& address, uint32_t timeoutMs) {
  InternetHandle session(InternetOpenW(nullptr, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
  if (session.handle == nullptr) return 0;
  SetDword(session.handle, INTERNET_OPTION_CONNECT_TIMEOUT, timeoutMs);
  SetDword(session.handle, INTERNET_OPTION_SEND_TIMEOUT, timeoutMs);
  SetDword(session.handle, INTERNET_OPTION_RECEIVE_TIMEOUT, timeoutMs);
  // The second connect time-out of the list: kept at the same bound, because
  // 0 would leave the connect step without one.
  SetDword(session.handle, INTERNET_OPTION_CONNECT_TIMEOUT, timeoutMs);
  SetDword(session.handle, INTERNET_OPTION_FROM_CACHE_TIMEOUT, 0);
  SetDword(session.handle, INTERNET_OPTION_CONNECT_RETRIES, 0);
  SetDword(session.handle, INTERNET_OPTION_MAX_CONNS_PER_SERVER, 40);
  SetDword(session.handle, INTERNET_OPTION_MAX_CONNS_PER_1_0_SERVER, 40);

  std::wstring server = WideOfUtf8(address.server);
  InternetHandle connection(InternetConnectW(session.handle, server.c_str(), address.port, nullptr,
                                             nullptr, INTERNET_SERVICE_HTTP, 0, 1));
  if (connection.handle == nullptr) return 0;
  SetTransferTimeouts(connection.handle, timeoutMs);

  std::wstring path = WideOfUtf8(address.objectPath);
  InternetHandle request(HttpOpenRequestW(connection.handle, L"GET", path.c_str(), nullptr, nullptr,
                                          nullptr, INTERNET_FLAG_EXISTING_CONNECT, 1));
  if (request.handle == nullptr) return 0;
  SetTransferTimeouts(request.handle, timeoutMs);
  if (!HttpSendRequestW(request.handle, nullptr, 0, nullptr, 0)) return 0;
  DWORD status = 0;
  DWORD size = sizeof status;
  if (!HttpQueryInfoW(request.handle, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status,
                      &size, nullptr)) {
    return 0;
  }
  return static_cast<int32_t>(status);
}

}  // namespace detail
}  // namespace hm
