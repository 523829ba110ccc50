/*
 * Table-driven checks of the URL helpers. Each row gives an input and the expected result of every
 * function it runs through, and each loop streams the input into the failure message so that a
 * failing row names itself. The rows cover host and path splitting, the http address splitter, the
 * three percent-encoding rules with their callers' wrappers, and both header parsers, including
 * refusals and overflow edges.
 */
#include "common/url_text.h"

#include <gtest/gtest.h>

#include "common/test_text.h"

namespace hm {
namespace {

TEST(UrlText, HostAndPathTable) {
  struct Case {
    const char* url;
    const char* host;
    const char* path;
  } cases[] = {
      {"http://pkg.example.net/nx/Haulmark.exe", "pkg.example.net", "/nx/Haulmark.exe"},
      {"http://127.0.0.1:8080/a.exe", "127.0.0.1:8080", "/a.exe"},  // the port stays in the host
      {"http://host.only", "<none>", ""},
      {"pkg.example.net/x", "pkg.example.net", "/x"},
      {"//h/", "h", "/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NarrowOrNone(HostOfUrl(c.url)), c.host) << c.url;
    EXPECT_EQ(NarrowOrNone(PathOfUrl(c.url)), c.path) << c.url;
  }
}

TEST(UrlText, EncodeKeepsOnlyUnreservedBytes) {
  EXPECT_EQ(NarrowOrNone(UrlEncode("a.b-c_d~9")), "a.b-c_d~9");
  // Space, "/", "?", "#" and the newline are encoded, since only alphanumerics and the four
  // unreserved marks stay.
  EXPECT_EQ(NarrowOrNone(UrlEncode("h&x=1 /?#\n")), "h%26x%3D1%20%2F%3F%23%0A");
  // One BMP character becomes three UTF-8 bytes, each encoded: U+4E2D is E4 B8 AD.
  EXPECT_EQ(NarrowOrNone(UrlEncode(u"\u4e2d")), "%E4%B8%AD");
  EXPECT_EQ(NarrowOrNone(UrlEncode(DualString())), "");
}

// The server, port and path of a refused row are never compared.
TEST(ParseHttpAddress, SplitsServerPortAndPath) {
  struct Case {
    const char* address;
    bool ok;
    const char* server;
    uint16_t port;
    const char* path;
  } cases[] = {
      {"http://127.0.0.1:8098/WriteUserMsg?str=a", true, "127.0.0.1", 8098, "/WriteUserMsg?str=a"},
      {"HTTP://stats.example/", true, "stats.example", 80, "/"},
      {"http://stats.example", true, "stats.example", 80, "/"},
      {"http://h?x=1", true, "h", 80, "/?x=1"},
      {"https://h/", false, "", 0, ""},
      {"ftp://h/", false, "", 0, ""},
      {"http://", false, "", 0, ""},
      {"http://:80/", false, "", 0, ""},
      {"http://h:0/", false, "", 0, ""},
      {"http://h:65536/", false, "", 0, ""},
      {"http://h:8x/", false, "", 0, ""},
      {"http://user@h/", false, "", 0, ""},
      {"http://h/a b", false, "", 0, ""},
      {"http://h/a\r\nX: y", false, "", 0, ""},
      {"", false, "", 0, ""},
  };
  for (const Case& c : cases) {
    ParsedAddress parsed;
    // ASSERT rather than EXPECT: a wrong success flag ends the test before the fields of an
    // unparsed struct are compared.
    ASSERT_EQ(ParseHttpAddress(c.address, &parsed), c.ok) << c.address;
    if (!c.ok) continue;
    EXPECT_EQ(parsed.server, c.server) << c.address;
    EXPECT_EQ(parsed.port, c.port) << c.address;
    EXPECT_EQ(parsed.objectPath, c.path) << c.address;
  }
}

// Each group fixes one rule. kForm encodes "_", "-", "." and "~", which kUnreserved keeps, and
// only kPath maps "\" to "/".
TEST(UrlText, PercentEncodingOfEachCaller) {
  struct Case {
    const char16_t* text;
    UrlEncoding encoding;
    const char* encoded;
  } cases[] = {
      // Service arguments and query values: unreserved characters stay.
      {u"a.b-c_d~9", UrlEncoding::kUnreserved, "a.b-c_d~9"},
      {u"h&x=1 /?#\n+", UrlEncoding::kUnreserved, "h%26x%3D1%20%2F%3F%23%0A%2B"},
      {u"\u4e2d", UrlEncoding::kUnreserved, "%E4%B8%AD"},
      // The report text: only letters and digits stay, white space is "+".
      {u"Ab09", UrlEncoding::kForm, "Ab09"},
      {u"a b\tc\nd\re\vf\fg", UrlEncoding::kForm, "a+b+c+d+e+f+g"},
      {u"=_-.~%+&", UrlEncoding::kForm, "%3D%5F%2D%2E%7E%25%2B%26"},
      {u"\u5408 \u03a9", UrlEncoding::kForm, "%E5%90%88+%CE%A9"},
      // File names as paths: both separators are "/", the rest as kUnreserved.
      {u"data/\u6f14\u793a.ini", UrlEncoding::kPath, "data/%E6%BC%94%E7%A4%BA.ini"},
      {u"data/a b#c?%.bin", UrlEncoding::kPath, "data/a%20b%23c%3F%25.bin"},
      {u"Data\\Sub\\X-1_~.bin", UrlEncoding::kPath, "Data/Sub/X-1_~.bin"},
      // A character outside the BMP: its surrogate pair is one UTF-8 sequence.
      {u"\U0001F600", UrlEncoding::kPath, "%F0%9F%98%80"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PercentEncodeText(c.text, c.encoding), c.encoded) << NarrowOrNone(c.text);
  }
  for (UrlEncoding e : {UrlEncoding::kUnreserved, UrlEncoding::kForm, UrlEncoding::kPath}) {
    EXPECT_EQ(PercentEncodeText(DualString(), e), "");
    // NUL and 0xFF are not alphanumeric, white space or a separator, so every rule encodes them
    // the same way.
    EXPECT_EQ(PercentEncode(std::string("\x00\xFF", 2), e), "%00%FF");
  }
  // The callers' own names keep their results.
  EXPECT_EQ(NarrowOrNone(EncodeUrlPath(u"a b\\c")), "a%20b/c");
  EXPECT_EQ(NarrowOrNone(EncodeUrlPath(DualString())), "");
}

// Every row runs through both parsers. A plain number is not a range and a range is not a plain
// number, so at most one column in a row differs from -1.
TEST(UrlText, HeaderValues) {
  struct Case {
    const char* value;
    int64_t number;      // ParseHeaderNumber
    int64_t rangeStart;  // ParseContentRangeStart
  } cases[] = {
      {"1234", 1234, -1},
      {" \t42 ", 42, -1},
      {"", -1, -1},
      {"12a", -1, -1},
      {"-5", -1, -1},
      {"4611686018427387904", int64_t{1} << 62, -1},
      {"4611686018427387905", -1, -1},
      {"99999999999999999999", -1, -1},
      {"bytes 100-199/200", -1, 100},
      {" bytes  0-0/1", -1, 0},
      {"bytes 100", -1, -1},
      {"bytes -5/10", -1, -1},
      {"items 1-2/3", -1, -1},
  };
  // 2^62 is the largest accepted number and 2^62 + 1 is refused. Twenty nines are refused at the
  // test before the multiply, not by overflow.
  for (const Case& c : cases) {
    EXPECT_EQ(ParseHeaderNumber(c.value), c.number) << c.value;
    EXPECT_EQ(ParseContentRangeStart(c.value), c.rangeStart) << c.value;
  }
}

}  // namespace
}  // namespace hm
