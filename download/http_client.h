// The HTTP layer under the transfers: open an address, read the status, read
// the body. Everything above it (resume, status handling, files, placement)
// is shared by both builds in transfer.cpp.
//
// Windows: WinINet (http_client_win.cpp). Native: libcurl (http_client_posix.cpp),
// sending the same request (GET, the same headers, no cache) with the same
// time-outs.
//
// Threading: a session and its responses belong to the one thread that
// opened them; any number of sessions may run at once on different threads.
// A response must be destroyed before its session (closing a WinINet session
// closes its requests).
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>

#include "common/dual_string.h"

namespace hm {

// A network failure: the system's own text for it. Thrown by the sessions and
// responses below and by the transfer's file writer.
class TransferError : public std::exception {
 public:
  explicit TransferError(DualString message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return "transfer error"; }
  const DualString& Message() const { return message_; }

 private:
  DualString message_;
};

enum class HttpOption {
  kConnectTimeout,
  kSendTimeout,
  kReceiveTimeout,
  kFromCacheTimeout,
  kConnectBackoff,
  kConnectRetries,
  kMaxConnectionsPerServer,
  kMaxConnectionsPer10Server,
};

// One session option as a transfer sets it; `step` names the stage reported
// when setting it fails with an exception.
struct HttpOptionSetting {
  HttpOption option;
  uint32_t value;
  int step;
};

// The session options of a transfer, in the order they are set. The second
// connect time-out (3000 ms) is the one in force.
constexpr HttpOptionSetting kSessionOptions[] = {
    {HttpOption::kConnectTimeout, 6000, 2},
    {HttpOption::kSendTimeout, 5000, 2},
    {HttpOption::kReceiveTimeout, 10000, 2},
    {HttpOption::kConnectTimeout, 3000, 3},
    {HttpOption::kFromCacheTimeout, 0, 3},
    {HttpOption::kConnectBackoff, 1500, 4},
    {HttpOption::kConnectRetries, 0, 4},
    {HttpOption::kMaxConnectionsPerServer, 40, 4},
    {HttpOption::kMaxConnectionsPer10Server, 40, 4},
};

class HttpResponse {
 public:
  virtual ~HttpResponse() = default;
  // The status code as a number; false when it cannot be read, with the
  // system's error number in `error`.
  virtual bool QueryStatus(uint32_t* status, uint32_t* error) = 0;
  // The Content-Length of the answer (64 bits); -1 when it has none.
  virtual int64_t ContentLength() = 0;
  // The first byte position of the answer's Content-Range; -1 when it has none.
  virtual int64_t RangeStart() = 0;
  // Reads up to `size` bytes of the body, returning as soon as some have
  // arrived (so a slow body is seen piece by piece); 0 at the end of the
  // body. Throws TransferError on a network failure, when no data arrives
  // within the receive time-out, or when the cancel flag is set.
  virtual uint32_t Read(void* buffer, uint32_t size) = 0;
};

class HttpSession {
 public:
  virtual ~HttpSession() = default;
  // Options whose setting fails are left at the system's value.
  virtual void SetOption(HttpOption option, uint32_t value) = 0;
  // A flag that, once set, ends waits for the server within 50 ms (both
  // layers watch it while they wait: libcurl's progress check, WinINet's
  // asynchronous calls): the call throws TransferError.
  virtual void SetCancelFlag(const std::atomic<bool>* flag) { cancel_ = flag; }

 protected:
  bool Cancelled() const { return cancel_ != nullptr && cancel_->load(); }
  const std::atomic<bool>* cancel_ = nullptr;

 public:
  // Sends a GET for `address` that bypasses every cache, with the extra
  // header lines `headers` (each ending in CR LF; may be empty). Returns the
  // answered request, or null when the address cannot be requested at all
  // (not HTTP). Throws TransferError when the server cannot be reached or
  // does not answer in time.
  virtual std::unique_ptr<HttpResponse> OpenUrl(DualString address, const char* headers) = 0;
};

// An internet session with the system's proxy settings and `agent` as its
// agent text.
std::unique_ptr<HttpSession> OpenHttpSession(DualString agent);

}  // namespace hm
