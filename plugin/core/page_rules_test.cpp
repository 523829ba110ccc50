/*
 * Tests two things the plug-in takes from its page: the canonical host of the page's own address,
 * and the micro-client's argument line. The host cases cover user information, a trailing dot, a
 * query or a backslash ending the authority, and schemes or forms that must give no host. The
 * argument cases check that no page item can supply PHWND=, whether written plainly, in another
 * letter case, or percent-encoded once or twice. They also check that each resulting line, decoded
 * as the micro-client decodes it, yields 42 as its first PHWND= value.
 */
#include "plugin/core/page_rules.h"

#include <gtest/gtest.h>

#include "common/command_line_text.h"
#include "common/test_text.h"

namespace hm {
namespace {

TEST(PageRules, HostOfThePagesOwnAddress) {
  struct Case {
    const char* address;
    const char* host;  // nullptr: no host, the page check refuses
  } cases[] = {
      {"http://127.0.0.1/game/index.html", "127.0.0.1"},
      {"https://Play.Example.COM:8443/a?b#c", "play.example.com"},
      {"http://user:pw@play.example.com/", "play.example.com"},
      {"http://evil.example@play.example.com/", "play.example.com"},
      {"http://play.example.com.", "play.example.com"},
      {"HTTP://play.example.com?x=http://127.0.0.1/", "play.example.com"},
      {"http://play.example.com\\@127.0.0.1/", "play.example.com"},
      {"file:///C:/game/index.html", nullptr},
      {"about:blank", nullptr},
      {"javascript:alert(1)", nullptr},
      {"http:play.example.com", nullptr},
      {"http://", nullptr},
      {"http://[::1]/", nullptr},
      {"http://play.example.com:80x/", nullptr},
      {"http://play%2eexample.com/", nullptr},
      {"http://pl ay.example.com/", nullptr},
      {"http://..example.com/", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    DualString host = HostOfPageAddress(c.address);
    if (c.host == nullptr) {
      EXPECT_FALSE(host.HasText()) << c.address << " gave " << NarrowOrNone(host);
    } else {
      EXPECT_EQ(NarrowOrNone(host), c.host) << c.address;
    }
  }
  EXPECT_FALSE(HostOfPageAddress(DualString()).HasText());
  EXPECT_EQ(NarrowOrNone(CanonicalHost("LocalHost")), "localhost");
  EXPECT_FALSE(CanonicalHost("host:8080").HasText());
  EXPECT_FALSE(CanonicalHost(u"\u4e2d.example").HasText());
}

TEST(PageRules, ThePageCannotSetThePluginWindow) {
  struct Case {
    const char* page;
    const char* line;
  } cases[] = {
      {"ShowFlag=1,cdnurl=http://cdn/", "ShowFlag=1,cdnurl=http://cdn/,PHWND=42"},
      {"PHWND=7", ",PHWND=42"},
      {"a=1,PHWND=7,b=2", "a=1,b=2,PHWND=42"},
      {"a=1,phwnd=7", "a=1,PHWND=42"},
      {"a=1,xPHWND=7", "a=1,PHWND=42"},
      {"a=1,PH%57ND=7", "a=1,PHWND=42"},
      {"a=%2CPHWND%3D7", ",PHWND=42"},
      {"a=1,PH%2557ND=7", "a=1,PHWND=42"},
      {"", ",PHWND=42"},
      // Malformed UTF-8 before "HWND": the micro-client's strict decoder
      // reads U+FFFD there, never "P", so the item may stay.
      {"a=1,x=%80%81%90HWND=7", "a=1,x=%80%81%90HWND=7,PHWND=42"},
      {"x=%E0%81%90HWND=7", "x=%E0%81%90HWND=7,PHWND=42"},
      {"x=%C1%90HWND=7", "x=%C1%90HWND=7,PHWND=42"},
      {"x=%F0%80%81%90HWND=7", "x=%F0%80%81%90HWND=7,PHWND=42"},
      // An unfinished escape at an item's end would take the "," and the
      // next item's first character: the item goes.
      {"a=1,b=100%", "a=1,PHWND=42"},
      {"a=%4,b=2", "b=2,PHWND=42"},
      {"P%,HWND=7", "HWND=7,PHWND=42"},
      {"a=%%41", "a=%%41,PHWND=42"},
      {"a=%00,b=2", "a=%00,b=2,PHWND=42"},
  };
  for (const Case& c : cases) {
    // Traced: "a=1,PH%2557ND=7" decodes once to "PH%57ND" and twice to "PHWND", so that item is
    // dropped. In "P%,HWND=7" the first item goes for its unfinished escape, and "HWND=7" on its
    // own names no key.
    DualString line = ClientArguments(c.page, "42");
    EXPECT_EQ(NarrowOrNone(line), c.line) << c.page;
    // What the micro-client reads: its first "PHWND=" is the plug-in's.
    std::u16string decoded(DecodedCommandLine(line).View());
    // When PHWND= comes last, find(u',', key) is npos, and substr then runs to the end of the
    // line.
    size_t key = decoded.find(u"PHWND=");
    ASSERT_NE(key, std::u16string::npos) << c.page;
    EXPECT_EQ(decoded.substr(key + 6, decoded.find(u',', key) - key - 6), u"42") << c.page;
  }
}

}  // namespace
}  // namespace hm
