/*
 * Checks the platform-independent helpers of the crash handler: the local and remote dump names
 * made from one CrashTime, which dumps DumpsBeyond picks for deletion, and the CrashSettings read
 * from the program configuration. Each test walks a table of cases, so a new case needs only a new
 * row.
 */
#include "app/crash_handler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/config_test_support.h"

namespace hm {
namespace {

// Local names pad each field to two digits. Remote names put the id first and leave the fields
// unpadded. In the id, characters such as '.', '/', '\', ' ', ':' and non-ASCII letters become
// '_', so "../../x" turns into "______x".
TEST(CrashNames, LocalAndRemoteNamesOfOneMoment) {
  struct Case {
    CrashTime time;
    const char16_t* id;
    const char16_t* local;
    const char16_t* remote;
  } cases[] = {
      {{11, 17, 9, 5, 3}, u"10001", u"11-17-09-05-03.dmp", u"dumpfile/10001-11-17-9-5-3.dmp"},
      {{1, 2, 23, 59, 58}, u"-1", u"01-02-23-59-58.dmp", u"dumpfile/-1-1-2-23-59-58.dmp"},
      {{12, 31, 0, 0, 0}, u"", u"12-31-00-00-00.dmp", u"dumpfile/-12-31-0-0-0.dmp"},
      // An id from the command line never reaches outside the upload folder.
      {{3, 4, 5, 6, 7}, u"../../x", u"03-04-05-06-07.dmp", u"dumpfile/______x-3-4-5-6-7.dmp"},
      {{3, 4, 5, 6, 7}, u"a\\b c:用户", u"03-04-05-06-07.dmp", u"dumpfile/a_b_c___-3-4-5-6-7.dmp"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Text(DumpFileName(c.time)), c.local);
    EXPECT_EQ(Text(RemoteDumpName(DualString(c.id), c.time)), c.remote);
  }
}

// Only dumps of the handler's own naming are counted and deleted, the
// newest (by write time, then name) kept.
TEST(CrashDumps, TheNewestFewAreKept) {
  // Only the first five names match the two-digit MM-DD-hh-mm-ss.dmp form; the one-digit,
  // hexadecimal, upper-case-extension and prefixed names are never returned.
  std::vector<DumpFile> files = {
      {u"01-01-00-00-01.dmp", 10}, {u"12-31-23-59-59.dmp", 1},  // named late, written early
      {u"01-01-00-00-03.dmp", 30}, {u"01-01-00-00-02.dmp", 30},  // same time: the name decides
      {u"01-01-00-00-04.dmp", 40}, {u"notes.dmp", 0},            {u"01-01-00-00-5.dmp", 0},
      {u"01-01-00-00-0a.dmp", 0},  {u"01-01-00-00-06.DMP", 0},   {u"x01-01-00-00-06.dmp", 0},
  };
  struct Case {
    size_t keep;
    std::vector<std::u16string> deleted;
  } cases[] = {
      {kDumpsKept, {}},
      {3, {u"01-01-00-00-01.dmp", u"12-31-23-59-59.dmp"}},
      {1, {u"01-01-00-00-03.dmp", u"01-01-00-00-02.dmp", u"01-01-00-00-01.dmp", u"12-31-23-59-59.dmp"}},
  };
  // Names come back newest first. With keep 3, the files 04, 03 and 02 stay, with 03 ranked above
  // 02 at equal time by its name, so 01 and then 12-31 are returned.
  for (const Case& c : cases) {
    std::vector<std::u16string> got;
    for (const DualString& name : DumpsBeyond(files, c.keep)) got.emplace_back(name.View());
    EXPECT_EQ(got, c.deleted) << c.keep;
  }
}

TEST(CrashSettings, ComeFromTheConfiguration) {
  ConfigSandbox box;
  box.WriteProgramConfig(
      "dirmode=local\r\nftpserverip=127.0.0.1:2121\r\nftpuser=hmdump\r\nftppassword=pw\r\n");
  // The account id is passed as a function, so it is read only when called; here it returns a
  // fixed id.
  CrashSettings settings = CrashSettingsFromConfiguration([] { return DualString(u"10001"); });
  EXPECT_EQ(Text(settings.homeDirectory), Text(HomeDirectory()));
  EXPECT_EQ(Text(settings.programDirectory), Text(ProgramDirectory()));
  // With dirmode=local, the home directory path contains a "prog\" folder.
  EXPECT_NE(settings.homeDirectory.Find(u"prog\\"), -1);
  EXPECT_EQ(Text(settings.ftpServer), u"127.0.0.1:2121");
  EXPECT_EQ(Text(settings.ftpUser), u"hmdump");
  EXPECT_EQ(Text(settings.ftpPassword), u"pw");
  EXPECT_EQ(Text(settings.accountId()), u"10001");
}

}  // namespace
}  // namespace hm
