// WinINet under the transfers. The session options go on the session handle;
// the time-outs are set again on every connection and request handle, since
// some WinINet versions (Wine's among them) honour only those there, and a
// server that accepts a connection and never answers must not hang a thread.
//
// The session is asynchronous, so that a stop ends a transfer at once: a
// synchronous call that waits for a stalled server returns only at its
// time-out (10 s), and closing its handle from another thread does not
// wake it (measured under Wine). Each call that would wait is started,
// and its completion is waited for here while the cancel flag is watched
// every 50 ms. A call left waiting keeps its request's state (the event,
// the read buffer WinINet may still fill) alive: the state is freed by
// the status callback when WinINet says the request handle is closing,
// whenever that is.
#include "download/http_client.h"

#include <windows.h>
#include <wininet.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "common/unique_handle_win.h"
#include "common/url_text.h"

namespace hm {
namespace {

const wchar_t* W(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }

// The system's text for a WinINet or Windows error, followed by its number.
DualString ErrorText(DWORD error) {
  wchar_t* text = nullptr;
  DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM;
  HMODULE wininet = ::GetModuleHandleW(L"wininet.dll");
  if (wininet != nullptr) flags |= FORMAT_MESSAGE_FROM_HMODULE;
  DWORD n = ::FormatMessageW(flags, wininet, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  DualString message;
  if (n > 0 && text != nullptr) {
    while (n > 0 && (text[n - 1] == L'\r' || text[n - 1] == L'\n' || text[n - 1] == L' ')) text[--n] = 0;
    message = reinterpret_cast<const char16_t*>(text);
    message += u" ";
  }
  if (text != nullptr) ::LocalFree(text);
  message += u"(WinINet ";
  message += static_cast<int32_t>(error);
  message += u")";
  return message;
}

[[noreturn]] void ThrowLastError() { throw TransferError(ErrorText(::GetLastError())); }

DWORD OptionId(HttpOption option) {
  switch (option) {
    case HttpOption::kConnectTimeout: return INTERNET_OPTION_CONNECT_TIMEOUT;
    case HttpOption::kSendTimeout: return INTERNET_OPTION_SEND_TIMEOUT;
    case HttpOption::kReceiveTimeout: return INTERNET_OPTION_RECEIVE_TIMEOUT;
    case HttpOption::kFromCacheTimeout: return INTERNET_OPTION_FROM_CACHE_TIMEOUT;
    case HttpOption::kConnectBackoff: return INTERNET_OPTION_CONNECT_BACKOFF;
    case HttpOption::kConnectRetries: return INTERNET_OPTION_CONNECT_RETRIES;
    case HttpOption::kMaxConnectionsPerServer: return INTERNET_OPTION_MAX_CONNS_PER_SERVER;
    case HttpOption::kMaxConnectionsPer10Server: return INTERNET_OPTION_MAX_CONNS_PER_1_0_SERVER;
  }
  return 0;
}

void SetDword(HINTERNET handle, DWORD option, DWORD value) {
  ::InternetSetOptionW(handle, option, &value, sizeof value);
}

// What one request's asynchronous calls report back. Owned by the request
// handle: freed when WinINet says that handle is closing.
struct RequestState {
  RequestState() : done(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
  ~RequestState() {
    if (done != nullptr) ::CloseHandle(done);
  }
  HANDLE done;           // set when a started call completes
  DWORD_PTR result = 0;  // its result (non-zero: success)
  DWORD error = 0;       // its error when it failed
  DWORD got = 0;         // bytes a read that completed later placed in `buffer`
  char buffer[8192];     // the read buffer, here as WinINet may fill it late
};

void CALLBACK StatusCallback(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD) {
  RequestState* state = reinterpret_cast<RequestState*>(context);
  if (state == nullptr) return;
  if (status == INTERNET_STATUS_REQUEST_COMPLETE && info != nullptr) {
    const INTERNET_ASYNC_RESULT* result = static_cast<const INTERNET_ASYNC_RESULT*>(info);
    state->result = result->dwResult;
    state->error = result->dwError;
    ::SetEvent(state->done);
  } else if (status == INTERNET_STATUS_HANDLE_CLOSING) {
    delete state;
  }
}

// How often a wait looks at the cancel flag.
constexpr DWORD kCancelPollMs = 50;
// A completion WinINet owes past its own time-outs is not waited for longer
// than this beyond them.
constexpr DWORD kCompletionGraceMs = 2000;

// Waits for the completion of a call that went pending; true when it
// succeeded. Throws TransferError when the cancel flag is set (the call is
// left to WinINet) or when the completion does not come within `limitMs`.
bool AwaitCompletion(RequestState* state, const std::atomic<bool>* cancel, DWORD limitMs) {
  const DWORD start = ::GetTickCount();
  for (;;) {
    if (::WaitForSingleObject(state->done, kCancelPollMs) == WAIT_OBJECT_0) {
      if (state->result == 0) ::SetLastError(state->error);
      return state->result != 0;
    }
    if (cancel != nullptr && cancel->load()) throw TransferError(DualString(u"stopped"));
    if (::GetTickCount() - start >= limitMs) throw TransferError(ErrorText(ERROR_INTERNET_TIMEOUT));
  }
}

class WinInetResponse : public HttpResponse {
 public:
  WinInetResponse(UniqueInternet connection, UniqueInternet request, RequestState* state,
                  const std::atomic<bool>* cancel, DWORD receiveLimitMs)
      : connection_(std::move(connection)),
        request_(std::move(request)),
        state_(state),
        cancel_(cancel),
        receiveLimitMs_(receiveLimitMs) {}

  bool QueryStatus(uint32_t* status, uint32_t* error) override {
    DWORD value = 0;
    DWORD size = sizeof value;
    if (!::HttpQueryInfoW(request_.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &value, &size,
                          nullptr)) {
      *error = ::GetLastError();
      return false;
    }
    *status = value;
    return true;
  }

  // As text: the number form is 32 bits, and 2^32 or more would read as
  // "no length".
  int64_t ContentLength() override { return ParseHeaderNumber(HeaderText(HTTP_QUERY_CONTENT_LENGTH)); }

  int64_t RangeStart() override { return ParseContentRangeStart(HeaderText(HTTP_QUERY_CONTENT_RANGE)); }

  // Waits for the first bytes only, then takes what is there: a slow body is
  // handed over piece by piece instead of blocking until a block is full.
  // Once the wait for data completes, asking again answers at once.
  uint32_t Read(void* buffer, uint32_t size) override {
    DWORD available = 0;
    while (!::InternetQueryDataAvailable(request_.get(), &available, 0, 0)) {
      if (::GetLastError() != ERROR_IO_PENDING) ThrowLastError();
      if (!AwaitCompletion(state_, cancel_, receiveLimitMs_)) ThrowLastError();
    }
    if (available == 0) return 0;  // the end of the body
    DWORD want = available;
    if (want > size) want = size;
    if (want > sizeof state_->buffer) want = sizeof state_->buffer;
    state_->got = 0;
    if (!::InternetReadFile(request_.get(), state_->buffer, want, &state_->got)) {
      if (::GetLastError() != ERROR_IO_PENDING) ThrowLastError();
      if (!AwaitCompletion(state_, cancel_, receiveLimitMs_)) ThrowLastError();
    }
    std::memcpy(buffer, state_->buffer, state_->got);
    return state_->got;
  }

 private:
  // A header of the answer as ASCII text; empty when it has none.
  std::string HeaderText(DWORD query) {
    wchar_t text[128] = {0};
    DWORD size = sizeof text - sizeof text[0];
    if (!::HttpQueryInfoW(request_.get(), query, text, &size, nullptr)) return std::string();
    std::string out;
    for (const wchar_t* p = text; *p != 0; ++p) out += *p < 128 ? static_cast<char>(*p) : '?';
    return out;
  }

  // Declared in this order so that the request closes before its connection.
  UniqueInternet connection_;
  UniqueInternet request_;
  RequestState* state_;  // owned by request_'s handle
  const std::atomic<bool>* cancel_;
  DWORD receiveLimitMs_;
};

class WinInetSession : public HttpSession {
 public:
  explicit WinInetSession(UniqueInternet session) : session_(std::move(session)) {}

  void SetOption(HttpOption option, uint32_t value) override {
    SetDword(session_.get(), OptionId(option), value);
    if (option == HttpOption::kConnectTimeout) connectTimeout_ = value;
    if (option == HttpOption::kSendTimeout) sendTimeout_ = value;
    if (option == HttpOption::kReceiveTimeout) receiveTimeout_ = value;
  }

  std::unique_ptr<HttpResponse> OpenUrl(DualString address, const char* headers) override {
    std::wstring url(W(address.Wide()));
    std::vector<wchar_t> host(INTERNET_MAX_HOST_NAME_LENGTH + 1), user(INTERNET_MAX_USER_NAME_LENGTH + 1),
        password(INTERNET_MAX_PASSWORD_LENGTH + 1), path(url.size() + 1), extra(url.size() + 1);
    URL_COMPONENTSW parts = {};
    parts.dwStructSize = sizeof parts;
    parts.lpszHostName = host.data();
    parts.dwHostNameLength = static_cast<DWORD>(host.size());
    parts.lpszUserName = user.data();
    parts.dwUserNameLength = static_cast<DWORD>(user.size());
    parts.lpszPassword = password.data();
    parts.dwPasswordLength = static_cast<DWORD>(password.size());
    parts.lpszUrlPath = path.data();
    parts.dwUrlPathLength = static_cast<DWORD>(path.size());
    parts.lpszExtraInfo = extra.data();
    parts.dwExtraInfoLength = static_cast<DWORD>(extra.size());
    if (!::InternetCrackUrlW(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) return nullptr;
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) return nullptr;

    UniqueInternet connection(::InternetConnectW(session_.get(), host.data(), parts.nPort,
                                                 user[0] != 0 ? user.data() : nullptr,
                                                 password[0] != 0 ? password.data() : nullptr,
                                                 INTERNET_SERVICE_HTTP, 0, 0));  // 0: no callbacks
    if (!connection) ThrowLastError();
    SetTimeouts(connection.get());

    std::wstring object(path.data());
    if (object.empty()) object = L"/";
    object += extra.data();
    DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE;
    if (parts.nScheme == INTERNET_SCHEME_HTTPS) flags |= INTERNET_FLAG_SECURE;
    RequestState* state = new RequestState;
    UniqueInternet request(::HttpOpenRequestW(connection.get(), L"GET", object.c_str(), nullptr, nullptr, nullptr,
                                              flags, reinterpret_cast<DWORD_PTR>(state)));
    if (!request) {
      DWORD error = ::GetLastError();
      delete state;
      throw TransferError(ErrorText(error));
    }
    SetTimeouts(request.get());

    std::wstring extraHeaders(headers, headers + strlen(headers));  // header text is ASCII
    if (!::HttpSendRequestW(request.get(), extraHeaders.empty() ? nullptr : extraHeaders.c_str(),
                            static_cast<DWORD>(extraHeaders.size()), nullptr, 0)) {
      if (::GetLastError() != ERROR_IO_PENDING) ThrowLastError();
      // Connecting, sending and the answer's head: each within its time-out.
      if (!AwaitCompletion(state, cancel_, connectTimeout_ + sendTimeout_ + receiveTimeout_ + kCompletionGraceMs)) {
        ThrowLastError();
      }
    }
    return std::make_unique<WinInetResponse>(std::move(connection), std::move(request), state, cancel_,
                                             receiveTimeout_ + kCompletionGraceMs);
  }

 private:
  void SetTimeouts(HINTERNET handle) {
    SetDword(handle, INTERNET_OPTION_CONNECT_TIMEOUT, connectTimeout_);
    SetDword(handle, INTERNET_OPTION_SEND_TIMEOUT, sendTimeout_);
    SetDword(handle, INTERNET_OPTION_RECEIVE_TIMEOUT, receiveTimeout_);
  }

  UniqueInternet session_;
  DWORD connectTimeout_ = 3000;
  DWORD sendTimeout_ = 5000;
  DWORD receiveTimeout_ = 10000;
};

}  // namespace

std::unique_ptr<HttpSession> OpenHttpSession(DualString agent) {
  UniqueInternet session(
      ::InternetOpenW(W(agent.Wide()), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, INTERNET_FLAG_ASYNC));
  if (!session) ThrowLastError();
  ::InternetSetStatusCallbackW(session.get(), StatusCallback);
  return std::make_unique<WinInetSession>(std::move(session));
}

}  // namespace hm
