// The native sender against listeners of the test's own on loopback.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "app/reports.h"

namespace hm {
namespace {

// A loopback listener on a port the system chose.
class Listener {
 public:
  // Binds to port 0 on loopback so the system picks a free port, then reads that port back with
  // getsockname to build the address under test.
  Listener() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd_, 4);
    socklen_t size = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size);
    port_ = ntohs(a.sin_port);
  }
  ~Listener() { close(fd_); }
  uint16_t port() const { return port_; }
  // Accepts one connection (waiting at most 10 s); -1 when none came.
  int Accept() {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 10000) != 1) return -1;
    return accept(fd_, nullptr, nullptr);
  }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// Reads until the blank line that ends the request head, or until a 10-second wait brings nothing
// or the peer closes; returns whatever arrived.
std::string ReadHead(int fd) {
  std::string head;
  char buffer[512];
  while (head.find("\r\n\r\n") == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10000) != 1) break;
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    head.append(buffer, static_cast<size_t>(n));
  }
  return head;
}

TEST(ReportSender, SendsOneGetAndReadsTheStatus) {
  Listener listener;
  std::string head;
  // Accepts one connection, captures the request head, answers with a bare 200 and closes. The
  // head is checked only after join, so the thread's write is complete before it is read.
  std::thread server([&] {
    int fd = listener.Accept();
    if (fd < 0) return;
    head = ReadHead(fd);
    const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
    send(fd, answer, sizeof answer - 1, MSG_NOSIGNAL);
    close(fd);
  });
  ParsedAddress address;
  ASSERT_TRUE(ParseHttpAddress(
      "http://127.0.0.1:" + std::to_string(listener.port()) + "/WriteUserMsg?str=a%3D1", &address));
  EXPECT_EQ(detail::SendReportRequest(address, kReportTimeoutMs), 200);
  server.join();
  EXPECT_EQ(head.substr(0, head.find("\r\n")), "GET /WriteUserMsg?str=a%3D1 HTTP/1.0");
}

TEST(ReportSender, ASilentServiceCostsAboutTheTimeOut) {
  Listener listener;
  int accepted = -1;
  // Accepts but neither reads nor answers, so the sender connects and sends, then waits for a
  // status line that never comes; the receive wait ends after one time-out with status 0.
  std::thread server([&] { accepted = listener.Accept(); });
  ParsedAddress address;
  ASSERT_TRUE(ParseHttpAddress("http://127.0.0.1:" + std::to_string(listener.port()) + "/", &address));
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(detail::SendReportRequest(address, kReportTimeoutMs), 0);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  server.join();
  // The accepted connection is closed only after the sender has returned, so it stays silent, not
  // closed, for the whole wait.
  if (accepted >= 0) close(accepted);
  // The bound is generous: it tells "about one time-out" from "for ever".
  EXPECT_LT(seconds, 8.0);
  std::printf("silent service: the report returned after %.2f s\n", seconds);
}

TEST(ReportSender, NoServiceFailsQuietly) {
  uint16_t port;
  { Listener closed; port = closed.port(); }  // nothing listens there any more
  ParsedAddress address;
  ASSERT_TRUE(ParseHttpAddress("http://127.0.0.1:" + std::to_string(port) + "/", &address));
  EXPECT_EQ(detail::SendReportRequest(address, kReportTimeoutMs), 0);
}

}  // namespace
}  // namespace hm
