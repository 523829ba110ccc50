/*
 * Tests the version-file helpers and the usage-report rules against files in a temporary
 * directory. The first test runs a table of file contents through ReadLastLine and VersionInFile,
 * each case in its own file. The second calls RunUsageReports several times on one date file with
 * a sender that records ports, then checks the ports sent and the file left behind after each
 * call. Its blocks run in order and share that file, so each block starts from the state the one
 * before it wrote.
 */
#include "plugin/core/version_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/file_helpers.h"
#include "common/file_open.h"
#include "common/test_temp_dir.h"

namespace hm {
namespace {

// Binary mode writes the bytes unchanged, with no line-ending translation; a failed open ends only
// this helper, because a fatal gtest assertion returns from the function it is in.
void Write(const DualString& path, const std::string& bytes) {
  UniqueFile f = OpenFile(path, "wb");
  ASSERT_TRUE(f);
  std::fwrite(bytes.data(), 1, bytes.size(), f.get());
}

// Returns the exact bytes, or "<missing>" when the file cannot be opened, so an absent file never
// compares equal to an empty one.
std::string Read(const DualString& path) {
  UniqueFile f = OpenFile(path, "rb");
  if (!f) return "<missing>";
  std::string s;
  int c;
  while ((c = std::fgetc(f.get())) != EOF) s += static_cast<char>(c);
  return s;
}

TEST(VersionFiles, LastLineAndNumberTable) {
  TestTempDir dir;
  struct Case {
    const char* content;  // nullptr: no file
    const char* lastLine;
    int32_t number;
  } cases[] = {
      {"11", "11", 11},
      {"10\n12\n", "12", 12},  // two lines: the second counts
      {"12.5\n", "12.5", 12},
      {"", "<none>", 0},
      {nullptr, "<none>", 0},
      {"v-3\n", "v-3", 3},
      {"-4\n", "-4", -4},
  };
  // Each case gets its own file, v0.txt to v6.txt, so no case reads another's content; n is
  // already incremented when the expectations print it, so failures report the case number counted
  // from 1.
  int n = 0;
  for (const Case& c : cases) {
    DualString path = dir.Join(u"v" + std::u16string(1, u'0' + n++) + u".txt");
    if (c.content != nullptr) Write(path, c.content);
    DualString last = ReadLastLine(path);
    EXPECT_EQ(last.HasText() ? std::string(last.Narrow()) : "<none>", c.lastLine) << n;
    EXPECT_EQ(VersionInFile(path), c.number) << n;
  }
  // A line of 1000 characters ends the reading; the line before it counts.
  DualString longFile = dir.Join(u"long.txt");
  // Reading stops at the 1000-character line, so "8" is never reached and "7", the line before it,
  // is the last line.
  Write(longFile, "7\n" + std::string(1000, '9') + "\n8\n");
  EXPECT_EQ(VersionInFile(longFile), 7);
}

// Records the ports in call order; the sender captures this, so each Sent must outlive the calls
// that use it, as it does inside its own block.
struct Sent {
  std::vector<int> ports;
  std::function<void(int)> Sender() {
    return [this](int port) { ports.push_back(port); };
  }
};

TEST(VersionFiles, UsageReportDayRules) {
  TestTempDir dir;
  DualString file = dir.Join(u"f.txt");
  ReportPorts ports;
  {
    Sent sent;  // first run: install and daily report, date written
    // The file is missing here, so the install report (8098) goes first, then the daily one
    // (8199), and the written date replaces the "null".
    RunUsageReports(file, "2026/12/13", ports, sent.Sender());
    EXPECT_EQ(sent.ports, (std::vector<int>{8098, 8199}));
    EXPECT_EQ(Read(file), "2026/12/13");
  }
  {
    Sent sent;  // same day: nothing
    RunUsageReports(file, "2026/12/13", ports, sent.Sender());
    EXPECT_TRUE(sent.ports.empty());
  }
  {
    Sent sent;  // next day: one daily report
    RunUsageReports(file, "2026/12/14", ports, sent.Sender());
    EXPECT_EQ(sent.ports, (std::vector<int>{8199}));
    EXPECT_EQ(Read(file), "2026/12/14");
  }
  {
    // "null" differs from the date, so only the daily report is sent; the install report is not
    // repeated because the file exists.
    Sent sent;  // "null" left by an interrupted first run
    Write(file, "null");
    RunUsageReports(file, "2026/12/14", ports, sent.Sender());
    EXPECT_EQ(sent.ports, (std::vector<int>{8199}));
    EXPECT_EQ(Read(file), "2026/12/14");
  }
  {
    // The file's directory does not exist, so nothing can be written and every call finds the file
    // missing and sends both reports again.
    Sent sent;  // no install directory: both reports on every call
    DualString missing = dir.Join(u"no\\such\\f.txt");
    RunUsageReports(missing, "2026/12/14", ports, sent.Sender());
    RunUsageReports(missing, "2026/12/14", ports, sent.Sender());
    EXPECT_EQ(sent.ports, (std::vector<int>{8098, 8199, 8098, 8199}));
  }
}

}  // namespace
}  // namespace hm
