// The HTTP layer against the loopback servers: both builds must send the same
// request and report the same things.
#include "download/http_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <future>
#include <string>

#include "download/testing/test_servers.h"

namespace hm {
namespace {

using testing::TestServers;

std::string ReadAll(HttpResponse& response, uint32_t block = 8192) {
  std::string body;
  std::string buffer(block, '\0');
  while (uint32_t n = response.Read(&buffer[0], block)) body.append(buffer.data(), n);
  return body;
}

std::unique_ptr<HttpSession> Session() {
  std::unique_ptr<HttpSession> session = OpenHttpSession(DualString(u"hmtest"));
  for (const HttpOptionSetting& s : kSessionOptions) session->SetOption(s.option, s.value);
  return session;
}

TEST(HttpClient, SendsOneUncachedGetWithTheCallersHeadersAsGiven) {
  TestServers servers;
  if (!testing::FindTestServers(&servers)) return;
  std::string address = testing::ServerAddress(servers.faultPort) + "file/1500?tag=request_head";
  std::unique_ptr<HttpSession> session = Session();
  std::unique_ptr<HttpResponse> response = session->OpenUrl(DualString(address.c_str()), "RANGE: bytes=1000 -\r\n");
  ASSERT_NE(response, nullptr);
  uint32_t status = 0, error = 0;
  ASSERT_TRUE(response->QueryStatus(&status, &error)) << error;
  EXPECT_EQ(status, 206u);
  EXPECT_EQ(response->ContentLength(), 500);
  EXPECT_EQ(ReadAll(*response), testing::PatternBytes(1000, 1500));

  std::string head = testing::LoggedRequest(servers, "request_head");
  EXPECT_EQ(head.substr(0, head.find("\r\n")), "GET /file/1500?tag=request_head HTTP/1.1");
  EXPECT_NE(head.find("\r\nRANGE: bytes=1000 -\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nUser-Agent: hmtest\r\n"), std::string::npos) << head;
  // Nothing else: no Accept, no Accept-Encoding, no cache or connection headers.
  std::string rest = head.substr(head.find("\r\n"));
  rest.erase(rest.find("\r\nHost: "), std::string("\r\nHost: 127.0.0.1:" + std::to_string(servers.faultPort)).size());
  EXPECT_EQ(rest, "\r\nUser-Agent: hmtest\r\nRANGE: bytes=1000 -\r\n\r\n");
}

TEST(HttpClient, StatusesBodiesAndLengths) {
  TestServers servers;
  if (!testing::FindTestServers(&servers)) return;
  std::string base = testing::ServerAddress(servers.faultPort);
  std::unique_ptr<HttpSession> session = Session();
  struct Case {
    std::string path;
    uint32_t status;
    int64_t length;
  } cases[] = {
      {"file/0", 200, 0},
      {"file/20000", 200, 20000},
      {"norange/3000", 200, 3000},
      {"status/404", 404, 12},
      {"status/500", 500, 12},
  };
  for (const Case& c : cases) {
    std::unique_ptr<HttpResponse> response = session->OpenUrl(DualString((base + c.path).c_str()), "");
    ASSERT_NE(response, nullptr) << c.path;
    uint32_t status = 0, error = 0;
    ASSERT_TRUE(response->QueryStatus(&status, &error)) << c.path;
    EXPECT_EQ(status, c.status) << c.path;
    EXPECT_EQ(response->ContentLength(), c.length) << c.path;
    if (c.status == 200) {
      EXPECT_EQ(ReadAll(*response, 1000), testing::PatternBytes(0, c.length)) << c.path;
    }
  }
  // nginx as the CDN: a range request with the space before the dash.
  ASSERT_TRUE(testing::WriteWholeFile(DualString((servers.root + "\\www\\range.bin").c_str()),
                                      testing::PatternBytes(0, 1500)));
  std::unique_ptr<HttpResponse> ranged = session->OpenUrl(
      DualString((testing::ServerAddress(servers.nginxPort) + "range.bin").c_str()), "RANGE: bytes=1000 -\r\n");
  ASSERT_NE(ranged, nullptr);
  uint32_t status = 0, error = 0;
  ASSERT_TRUE(ranged->QueryStatus(&status, &error));
  EXPECT_EQ(status, 206u);
  EXPECT_EQ(ReadAll(*ranged), testing::PatternBytes(1000, 1500));
}

TEST(HttpClient, FailuresAreTransferErrors) {
  TestServers servers;
  if (!testing::FindTestServers(&servers)) return;
  std::unique_ptr<HttpSession> session = Session();
  std::string base = testing::ServerAddress(servers.faultPort);

  // Nothing listens on port 1.
  EXPECT_THROW(session->OpenUrl(DualString(u"http://127.0.0.1:1/x"), ""), TransferError);
  // Not an HTTP address: no response at all.
  EXPECT_EQ(session->OpenUrl(DualString(u"ftp://127.0.0.1/x"), ""), nullptr);

  // A connection reset in the middle of the body.
  std::unique_ptr<HttpResponse> reset = session->OpenUrl(DualString((base + "reset/100000/20000").c_str()), "");
  ASSERT_NE(reset, nullptr);
  EXPECT_THROW(ReadAll(*reset), TransferError);
}

TEST(HttpClient, AShortBodyEndsEarlyOrFails) {
  // The server closes after 3000 of 10000 announced bytes. Some HTTP stacks
  // report the early end as an error, others as the end of the body; the
  // transfer compares the byte count with Content-Length itself.
  TestServers servers;
  if (!testing::FindTestServers(&servers)) return;
  std::unique_ptr<HttpSession> session = Session();
  std::unique_ptr<HttpResponse> response =
      session->OpenUrl(DualString((testing::ServerAddress(servers.faultPort) + "short/10000/3000").c_str()), "");
  ASSERT_NE(response, nullptr);
  EXPECT_EQ(response->ContentLength(), 10000);
  std::string body;
  try {
    body = ReadAll(*response);
  } catch (const TransferError&) {
    body = "error";
  }
  EXPECT_TRUE(body == "error" || body == testing::PatternBytes(0, 3000)) << body.size();
}

// A stop ends every wait for a stalled server: the server that accepts and
// never answers, and the one that stops in the middle of the body. Both
// would hold a transfer for the whole receive time-out (10 s); with the
// cancel flag set the call must end with a TransferError well before that.
// The bound is generous (the point is the time-out it must not wait for).
TEST(HttpClient, TheCancelFlagEndsWaitsForAStalledServer) {
  TestServers servers;
  if (!testing::FindTestServers(&servers)) return;
  struct Case {
    const char* what;
    const char* path;
    bool stallsInBody;
  };
  const Case cases[] = {
      {"no answer", "hang", false},
      {"stalled body", "slow/1000000/4096/600000", true},
  };
  for (const Case& c : cases) {
    std::atomic<bool> cancel{false};
    std::unique_ptr<HttpSession> session = Session();
    session->SetCancelFlag(&cancel);
    std::string address = testing::ServerAddress(servers.faultPort) + c.path;
    std::unique_ptr<HttpResponse> response;
    if (c.stallsInBody) {
      response = session->OpenUrl(DualString(address.c_str()), "");
      ASSERT_NE(response, nullptr) << c.what;
      char first[8192];
      ASSERT_GT(response->Read(first, sizeof first), 0u) << c.what;
    }
    auto blocked = std::async(std::launch::async, [&]() -> bool {
      try {
        if (c.stallsInBody) {
          char buffer[8192];
          while (response->Read(buffer, sizeof buffer) > 0) {
          }
        } else {
          session->OpenUrl(DualString(address.c_str()), "");
        }
        return false;
      } catch (const TransferError&) {
        return true;
      }
    });
    // Let the call start waiting, then stop it.
    EXPECT_EQ(blocked.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout) << c.what;
    auto stoppedAt = std::chrono::steady_clock::now();
    cancel = true;
    ASSERT_EQ(blocked.wait_for(std::chrono::seconds(5)), std::future_status::ready)
        << c.what << ": still waiting 5 s after the stop";
    EXPECT_TRUE(blocked.get()) << c.what << ": ended without an error";
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - stoppedAt).count();
    std::printf("%s: the call ended %.3f s after the stop\n", c.what, seconds);
  }
}

}  // namespace
}  // namespace hm
