// The HTTP layer against the loopback servers: both builds must send the same
// request and report the same things.
#include "download/http_client.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace hm
