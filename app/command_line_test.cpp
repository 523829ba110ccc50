/*
 * Tests the launch records' start values and the command-line code: GetParam's first-match search,
 * the percent and UTF-8 decoding, and ParseCommandLine's defaults, replacements, flags and
 * decoding switch. Parsed sends one line into fresh records, so every case starts from the values
 * the first test pins down.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>

namespace hm {
namespace {

std::u16string W(DualString s) { return s.Wide(); }

// These are the values a parse keeps for any key it does not assign, and the values an empty line
// leaves in place.
TEST(LaunchRecords, StartValues) {
  GameInstance g;
  EXPECT_EQ(W(g.PT), u"dodud");
  EXPECT_EQ(W(g.PHWND), u"0");
  EXPECT_EQ(W(g.NoShortCut), u"-1");
  EXPECT_EQ(W(g.DaTing), u"-1");
  EXPECT_TRUE(g.PlatformSid.HasText());
  EXPECT_EQ(g.PlatformSid.length, 0);
  for (const DualString* s : {&g.ID, &g.Key, &g.PFKey, &g.JSTASKID, &g.SEQID, &g.CHANNEL,
                              &g.executableName, &g.os, &g.wb, &g.isIE}) {
    EXPECT_FALSE(s->HasText());
  }
  EXPECT_EQ(g.charIndex, -1);
  EXPECT_EQ(g.process, nullptr);

  ServerEntry s;
  EXPECT_EQ(W(s.loginType), u"desk");
  EXPECT_EQ(W(s.autoStart), u"0");
  EXPECT_EQ(W(s.diskFallback), u"1");
  EXPECT_TRUE(s.serverAddress.HasText());
  EXPECT_EQ(s.serverAddress.length, 0);
  EXPECT_EQ(s.clientStarted, 0);
  for (const DualString* t : {&s.cdnAddress, &s.serverPort, &s.rectId, &s.showFlag, &s.signature,
                              &s.recentLogin, &s.localVersion, &s.copyAddress,
                              &s.resourceAddress, &s.serverName, &s.clientVersion}) {
    EXPECT_FALSE(t->HasText());
  }
  // The program-wide record starts the same way.
  EXPECT_EQ(W(currentServer.loginType), u"desk");
  EXPECT_EQ(W(currentServer.diskFallback), u"1");
}

// Where RectID= or PFKey= comes first, ID= or Key= matches inside it and returns that value.
TEST(GetParam, PlainSubstringSearch) {
  struct Case {
    const char16_t* key;
    const char16_t* line;
    const char16_t* expected;
  } cases[] = {
      {u"ID=", u"ID=123,RectID=5", u"123"},
      {u"ID=", u"RectID=5,ID=123", u"5"},
      {u"Key=", u"PFKey=p,Key=k", u"p"},
      {u"Key=", u"Key=k,PFKey=p", u"k"},
      {u"Port=", u"Port=,Ip=1", u""},
      {u"Port=", u"Ip=1,Port=80", u"80"},
      {u"Port=", u"Ip=1", u"-1"},
      {u"Port=", u"", u"-1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(W(GetParam(c.key, DualString(c.line))), c.expected)
        << DualString(c.key).Narrow() << " in " << DualString(c.line).Narrow();
  }
}

// Output is in the ANSI code page, so the expected bytes for the escaped Chinese text depend on
// the page the test runs under. In "%4z", z counts as the digit F, which gives 0x4F, "O".
TEST(DecodeCommandLine, PercentPlusAndUtf8) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"a%20b+c", "a b c"},
      {"%41%62", "Ab"},
      {"%E4%B8%AD%E6%96%87", "\xD6\xD0\xCE\xC4"},  // 中文 in code page 936
      {"%zz", "?"},  // non-hex counts as 0xFF: a byte that starts no character
      {"%4z", "O"},
      // Cut off by the end of the text: kept as it stands, nothing read past it.
      {"abc%", "abc%"},
      {"abc%4", "abc%4"},
      // Every byte that starts no well-formed sequence is U+FFFD, "?" here.
      {"%E4%B8", "??"},
      {"x\xE4", "x?"},
      {"%80%81%90HWND=", "???HWND="},
      {"%E0%81%90HWND=", "???HWND="},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeCommandLine(c.in), c.out) << "input: " << c.in;
  }
}

// The members are built before the constructor body runs, so ParseCommandLine writes over their
// start values.
struct Parsed {
  GameInstance instance;
  ServerEntry server;
  CommandLineResult result;
  explicit Parsed(const char16_t* line) {
    result = ParseCommandLine(DualString(line), instance, server);
  }
};

// One short line covers a present key, an absent key left as "-1", and the keys that get
// replacements. executableName is filled from the module name even here.
TEST(ParseCommandLine, DefaultsAndReplacements) {
  Parsed p(u"ID=123,RectID=5");
  EXPECT_EQ(W(p.instance.ID), u"123");
  EXPECT_EQ(W(p.server.rectId), u"5");
  EXPECT_EQ(W(p.instance.Key), u"-1");
  EXPECT_EQ(W(p.instance.PT), u"dodud");
  EXPECT_EQ(W(p.server.loginType), u"desk");
  EXPECT_EQ(W(p.instance.PHWND), u"");
  EXPECT_EQ(W(p.server.serverAddress), u"-1");
  EXPECT_EQ(W(p.server.cdnAddress), u"-1");
  EXPECT_EQ(W(p.server.autoStart), u"-1");
  EXPECT_EQ(W(p.server.showFlag), u"-1");
  EXPECT_EQ(W(p.instance.PlatformSid), u"-1");
  EXPECT_EQ(W(p.instance.NoShortCut), u"-1");
  EXPECT_EQ(p.instance.charIndex, -1);
  EXPECT_FALSE(p.result.dpFlag);
  EXPECT_FALSE(p.result.partnerPlatform);
  std::u16string exe = W(p.instance.executableName);
  ASSERT_GT(exe.size(), 4u);
  EXPECT_EQ(exe.substr(exe.size() - 4), u".exe");

  // With the order reversed, "ID=" first matches inside "RectID=", so ID reads "5".
  Parsed swapped(u"RectID=5,ID=123");
  EXPECT_EQ(W(swapped.instance.ID), u"5");
}

// A page cannot spell the plug-in's own key with bytes that a lax decoder
// would fold into "P": malformed UTF-8 never decodes to ASCII.
TEST(ParseCommandLine, MalformedUtf8NeverSpellsAKey) {
  // Each spelling is bytes that do not form valid UTF-8. If they decoded to "P", the text
  // "PHWND=7" would come first and GetParam would return 7. With U+FFFD in front, the first PHWND=
  // is the real one, so the result is 42.
  const char16_t* spellings[] = {u"%80%81%90", u"%E0%81%90", u"%C1%90", u"%F0%80%81%90", u"%C0%D0"};
  for (const char16_t* p : spellings) {
    std::u16string line = u"ID=1,x=" + std::u16string(p) + u"HWND=7,PHWND=42";
    Parsed parsed(line.c_str());
    EXPECT_EQ(W(parsed.instance.PHWND), u"42") << DualString(p).Narrow();
  }
  // Well-formed UTF-8 of any length reaches the value whole.
  Parsed id(u"ID=%E6%BC%94%C3%A9%F0%9F%98%80,Key=k");
  // The last escape is a four-byte sequence, which arrives as a surrogate pair of two UTF-16
  // units.
  EXPECT_EQ(W(id.instance.ID), u"\u6F14\u00E9\xD83D\xDE00");
}

// The early return leaves PHWND at "0" instead of turning it into an empty text.
TEST(ParseCommandLine, EmptyLineKeepsStartValues) {
  Parsed p(u"");
  EXPECT_EQ(W(p.instance.PT), u"dodud");
  EXPECT_EQ(W(p.instance.PHWND), u"0");
  EXPECT_EQ(W(p.server.loginType), u"desk");
  EXPECT_FALSE(p.instance.ID.HasText());
  EXPECT_FALSE(p.instance.executableName.HasText());
}

// Key shows %2B decoding to "+". serverName is stored through Narrow(), so its expected text
// relies on the ANSI code page holding those characters.
TEST(ParseCommandLine, FullLineFromThePlugin) {
  Parsed p(u"ID=42,Key=k%2Bk,Ip=10.0.0.1,Port=8001,RectID=7,Servername=%E4%B8%AD%E6%96%87,"
           u"PT=wan360,LOGINTYPE=web,wb=ff,os=win7,isIE=0,DP=01,PFKey=pf,JSTASKID=j,SEQID=s,"
           u"CHANNEL=c,AutoStart=1,ShowFlag=1abc,version=1.0.5,cdnurl=http://cdn/,"
           u"resurl=http://res/,sign=sig,charIndex=3,NoShortCut=1,360DaTing=0,PlatformSid=ps,"
           u"PHWND=65538");
  EXPECT_EQ(W(p.instance.ID), u"42");
  EXPECT_EQ(W(p.instance.Key), u"k+k");
  EXPECT_EQ(W(p.server.serverAddress), u"10.0.0.1");
  EXPECT_EQ(W(p.server.serverPort), u"8001");
  EXPECT_EQ(W(p.server.serverName), u"中文");
  EXPECT_EQ(W(p.instance.PT), u"wan360");
  EXPECT_TRUE(p.result.partnerPlatform);
  EXPECT_EQ(W(p.server.loginType), u"web");
  EXPECT_EQ(W(p.instance.wb), u"ff");
  EXPECT_EQ(W(p.instance.os), u"win7");
  EXPECT_EQ(W(p.instance.isIE), u"0");
  EXPECT_TRUE(p.result.dpFlag);
  EXPECT_EQ(W(p.instance.PFKey), u"pf");
  EXPECT_EQ(W(p.instance.JSTASKID), u"j");
  EXPECT_EQ(W(p.instance.SEQID), u"s");
  EXPECT_EQ(W(p.instance.CHANNEL), u"c");
  EXPECT_EQ(W(p.server.autoStart), u"1");
  EXPECT_EQ(W(p.server.showFlag), u"1") << "rewritten as the decimal text of its ToInt";
  EXPECT_EQ(W(p.server.clientVersion), u"1.0.5");
  EXPECT_EQ(W(p.server.cdnAddress), u"http://cdn/");
  EXPECT_EQ(W(p.server.resourceAddress), u"http://res/");
  EXPECT_EQ(W(p.server.signature), u"sig");
  EXPECT_EQ(p.instance.charIndex, 3);
  EXPECT_EQ(W(p.instance.NoShortCut), u"1");
  EXPECT_EQ(W(p.instance.DaTing), u"0");
  EXPECT_EQ(W(p.instance.PlatformSid), u"ps");
  EXPECT_EQ(W(p.instance.PHWND), u"65538");
}

// UPDATE=1 keeps the line raw for every key. Without it, only the first four keys see raw text, as
// PlatformSid's undecoded value shows.
TEST(ParseCommandLine, UpdateOneSkipsDecoding) {
  Parsed raw(u"UPDATE=1,ID=a%20b+c");
  EXPECT_EQ(W(raw.instance.ID), u"a%20b+c");
  Parsed decoded(u"ID=a%20b+c");
  EXPECT_EQ(W(decoded.instance.ID), u"a b c");
  // The first four keys are read from the raw line either way.
  Parsed sid(u"PlatformSid=a%20b,ID=x");
  EXPECT_EQ(W(sid.instance.PlatformSid), u"a%20b");
}

// DP is numeric (ToInt equal to 1), while PT needs an exact, case-sensitive match. Empty PT and
// LOGINTYPE fall back just as absent ones do.
TEST(ParseCommandLine, FlagRules) {
  struct Case {
    const char16_t* line;
    bool dp;
    bool partner;
  } cases[] = {
      {u"DP=1", true, false},   {u"DP=01", true, false},  {u"DP=2", false, false},
      {u"DP=", false, false},   {u"PT=wan360", false, true}, {u"PT=WAN360", false, false},
  };
  for (const Case& c : cases) {
    Parsed p(c.line);
    EXPECT_EQ(p.result.dpFlag, c.dp) << DualString(c.line).Narrow();
    EXPECT_EQ(p.result.partnerPlatform, c.partner) << DualString(c.line).Narrow();
  }
  Parsed emptyPt(u"PT=,LOGINTYPE=");
  EXPECT_EQ(W(emptyPt.instance.PT), u"dodud");
  EXPECT_EQ(W(emptyPt.server.loginType), u"desk");
}

}  // namespace
}  // namespace hm
