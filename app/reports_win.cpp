// Windows report sender: one synchronous WinINet GET per report, its own
// session, its options set in one fixed order (time-outs, cache, retries,
// connection limits).
#include <windows.h>
#include <wininet.h>

#include <string>

#include "app/reports.h"
#include "common/unique_handle_win.h"
#include "common/utf8.h"

namespace hm {
namespace detail {
namespace {

const wchar_t* W(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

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
  UniqueInternet session(InternetOpenW(nullptr, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
  if (!session) return 0;
  SetDword(session.get(), INTERNET_OPTION_CONNECT_TIMEOUT, timeoutMs);
  SetDword(session.get(), INTERNET_OPTION_SEND_TIMEOUT, timeoutMs);
  SetDword(session.get(), INTERNET_OPTION_RECEIVE_TIMEOUT, timeoutMs);
  // The second connect time-out of the list: kept at the same bound, because
  // 0 would leave the connect step without one.
  SetDword(session.get(), INTERNET_OPTION_CONNECT_TIMEOUT, timeoutMs);
  SetDword(session.get(), INTERNET_OPTION_FROM_CACHE_TIMEOUT, 0);
  SetDword(session.get(), INTERNET_OPTION_CONNECT_RETRIES, 0);
  SetDword(session.get(), INTERNET_OPTION_MAX_CONNS_PER_SERVER, 40);
  SetDword(session.get(), INTERNET_OPTION_MAX_CONNS_PER_1_0_SERVER, 40);

  std::u16string server = WidenUtf8(address.server.data(), address.server.size());
  UniqueInternet connection(InternetConnectW(session.get(), W(server), address.port, nullptr,
                                             nullptr, INTERNET_SERVICE_HTTP, 0, 1));
  if (!connection) return 0;
  SetTransferTimeouts(connection.get(), timeoutMs);

  std::u16string path = WidenUtf8(address.objectPath.data(), address.objectPath.size());
  UniqueInternet request(HttpOpenRequestW(connection.get(), L"GET", W(path), nullptr, nullptr,
                                          nullptr, INTERNET_FLAG_EXISTING_CONNECT, 1));
  if (!request) return 0;
  SetTransferTimeouts(request.get(), timeoutMs);
  if (!HttpSendRequestW(request.get(), nullptr, 0, nullptr, 0)) return 0;
  DWORD status = 0;
  DWORD size = sizeof status;
  if (!HttpQueryInfoW(request.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status,
                      &size, nullptr)) {
    return 0;
  }
  return static_cast<int32_t>(status);
}

}  // namespace detail
}  // namespace hm
