/*
 * Tests the state files kept in the "Velmora\" home directory under the program directory. It
 * covers the local version taken from version text, saving and recording the recent server into
 * recent.ini and config.ini, and the recent-login title. It also covers the window size, which is
 * stored only in an existing config.ini, the lines and button addresses read from news.ini, and
 * the news address. The fixture writes a program config with "dirmode=local" and a news URL before
 * each test, so StateFilePath resolves into that home directory. Most tests create the directory
 * themselves first.
 */
#include "app/state_files.h"

#include <gtest/gtest.h>

#include <string>

#include "app/config_test_support.h"
#include "app/ini_file.h"

namespace hm {
namespace {

// The cases show the rule: the digits from the third character on, minus 1307030000, with
// differences below zero read as "0". For example "xx1400000000" gives 1400000000 - 1307030000 =
// 92970000. "v.9999999999" is first held to 2147483647, giving 840453647.
TEST(LocalVersion, FromVersionText) {
  struct Case {
    const char16_t* version;  // null: no text
    const char16_t* expected;
  } cases[] = {
      {u"v.1307030002", u"2"},
      {u"v.1307030000", u"0"},
      {u"v.1307029999", u"0"},  // negative differences read as "0"
      {u"v.1307031234abc", u"1234"},
      {u"xx1400000000", u"92970000"},
      {u"1307030005", u"0"},    // the number starts at the third character
      {u"v.", u"0"},
      {u"v", u"0"},
      {u"v.9999999999", u"840453647"},  // held to the 32-bit range first
      {u"", u""},
      {nullptr, u""},
  };
  for (const Case& c : cases) {
    // A null pointer builds a DualString with no text, and its local version is expected to have
    // no text either.
    DualString version(c.version);
    EXPECT_EQ(Text(LocalVersionOf(version)), c.expected) << version.Narrow();
  }
}

class StateFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The "newsurl" written here is the prefix that NewsAddress is checked against at the end of
    // the file.
    box.WriteProgramConfig("dirmode=local\r\nnewsurl=http://127.0.0.1:8080/news/\r\n");
    // Every state file of a test is expected under this directory, which no test creates before it
    // needs it.
    home = box.Join(box.programDirectory, u"Velmora\\");
  }
  DualString File(const char16_t* name) { return box.Join(home, name); }
  ConfigSandbox box;
  DualString home;
};

TEST_F(StateFilesTest, SavingTheRecentServerCreatesTheDirectory) {
  // The path is known before the directory exists; SaveRecentServer then has to create it.
  EXPECT_EQ(Text(StateFilePath(u"recent.ini")), Text(File(u"recent.ini")));
  currentServer.serverAddress = u"10.0.0.5";
  currentServer.serverPort = u"8001";
  currentServer.serverName = u"双线一区";
  currentServer.rectId = u"7";
  SaveRecentServer();
  ASSERT_TRUE(DirectoryExists(home));
  // Keys are expected in this order with CRLF line ends, and the server name is stored as narrow
  // bytes rather than UTF-16.
  EXPECT_EQ(ReadBytes(File(u"recent.ini")),
            "[ServerInfo]\r\nrecentserverip=10.0.0.5\r\nrecentserverport=8001\r\n"
            "recenttitle=\xCB\xAB\xCF\xDF\xD2\xBB\xC7\xF8\r\nrecentid=7\r\n");
}

TEST_F(StateFilesTest, RecordingTheRecentVersion) {
  CreatePathDirectories(home);
  currentServer.clientVersion = u"v.1307030042";
  currentServer.cdnAddress = u"http://127.0.0.1:8080/cdn/";
  // One call updates three things: the local version, recentversion in recent.ini, and
  // txt_wwwaddress plus uselauncher=1 in config.ini.
  RecordRecentVersion();
  // "v.1307030042" minus the base gives 42.
  EXPECT_EQ(Text(currentServer.localVersion), u"42");
  EXPECT_EQ(Text(ReadIniValue(File(u"recent.ini"), u"ServerInfo", u"recentversion")),
            u"v.1307030042");
  EXPECT_EQ(Text(ReadIniValue(File(u"config.ini"), u"ServerInfo", u"txt_wwwaddress")),
            u"http://127.0.0.1:8080/cdn/");
  EXPECT_EQ(Text(ReadIniValue(File(u"config.ini"), u"ServerInfo", u"uselauncher")), u"1");
  // An old version still records, as "0".
  currentServer.clientVersion = u"v.1";
  RecordRecentVersion();
  EXPECT_EQ(Text(currentServer.localVersion), u"0");
}

// Each case starts from a fresh ServerEntry and its own recent.ini. The version is only read when
// none is known yet and the file's version is above the base. The title replaces the server name
// unless the start is hidden. With no recenttitle key the name becomes empty, and recentLogin then
// drops the brackets.
TEST_F(StateFilesTest, RecentServerTitle) {
  struct Case {
    const char* name;
    const char* recentFile;            // null: no recent.ini
    const char16_t* localVersionBefore;  // null: no text
    const char16_t* serverNameBefore;
    bool hidden;
    const char16_t* localVersion;      // null: still no text
    const char16_t* serverName;
    const char16_t* recentLogin;
  } cases[] = {
      {"version and title", "recentversion=v.1307030002\r\nrecenttitle=\xD2\xBB\xC7\xF8\r\n",
       nullptr, u"old", false, u"2", u"一区", u"最近登录：【一区】"},
      {"version not above the base", "recentversion=v.1307030000\r\nrecenttitle=t\r\n", nullptr,
       nullptr, false, nullptr, u"t", u"最近登录：【t】"},
      {"local version already known", "recentversion=v.1307030002\r\n", u"9", u"s", false, u"9",
       u"", u"最近登录："},
      {"hidden start keeps the name", "recentversion=v.1307030005\r\nrecenttitle=t\r\n", nullptr,
       u"mine", true, u"5", u"mine", u"最近登录：【mine】"},
      {"no recent file", nullptr, nullptr, u"s", false, nullptr, u"s", u"最近登录：【s】"},
      {"no file, no name", nullptr, nullptr, nullptr, false, nullptr, nullptr, u"最近登录："},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    currentServer = ServerEntry();
    currentServer.localVersion = c.localVersionBefore;
    currentServer.serverName = c.serverNameBefore;
    CreatePathDirectories(home);
    // The directory survives between cases, so a file left by the previous case is removed before
    // the file-less cases run.
    RemoveFile(File(u"recent.ini"));
    if (c.recentFile != nullptr) {
      WriteBytes(File(u"recent.ini"), std::string("[ServerInfo]\r\n") + c.recentFile);
    }
    ApplyRecentServerTitle(c.hidden);
    if (c.localVersion == nullptr) {
      EXPECT_FALSE(currentServer.localVersion.HasText());
    } else {
      EXPECT_EQ(Text(currentServer.localVersion), c.localVersion);
    }
    if (c.serverName == nullptr) {
      EXPECT_FALSE(currentServer.serverName.HasText());
    } else {
      EXPECT_EQ(Text(currentServer.serverName), c.serverName);
    }
    EXPECT_EQ(Text(currentServer.recentLogin), c.recentLogin);
  }
}

TEST_F(StateFilesTest, WindowSizeOnlyIntoAnExistingConfig) {
  CreatePathDirectories(home);
  int32_t width = 0;
  int32_t height = 0;
  SaveWindowSize(1280, 800);
  // With no config.ini, saving writes nothing and reading reports failure, leaving width and
  // height untouched.
  EXPECT_FALSE(FileExists(File(u"config.ini")));
  EXPECT_FALSE(ReadWindowSize(&width, &height));

  WriteBytes(File(u"config.ini"), "[ServerInfo]\r\nwebbrowser=9999\r\n");
  SaveWindowSize(1280, 800);
  EXPECT_EQ(Text(ReadIniValue(File(u"config.ini"), u"ScreenSize", u"size")), u"1280x800");
  ASSERT_TRUE(ReadWindowSize(&width, &height));
  EXPECT_EQ(width, 1280);
  EXPECT_EQ(height, 800);
  // Writing the size keeps the other keys of the existing file.
  EXPECT_EQ(Text(ReadIniValue(File(u"config.ini"), u"ServerInfo", u"webbrowser")), u"9999");

  WriteIniValue(File(u"config.ini"), u"ScreenSize", u"size", DualString(u"800x600"));
  ASSERT_TRUE(ReadWindowSize(&width, &height));
  EXPECT_EQ(width, 800);
  EXPECT_EQ(height, 600);
  // Each malformed "WIDTHxHEIGHT" value must be rejected: empty, no "x", no width, or no height.
  for (const char16_t* bad : {u"", u"800", u"x600", u"800x"}) {
    WriteIniValue(File(u"config.ini"), u"ScreenSize", u"size", DualString(bad));
    EXPECT_FALSE(ReadWindowSize(&width, &height)) << DualString(bad).Narrow();
  }
}

// Per the expectations, only sections [0] to [2] and keys 0 to 3 are read, in key order. Each line
// is prefixed with its section number and ";". Button addresses come from a section chosen by
// platform and channel.
const char kNews[] =
    "[0]\r\n0=first\r\n3=fourth\r\n"
    "[1]\r\n2=c\r\n0=a\r\n"
    "[2]\r\n1=\xD0\xC2\xCE\xC5\r\n4=not read\r\n"
    "[3]\r\n0=not read\r\n"
    "[btnurl]\r\nindex=http://h/\r\npay=http://p/\r\nQAService=http://q/\r\nbbs=http://b/\r\n"
    "[wan]\r\nindex=http://wan-h/\r\npay=http://wan-p/\r\n"
    "[37]\r\nindex=http://37-h/\r\n"
    "[dysrc]\r\npicver=12\r\n"
    "[testmsg]\r\ntestStr=hello\r\n";

TEST_F(StateFilesTest, NewsLinesAndButtons) {
  NewsContent news;
  news.lines.push_back(DualString(u"kept"));
  // Without news.ini the call fails and the existing lines are kept.
  EXPECT_FALSE(ReadNews(&news)) << "no news.ini";
  ASSERT_EQ(news.lines.size(), 1u);

  CreatePathDirectories(home);
  WriteBytes(File(u"news.ini"), kNews);
  // A successful read replaces the earlier lines, so "kept" is gone.
  ASSERT_TRUE(ReadNews(&news));
  std::vector<std::u16string> lines;
  for (const DualString& line : news.lines) lines.push_back(Text(line));
  EXPECT_EQ(lines, (std::vector<std::u16string>{u"0;first", u"0;fourth", u"1;a", u"1;c", u"2;新闻"}));
  EXPECT_EQ(Text(news.homeAddress), u"http://h/");
  EXPECT_EQ(Text(news.payAddress), u"http://p/");
  EXPECT_EQ(Text(news.serviceAddress), u"http://q/");
  EXPECT_EQ(Text(news.forumAddress), u"http://b/");
  EXPECT_EQ(Text(news.pictureVersion), u"12");
  EXPECT_EQ(Text(news.testText), u"hello");

  // Platform 0 uses "btnurl" and platform 1 uses "wan". Platform 2 uses a section named after the
  // channel code. Code "88" names a section the file lacks, so the home address becomes empty.
  struct Case {
    int32_t platformType;
    bool channelFlag;
    const char16_t* channelCode;
    const char16_t* section;
    const char16_t* home;
  } cases[] = {
      {0, false, nullptr, u"btnurl", u"http://h/"},
      {1, true, u"37", u"wan", u"http://wan-h/"},
      {2, true, u"37", u"37", u"http://37-h/"},
      {100, true, u"88", u"88", u""},
  };
  for (const Case& c : cases) {
    startupValues.platformType = c.platformType;
    startupValues.channelFlag = c.channelFlag;
    startupValues.channelCode = c.channelCode;
    EXPECT_EQ(Text(NewsButtonSection()), c.section);
    // Platform 1 resolves state files into the profile directory, so the news file is copied there
    // before reading.
    if (c.platformType == 1) {
      // The partner platform reads the built-in configuration (default directory
      // mode, "apppath" "Velmora\"): the home directory found in the profile.
      DualString partnerHome = box.Join(box.profileDirectory, u"Velmora\\");
      CreatePathDirectories(partnerHome);
      WriteBytes(box.Join(partnerHome, u"news.ini"), kNews);
      EXPECT_EQ(Text(StateFilePath(u"news.ini")), Text(box.Join(partnerHome, u"news.ini")));
    }
    ASSERT_TRUE(ReadNews(&news));
    EXPECT_EQ(Text(news.homeAddress), c.home) << DualString(c.section).Narrow();
  }
}

TEST_F(StateFilesTest, NewsAddress) {
  // 4000000000 is above the signed 32-bit range and must still print in full after "news.ini?".
  EXPECT_EQ(Text(NewsAddress(4000000000u)), u"http://127.0.0.1:8080/news/news.ini?4000000000");
}

}  // namespace
}  // namespace hm
