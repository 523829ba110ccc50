/*
 * Tests the configuration file selection and the built-in default: the default's bytes and values,
 * the switch to the partner file when the program directory has no config.ini, the rewrite before
 * every read, and reads from several threads. Each test runs inside a ConfigSandbox, so
 * directories, platformType and caches start fresh and are restored afterwards.
 */
#include "app/configuration.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "app/config_test_support.h"
#include "app/ini_file.h"

namespace hm {
namespace {

// Writes the built-in default to a path the test picks and returns its raw bytes.
std::string DefaultBytes(const DualString& where) {
  EXPECT_TRUE(WriteDefaultConfig(where));
  return ReadBytes(where);
}

// Line endings are checked pair by pair: each LF must follow a CR, each CR must come before an LF,
// and the file ends with CRLF.
TEST(DefaultConfiguration, BytesAreCodePage936WithCrLf) {
  ConfigSandbox box;
  std::string bytes = DefaultBytes(box.temp.Join(u"default.ini"));
  ASSERT_GT(bytes.size(), 100u);
  EXPECT_EQ(bytes.compare(0, 12, "[ServerInfo]"), 0) << "no byte-order mark, ServerInfo first";
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n') {
      EXPECT_TRUE(i > 0 && bytes[i - 1] == '\r') << "bare LF at " << i;
    }
    if (bytes[i] == '\r') {
      EXPECT_TRUE(i + 1 < bytes.size() && bytes[i + 1] == '\n') << "bare CR at " << i;
    }
  }
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
  // Exact byte runs pin a line holding one space and a value that starts with a space.
  EXPECT_NE(bytes.find("\r\nNewIconFile=16x16.png\r\n \r\nQgiName=kvd14.qgi\r\n"), std::string::npos)
      << "the line holding one space";
  EXPECT_NE(bytes.find("\r\ndownloadurl= http"), std::string::npos) << "value starts with a space";
}

TEST(DefaultConfiguration, SectionsKeysAndValues) {
  ConfigSandbox box;
  DualString file = box.temp.Join(u"default.ini");
  ASSERT_TRUE(WriteDefaultConfig(file));
  struct Case {
    const char16_t* section;
    const char16_t* key;
    const char16_t* value;  // null: any non-empty value (a deployment address)
  } cases[] = {
      {u"ServerInfo", u"servername", nullptr},
      {u"ServerInfo", u"txt_wwwaddress", nullptr},
      {u"ServerInfo", u"loginurl", nullptr},
      {u"ServerInfo", u"wanloginurl", nullptr},
      {u"ServerInfo", u"appframeurl", nullptr},
      {u"ServerInfo", u"gsurl", nullptr},
      {u"ServerInfo", u"gameurl", nullptr},
      {u"ServerInfo", u"downloadurl", nullptr},
      {u"ServerInfo", u"gameresource_isdownload", u"1"},
      {u"ServerInfo", u"newsurl", nullptr},
      {u"ServerInfo", u"launchname", u"vlm.exe"},
      {u"ServerInfo", u"gamename", u"Velmora"},
      {u"ServerInfo", u"systeminfourl", nullptr},
      {u"ServerInfo", u"serverlistres", nullptr},
      {u"ServerInfo", u"mediapath", u"game\\data\\kvd_1.wmv"},
      {u"ServerInfo", u"debugmode", u"0"},
      {u"ServerInfo", u"resourceserveripandport", nullptr},
      {u"ServerInfo", u"apppath", u"Velmora\\"},
      {u"ServerInfo", u"threadnum", u"30"},
      {u"ServerInfo", u"qudao", u""},
      {u"ServerInfo", u"ftpserverip", u""},
      {u"ServerInfo", u"debug", u""},
      {u"ServerInfo", u"dirmode", u""},
      {u"Public", u"Version", u"11111124"},
      {u"Public", u"GameID", u"10136"},
      {u"Public", u"ExeName", u"launch.exe"},
      {u"Public", u"NewIconFile", u"16x16.png"},
      {u"Public", u"QgiName", u"kvd14.qgi"},
      {u"Music", u"playmusic", u"1"},
      {u"Music", u"fMusicVolume", u"7"},
      {u"Music", u"playsound", u"1"},
      {u"Music", u"fSoundVolume", u"7"},
      {u"Camera", u"shake", u"0"},
      {u"Effect", u"grade", u"4"},
  };
  // A null expectation only needs a non-empty value; every other value, empty ones included, is
  // compared exactly.
  for (const Case& c : cases) {
    DualString key(c.key);
    DualString value = ReadIniValue(file, c.section, c.key);
    if (c.value == nullptr) {
      EXPECT_GT(value.length, 0) << key.Narrow();
    } else {
      EXPECT_EQ(Text(value), c.value) << key.Narrow();
    }
  }
  // Address roles: the ones that are prefixes end as their users expect.
  std::u16string status = Text(ReadIniValue(file, u"ServerInfo", u"servername"));
  EXPECT_EQ(status.substr(status.size() - 9), u"serverid=");
  for (const char16_t* key : {u"loginurl", u"wanloginurl"}) {
    std::u16string v = Text(ReadIniValue(file, u"ServerInfo", key));
    EXPECT_EQ(v.back(), u'?');
  }
  for (const char16_t* key : {u"newsurl", u"systeminfourl"}) {
    std::u16string v = Text(ReadIniValue(file, u"ServerInfo", key));
    EXPECT_EQ(v.back(), u'/');
  }
  EXPECT_EQ(Text(ReadIniValue(file, u"ServerInfo", u"loginurl")),
            Text(ReadIniValue(file, u"ServerInfo", u"wanloginurl")));
}

// With no program config.ini, the first read sets platformType to 1 and writes the default. Later
// edits are overwritten before each read. A config.ini that appears afterwards is ignored, because
// platformType stays 1.
TEST(Configuration, NoProgramConfigSwitchesToThePartnerFile) {
  ConfigSandbox box;
  DualString partner = box.Join(box.profileDirectory, u"nxgame\\zr_web\\config_wan.ini");
  EXPECT_EQ(Text(PartnerConfigFile()), Text(partner));
  EXPECT_FALSE(FileExists(partner));

  EXPECT_EQ(Text(ReadServerInfo(u"threadnum")), u"30");
  EXPECT_EQ(startupValues.platformType.load(), 1);
  ASSERT_TRUE(FileExists(partner));
  std::string defaults = ReadBytes(partner);

  // Editing the partner file has no effect: it is rewritten before each read.
  WriteBytes(partner, "[ServerInfo]\r\nthreadnum=5\r\nextra=1\r\n");
  EXPECT_EQ(Text(ReadServerInfo(u"threadnum")), u"30");
  EXPECT_EQ(Text(ReadServerInfo(u"extra")), u"");
  EXPECT_EQ(ReadBytes(partner), defaults);

  // From now on a program configuration that appears is not looked at.
  box.WriteProgramConfig("threadnum=7\r\n");
  EXPECT_EQ(Text(ReadServerInfo(u"threadnum")), u"30");
}

// With a program config.ini, reads come from it alone: platformType stays 0, no partner file is
// made, and keys missing from it read as empty. Spaces around "=" are dropped, and section and key
// names match whatever their case.
TEST(Configuration, ProgramConfigIsReadAsItStands) {
  ConfigSandbox box;
  box.WriteProgramConfig("threadnum = 12\r\ndirmode=local\r\n[Other]\r\nk=v\r\n");
  EXPECT_EQ(Text(ReadServerInfo(u"threadnum")), u"12");
  EXPECT_EQ(Text(ReadServerInfo(u"dirmode")), u"local");
  EXPECT_EQ(Text(ReadServerInfo(u"launchname")), u"");  // no default behind it
  EXPECT_EQ(Text(ReadConfig(u"other", u"K")), u"v");
  EXPECT_EQ(startupValues.platformType.load(), 0);
  EXPECT_FALSE(FileExists(PartnerConfigFile()));
  EXPECT_EQ(Text(SelectConfigFile()), Text(box.ProgramConfig()));
}

// Setting platformType to 1 beforehand skips the program file even though it exists.
TEST(Configuration, PartnerPlatformIgnoresTheProgramConfig) {
  ConfigSandbox box;
  box.WriteProgramConfig("threadnum=12\r\n");
  startupValues.platformType = 1;
  EXPECT_EQ(Text(ReadServerInfo(u"threadnum")), u"30");
  EXPECT_EQ(Text(SelectConfigFile()), Text(PartnerConfigFile()));
}

// A file named "nxgame" blocks the partner directory, so the default cannot be written and the
// missing file reads as empty. platformType still switches to 1.
TEST(Configuration, UnwritablePartnerFileIsReadAsItIs) {
  ConfigSandbox box;
  // The profile's "nxgame" is a file: no directory, no default, nothing to read.
  WriteBytes(box.Join(box.profileDirectory, u"nxgame"), "x");
  EXPECT_EQ(Text(ReadServerInfo(u"threadnum")), u"");
  EXPECT_EQ(startupValues.platformType.load(), 1);
}

// Four threads read fifty times each, and every read rewrites the partner file. Without the
// configuration lock, a read could meet the file half rewritten and count as wrong.
TEST(Configuration, ConcurrentReadsOfThePartnerFileSeeTheDefault) {
  ConfigSandbox box;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&wrong] {
      for (int i = 0; i < 50; ++i) {
        if (ReadServerInfo(u"threadnum") != u"30") ++wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace hm
