// libcurl under the transfers, turned into the pull interface of
// http_client.h with a multi handle: OpenUrl drives the transfer until the
// status line and headers are in, Read drives it until body bytes are
// buffered. At most one write callback's worth of body is buffered: the
// callback pauses the transfer while the buffer still holds unread bytes.
//
// The request matches the one WinINet sends: the GET line, Host, User-Agent
// (the agent text), then the caller's extra headers as given, and nothing
// else (no Accept, no Accept-Encoding); redirects are followed. No cache is
// read or written here.
// Time-outs: the connect time-out as set; no byte within the receive time-out
// (while waiting for the answer or for body bytes) fails the transfer.
#include "download/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>

#include "download/url_text.h"

namespace hm {
namespace {

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

DualString CurlText(CURLcode code) {
  DualString text(curl_easy_strerror(code));
  text += u" (curl ";
  text += static_cast<int32_t>(code);
  text += u")";
  return text;
}

using Clock = std::chrono::steady_clock;

class CurlResponse : public HttpResponse {
 public:
  CurlResponse(const std::string& url, const std::string& agent, const char* headers, long connectMs,
               long receiveMs)
      : receiveTimeout_(std::chrono::milliseconds(receiveMs)) {
    multi_ = curl_multi_init();
    easy_ = curl_easy_init();
    curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy_, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, 10L);
    // HTTP and HTTPS only, redirects included: a server must not send the
    // client to another protocol.
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, connectMs);
    curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CurlResponse::OnBody);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &CurlResponse::OnHeader);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    headers_ = curl_slist_append(headers_, "Accept:");  // drops curl's default
    // The caller's lines, each ending in CR LF, go out as given.
    const char* p = headers;
    while (*p != 0) {
      const char* end = strstr(p, "\r\n");
      std::string line = end != nullptr ? std::string(p, end) : std::string(p);
      if (!line.empty()) headers_ = curl_slist_append(headers_, line.c_str());
      if (end == nullptr) break;
      p = end + 2;
    }
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
    curl_multi_add_handle(multi_, easy_);
  }

  ~CurlResponse() override {
    curl_multi_remove_handle(multi_, easy_);
    curl_easy_cleanup(easy_);
    curl_multi_cleanup(multi_);
    curl_slist_free_all(headers_);
  }

  // Drives the transfer until the headers of the final answer are in.
  void WaitForHeaders() {
    Drive([this] { return headersDone_; });
    if (!headersDone_ && result_ != CURLE_OK) throw TransferError(CurlText(result_));
  }

  bool QueryStatus(uint32_t* status, uint32_t* error) override {
    long code = 0;
    CURLcode rc = curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
    if (rc != CURLE_OK || code <= 0) {
      *error = rc != CURLE_OK ? static_cast<uint32_t>(rc) : static_cast<uint32_t>(result_);
      return false;
    }
    *status = static_cast<uint32_t>(code);
    return true;
  }

  int64_t ContentLength() override { return ParseHeaderNumber(contentLength_); }

  int64_t RangeStart() override { return ParseContentRangeStart(contentRange_); }

  uint32_t Read(void* buffer, uint32_t size) override {
    uint32_t total = 0;
    while (total < size) {
      if (pos_ == body_.size()) {
        body_.clear();
        pos_ = 0;
        if (paused_) {
          paused_ = false;
          curl_easy_pause(easy_, CURLPAUSE_CONT);  // may deliver the held-back block at once
        }
        Drive([this] { return !body_.empty(); });
        if (body_.empty()) {
          if (result_ != CURLE_OK) throw TransferError(CurlText(result_));
          break;  // the body has ended
        }
      }
      size_t n = std::min<size_t>(size - total, body_.size() - pos_);
      memcpy(static_cast<char*>(buffer) + total, body_.data() + pos_, n);
      pos_ += n;
      total += static_cast<uint32_t>(n);
    }
    return total;
  }

 private:
  // Runs the transfer until `ready()` holds or it ends; throws when nothing
  // arrives within the receive time-out.
  template <typename Ready>
  void Drive(Ready ready) {
    Clock::time_point lastProgress = Clock::now();
    size_t seen = received_;
    bool wasConnected = Connected();
    while (!finished_ && !ready()) {
      int running = 0;
      curl_multi_perform(multi_, &running);
      int left = 0;
      while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
        if (message->msg == CURLMSG_DONE) {
          finished_ = true;
          result_ = message->data.result;
        }
      }
      if (finished_ || ready()) break;
      bool connected = Connected();
      if (received_ != seen || connected != wasConnected) {
        seen = received_;
        wasConnected = connected;
        lastProgress = Clock::now();
      } else if (connected && Clock::now() - lastProgress > receiveTimeout_) {
        throw TransferError(CurlText(CURLE_OPERATION_TIMEDOUT));
      }
      curl_multi_poll(multi_, nullptr, 0, 50, nullptr);
    }
  }

  // The connect time-out is curl's; the receive time-out counts from then on.
  bool Connected() {
    curl_off_t connectTime = 0;
    if (curl_easy_getinfo(easy_, CURLINFO_CONNECT_TIME_T, &connectTime) != CURLE_OK) return true;
    return connectTime > 0;
  }

  static size_t OnBody(char* data, size_t size, size_t count, void* self) {
    CurlResponse* r = static_cast<CurlResponse*>(self);
    size_t n = size * count;
    if (r->pos_ < r->body_.size()) {
      r->paused_ = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    r->body_.assign(data, n);
    r->pos_ = 0;
    r->received_ += n;
    r->headersDone_ = true;
    return n;
  }

  static size_t OnHeader(char* data, size_t size, size_t count, void* self) {
    CurlResponse* r = static_cast<CurlResponse*>(self);
    size_t n = size * count;
    r->received_ += n;
    if (n >= 5 && memcmp(data, "HTTP/", 5) == 0) {
      r->contentLength_.clear();
      r->contentRange_.clear();
      const char* space = static_cast<const char*>(memchr(data, ' ', n));
      r->interim_ = space != nullptr && space + 1 < data + n && space[1] == '1';
      r->redirect_ = space != nullptr && space + 1 < data + n && space[1] == '3';
    } else if ((n == 2 && data[0] == '\r') || (n == 1 && data[0] == '\n')) {
      // The blank line: the headers of an answer are complete. Interim
      // answers and followed redirects are not the final one.
      if (!r->interim_ && !r->redirect_) r->headersDone_ = true;
    } else {
      std::string line(data, n);
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
      size_t colon = line.find(':');
      if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (name == "content-length") r->contentLength_ = line.substr(colon + 1);
        if (name == "content-range") r->contentRange_ = line.substr(colon + 1);
      }
    }
    return n;
  }

  CURLM* multi_ = nullptr;
  CURL* easy_ = nullptr;
  curl_slist* headers_ = nullptr;
  std::string body_;
  size_t pos_ = 0;
  size_t received_ = 0;
  bool paused_ = false;
  bool headersDone_ = false;
  bool interim_ = false;
  bool redirect_ = false;
  bool finished_ = false;
  CURLcode result_ = CURLE_OK;
  std::string contentLength_;  // header values of the final answer
  std::string contentRange_;
  Clock::duration receiveTimeout_;
};

class CurlSession : public HttpSession {
 public:
  explicit CurlSession(DualString agent) : agent_(agent.Narrow()) {}

  void SetOption(HttpOption option, uint32_t value) override {
    if (option == HttpOption::kConnectTimeout) connectMs_ = value;
    if (option == HttpOption::kReceiveTimeout) receiveMs_ = value;
    // Send time-out, cache, back-off, retries and connection limits have no
    // counterpart here: one request per session, no cache, no retries.
  }

  std::unique_ptr<HttpResponse> OpenUrl(DualString address, const char* headers) override {
    std::string url(address.Narrow());
    if (url.compare(0, 7, "http://") != 0 && url.compare(0, 8, "https://") != 0) return nullptr;
    auto response = std::make_unique<CurlResponse>(url, agent_, headers, connectMs_, receiveMs_);
    response->WaitForHeaders();
    return response;
  }

 private:
  std::string agent_;
  long connectMs_ = 3000;
  long receiveMs_ = 10000;
};

}  // namespace

std::unique_ptr<HttpSession> OpenHttpSession(DualString agent) {
  GlobalInit();
  return std::make_unique<CurlSession>(agent);
}

}  // namespace hm
