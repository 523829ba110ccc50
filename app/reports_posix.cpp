// Native report sender: one HTTP/1.0 GET over a plain socket, each step
// bounded by the time-out; only the status line of the answer is read.
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "app/reports.h"

namespace hm {
namespace detail {
namespace {

// Owns one socket descriptor and closes it when its scope ends, so every address tried in
// SendReportRequest's loop gives its descriptor back, whether connect failed, the loop continued
// or it broke out; copying is deleted so no descriptor can be closed twice.
class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Polls once for `events`, restarting with the full time-out when a signal interrupts it. A
// hang-up or error also counts as ready, so the following send, recv or getsockopt reports the
// failure itself rather than this wait turning it into a time-out.
bool WaitFor(int fd, short events, uint32_t timeoutMs) {
  pollfd p{fd, events, 0};
  int n;
  do {
    n = poll(&p, 1, static_cast<int>(timeoutMs));
  } while (n < 0 && errno == EINTR);
  return n == 1 && (p.revents & (events | POLLHUP | POLLERR)) != 0;
}

// Makes the socket non-blocking so connect returns at once with EINPROGRESS; completion is then
// awaited as writability, and SO_ERROR tells a finished connection from a refused one. The socket
// stays non-blocking afterwards, which is why SendAll and the receive loop retry on EAGAIN.
bool ConnectWithin(int fd, const addrinfo* ai, uint32_t timeoutMs) {
  int flags = fcntl(fd, F_GETFL, 0);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  if (connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
    if (errno != EINPROGRESS || !WaitFor(fd, POLLOUT, timeoutMs)) return false;
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) return false;
  }
  return true;
}

// Loops because send may take only part of the request; each chunk waits up to the full time-out,
// so a long request can take several. MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
bool SendAll(int fd, const std::string& bytes, uint32_t timeoutMs) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    if (!WaitFor(fd, POLLOUT, timeoutMs)) return false;
    ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

int32_t SendReportRequest(const ParsedAddress& address, uint32_t timeoutMs) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(address.server.c_str(), std::to_string(address.port).c_str(), &hints, &found) !=
      0) {
    return 0;
  }
  int32_t status = 0;
  // Tries the resolved addresses in order. A failed socket or connect moves on to the next one,
  // but once an address connects, the loop ends after it, whatever status it gives.
  for (const addrinfo* ai = found; ai != nullptr && status == 0; ai = ai->ai_next) {
    Socket s(socket(ai->ai_family, ai->ai_socktype, ai->ai_protocol));
    if (s.get() < 0 || !ConnectWithin(s.get(), ai, timeoutMs)) continue;
    std::string request = "GET " + address.objectPath + " HTTP/1.0\r\nHost: " + address.server +
                          ":" + std::to_string(address.port) + "\r\n\r\n";
    if (!SendAll(s.get(), request, timeoutMs)) break;
    // Only the status line matters; the receive time-out bounds each wait.
    std::string head;
    char buffer[256];
    // Reads until the first newline or 1024 bytes. For "HTTP/1.1 200 OK\r\n", the first space is
    // at index 8 and the three characters after it give 200; a head not starting with "HTTP/"
    // leaves the status at 0.
    while (head.find('\n') == std::string::npos && head.size() < 1024) {
      if (!WaitFor(s.get(), POLLIN, timeoutMs)) break;
      ssize_t n = recv(s.get(), buffer, sizeof buffer, 0);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) break;
      head.append(buffer, static_cast<size_t>(n));
    }
    size_t space = head.find(' ');
    bool statusLine = head.compare(0, 5, "HTTP/") == 0 && space != std::string::npos;
    if (statusLine && head.size() >= space + 4) {
      status = std::atoi(head.substr(space + 1, 3).c_str());
    }
    break;
  }
  freeaddrinfo(found);
  return status;
}

}  // namespace detail
}  // namespace hm
