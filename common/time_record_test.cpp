/*
 * Tests the time record in two parts: TimeRecordLine formatting with fixed times, and RecordTime
 * writing a file in a fresh temporary folder. The fixture points the record at a home folder under
 * TestTempDir that it does not create, and fixes the clock at 09:05:03:07. TearDown undoes both,
 * so later tests see the real clock and no named folder. ReadBytes reads raw bytes so that the CR
 * LF line ends can be checked exactly.
 */
#include "common/time_record.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "common/file_helpers.h"
#include "common/file_open.h"
#include "common/test_temp_dir.h"

namespace hm {
namespace {

TimeOfDay FixedTime() { return TimeOfDay{9, 5, 3, 7}; }

TEST(TimeRecordLine, Format) {
  struct Case {
    TimeOfDay time;
    const char16_t* message;
    const char* expected;
  } cases[] = {
      {{9, 5, 3, 7}, u"x", "x = 09:05:03:07"},
      {{0, 0, 0, 0}, u"===1", "===1 = 00:00:00:00"},
      {{23, 59, 59, 999}, u"end getstate", "end getstate = 23:59:59:999"},
      {{12, 30, 1, 45}, u"", " = 12:30:01:45"},
      {{12, 30, 1, 100}, u"strurl.Length()>=150", "strurl.Length()>=150 = 12:30:01:100"},
      // Chinese text in the narrow code page (936).
      {{1, 2, 3, 4}, u"pinfo空指针", "pinfo\xBF\xD5\xD6\xB8\xD5\xEB = 01:02:03:04"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TimeRecordLine(DualString(c.message), c.time), c.expected);
  }
  // A default DualString formats like an empty message, with nothing before " = ".
  EXPECT_EQ(TimeRecordLine(DualString(), FixedTime()), " = 09:05:03:07");
}

TEST(TimeRecordLine, LocalTimeIsInRange) {
  TimeOfDay now = LocalTimeOfDay();
  EXPECT_TRUE(now.hour >= 0 && now.hour < 24);
  EXPECT_TRUE(now.minute >= 0 && now.minute < 60);
  // The bound of 61 allows a leap second, which tm_sec can report.
  EXPECT_TRUE(now.second >= 0 && now.second < 61);
  EXPECT_TRUE(now.millisecond >= 0 && now.millisecond < 1000);
}

std::string ReadBytes(const DualString& path) {
  std::string bytes;
  UniqueFile file = OpenFileForRead(path);
  if (!file) return bytes;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) bytes.append(buffer, n);
  return bytes;
}

std::u16string Text(DualString s) { return std::u16string(s.Wide(), s.length); }

// The folder the record is told about: a home directory that no one creates.
DualString recordFolder;
// SetTimeRecordFolder takes a plain function pointer, so the folder is passed through this global,
// which each SetUp sets.
DualString RecordFolder() { return recordFolder; }

class TimeRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The trailing backslash matters because TimeRecordPath appends the file name directly.
    home = temp.Join(u"Velmora\\");
    recordFolder = home;
    SetTimeRecordFolder(RecordFolder);
    SetTimeSourceForTest(FixedTime);
  }
  void TearDown() override {
    SetTimeSourceForTest(nullptr);
    SetTimeRecordFolder(nullptr);
  }
  TestTempDir temp;
  DualString home;
};

TEST_F(TimeRecordTest, FirstLineBeginsTheFile) {
  CreatePathDirectories(home);
  DualString path(home);
  path += u"TimeRecord.txt";
  EXPECT_EQ(Text(TimeRecordPath()), Text(path));
  RecordTime(DualString(u"x"));
  // The first call creates the file with the begin line and then appends to it; later calls only
  // append.
  EXPECT_EQ(ReadBytes(path), "begin \r\nx = 09:05:03:07\r\n");
  RecordTime(DualString(u"Lach程序启动"));
  EXPECT_EQ(ReadBytes(path),
            "begin \r\nx = 09:05:03:07\r\nLach\xB3\xCC\xD0\xF2\xC6\xF4\xB6\xAF = 09:05:03:07\r\n");
  // A line break inside a message is written as a text file writes it.
  RecordTime(DualString(u"a\nb"));
  std::string bytes = ReadBytes(path);
  const std::string last = "a\r\nb = 09:05:03:07\r\n";
  ASSERT_GT(bytes.size(), last.size());
  EXPECT_EQ(bytes.substr(bytes.size() - last.size()), last);

  // After removal, the next line starts a new file that again opens with the begin line.
  EXPECT_TRUE(RemoveTimeRecord());
  EXPECT_FALSE(FileExists(path));
  RecordTime(DualString(u"again"));
  EXPECT_EQ(ReadBytes(path), "begin \r\nagain = 09:05:03:07\r\n");
}

TEST_F(TimeRecordTest, NoFolderNamedDropsTheLine) {
  SetTimeRecordFolder(nullptr);
  EXPECT_FALSE(TimeRecordPath().HasText());
  RecordTime(DualString(u"lost"));
  EXPECT_FALSE(RemoveTimeRecord());
}

TEST_F(TimeRecordTest, MissingDirectoryDropsTheLine) {
  // The home folder was never created, so the open fails and the line is dropped without creating
  // the folder.
  RecordTime(DualString(u"lost"));
  EXPECT_FALSE(DirectoryExists(home));
  EXPECT_FALSE(FileExists(TimeRecordPath()));
}

TEST_F(TimeRecordTest, ThreadsKeepLinesWhole) {
  CreatePathDirectories(home);
  constexpr int kThreads = 4;
  constexpr int kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) {
        DualString message(u"thread ");
        message += t;
        message += u" line ";
        message += i;
        RecordTime(message);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  std::string bytes = ReadBytes(TimeRecordPath());
  std::vector<std::string> lines;
  for (size_t start = 0; start < bytes.size();) {
    size_t end = bytes.find("\r\n", start);
    // Every line, including the last, must end in CR LF.
    ASSERT_NE(end, std::string::npos);
    lines.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  // 4 threads times 200 lines plus the begin line gives 801 lines. Interleaved writes would merge
  // or split lines and break this count or the parsing below.
  ASSERT_EQ(lines.size(), 1u + kThreads * kLines);
  EXPECT_EQ(lines[0], "begin ");
  std::vector<int> next(kThreads, 0);
  for (size_t i = 1; i < lines.size(); ++i) {
    int t = -1;
    int n = -1;
    char stamp[32] = {0};
    ASSERT_EQ(std::sscanf(lines[i].c_str(), "thread %d line %d = %31s", &t, &n, stamp), 3)
        << lines[i];
    ASSERT_TRUE(t >= 0 && t < kThreads);
    // Lines from different threads may mix, but each thread's numbers must appear as 0, 1, 2 and
    // so on.
    EXPECT_EQ(n, next[t]++) << "each thread's lines stay in its order";
    EXPECT_STREQ(stamp, "09:05:03:07");
  }
}

}  // namespace
}  // namespace hm
