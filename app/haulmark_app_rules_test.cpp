#include "app/haulmark_app_rules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/codepage.h"

namespace hm {
namespace {

std::string U8(DualString s) { return s.HasText() ? ToUtf8(s.Wide(), static_cast<size_t>(s.length)) : "<none>"; }

TEST(HaulmarkAppRules, DirectoryCodes) {
  struct Case {
    const char16_t* path;
    const char* directory;
    bool channel;
    const char* channelCode;
    int32_t platformType;
    bool ad;
    const char* adCode;
  } cases[] = {
      {u"C:\\games\\abcq!37\\Haulmark.exe", "abcq!37", true, "37", 2, false, "<none>"},
      {u"C:\\games\\q!55\\Haulmark.exe", "q!55", true, "55", 100, false, "<none>"},
      {u"C:\\games\\x$ad7\\Haulmark.exe", "x$ad7", false, "<none>", 0, true, "$ad7"},
      // "!" before "q!": the code starts after the first "!".
      {u"C:\\a!bq!9$z\\Haulmark.exe", "a!bq!9$z", true, "bq!9$z", 100, true, "$z"},
      {u"C:\\games\\plain\\Haulmark.exe", "plain", false, "<none>", 0, false, "<none>"},
      {u"Haulmark.exe", "", false, "<none>", 0, false, "<none>"},
      {u"/opt/x$1/Haulmark", "x$1", false, "<none>", 0, true, "$1"},
  };
  // Each path goes through DirectoryNameOf first, so a bare file name yields an empty name and no
  // codes.
  for (const Case& c : cases) {
    DualString name = DirectoryNameOf(DualString(c.path));
    EXPECT_EQ(U8(name), c.directory) << U8(DualString(c.path));
    DirectoryCodes codes = DirectoryCodesOf(name);
    EXPECT_EQ(codes.channelFlag, c.channel) << c.directory;
    EXPECT_EQ(U8(codes.channelCode), c.channelCode) << c.directory;
    // The platform type is only checked for channel directories; the table holds 0 for the others.
    if (c.channel) {
      EXPECT_EQ(ChannelPlatformType(codes.channelCode), c.platformType) << c.directory;
    }
    EXPECT_EQ(codes.adMarked, c.ad) << c.directory;
    EXPECT_EQ(U8(codes.adCode), c.adCode) << c.directory;
  }
}

TEST(HaulmarkAppRules, LastLine) {
  struct Case {
    const char* content;
    const char* last;
  } cases[] = {{"a\r\nb\r\n", "b"}, {"a\nb", "b"}, {"only", "only"}, {"a\r\n\r\n", "a"}, {"", "<none>"}};
  // "a\r\n\r\n" shows that every trailing break goes, not just one; empty content gives no text.
  for (const Case& c : cases) EXPECT_EQ(U8(LastLine(c.content, std::strlen(c.content))), c.last) << c.content;
}

TEST(HaulmarkAppRules, ShortcutChoice) {
  // The base is the full case: this platform code, type 0, an existing instance, desk login, no
  // channel flag and no channel. Each case changes only what its name says.
  ShortcutInputs base;
  base.platformCode = u"dodud";
  base.loginType = u"desk";
  base.channelCode = u"55";
  base.programDirectory = u"C:\\prog\\";
  base.userProfileDirectory = u"C:\\Users\\me\\";
  struct Case {
    const char* name;
    void (*adjust)(ShortcutInputs&);
    const char* link;  // "" for none
    const char* target;
  } cases[] = {
      {"plain", [](ShortcutInputs&) {}, "Tharnis", "C:\\Users\\me\\nxgame\\zr_web\\launch.exe"},
      {"qudao abc", [](ShortcutInputs& i) { i.channel = u"abc"; }, "Tharnis_abc", "C:\\prog\\launch.exe"},
      {"channel, desk", [](ShortcutInputs& i) { i.channelFlag = true; }, "", ""},
      {"channel, web",
       [](ShortcutInputs& i) {
         i.channelFlag = true;
         i.loginType = u"web";
       },
       "55-Tharnis", "C:\\prog\\launch.exe"},
      {"channel, other login type",
       [](ShortcutInputs& i) {
         // A channel directory with a login type other than desk or web falls back to the default
         // link.
         i.channelFlag = true;
         i.loginType = u"hall";
       },
       "Tharnis", "C:\\Users\\me\\nxgame\\zr_web\\launch.exe"},
      {"partner platform", [](ShortcutInputs& i) { i.platformType = 1; }, "", ""},
      {"other platform code", [](ShortcutInputs& i) { i.platformCode = u"qzone"; }, "", ""},
      {"other platform code, channel web",
       [](ShortcutInputs& i) {
         // Outside the full case, a channel directory with web login still gets the channel link.
         i.platformCode = u"qzone";
         i.channelFlag = true;
         i.loginType = u"web";
       },
       "55-Tharnis", "C:\\prog\\launch.exe"},
  };
  for (const Case& c : cases) {
    ShortcutInputs in = base;
    c.adjust(in);
    ShortcutChoice choice = ChooseShortcut(in);
    // An empty expected link means no shortcut; the name and target are only checked when one is
    // made.
    EXPECT_EQ(choice.make, c.link[0] != 0) << c.name;
    if (choice.make) {
      EXPECT_EQ(U8(choice.name), c.link) << c.name;
      EXPECT_EQ(U8(choice.target), c.target) << c.name;
    }
  }
}

}  // namespace
}  // namespace hm

namespace hm {
namespace {

TEST(HaulmarkAppRules, InstallerAddress) {
  struct Case {
    const char16_t* base;
    const char* address;
  } cases[] = {
      {u"http://127.0.0.1:8080/res/", "http://127.0.0.1:8080/WebGame/Plug/ReleaseFullZr.exe"},
      {u" http://cdn.example/", "http://cdn.example/WebGame/Plug/ReleaseFullZr.exe"},
      {u"http://h:1", "http://h:1/WebGame/Plug/ReleaseFullZr.exe"},
      {u"", "/WebGame/Plug/ReleaseFullZr.exe"},
  };
  // The empty base shows the fixed path being appended to an empty host.
  for (const Case& c : cases) EXPECT_EQ(U8(InstallerAddress(DualString(c.base))), c.address);
}

TEST(HaulmarkAppRules, PluginWindowNumber) {
  struct Case {
    const char16_t* text;
    int64_t number;
  } cases[] = {
      {u"132456", 132456}, {u"8589934592", 8589934592LL}, {u"-42", -42}, {u" 12ab34", 1234},
      {u"1.5", 1},         {u"\u7a97\u53e3", 0},        {u"", 0},
  };
  // 8589934592 does not fit in 32 bits, so this case checks the 64-bit result; text with no digits
  // reads as 0.
  for (const Case& c : cases) EXPECT_EQ(PluginWindowNumber(DualString(c.text)), c.number) << U8(DualString(c.text));
  // A string with no text also reads as 0.
  EXPECT_EQ(PluginWindowNumber(DualString()), 0);
}

}  // namespace
}  // namespace hm
