/*
 * Checks that DescribeTask writes every field of a task with its exact label and spacing, in a
 * fixed order. Also checks that SaveTaskDump writes one line per table entry, writes an empty file
 * for an empty table, and returns false when the file cannot be created.
 */
#include "download/task_dump.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/file_open.h"
#include "common/test_temp_dir.h"
#include "download/file_task.h"
#include "download/task_table.h"
#include "download/testing/test_servers.h"

namespace hm {
namespace {

using testing::ReadWholeFile;

// Every field gets a distinct value so that a swapped or missing label shows in the comparison;
// the expected text has filectime 255 as hex ff and an empty error field.
TEST(DescribeTask, IrregularLabelsInOrder) {
  FileTask task;
  task.inx = 7;
  task.bprocing = 1;
  task.filename = u"data\\a.bin";
  task.errortime = 2;
  task.localfilename = u"c:\\home\\data\\a.bin.zip";
  task.serverfilename = u"http://cdn/1.0/1.0_7.my";
  task.downloadname = u"data/A.bin";
  task.loadstate = 3;
  task.bmul = 1;
  task.bover = 0;
  task.filectime = 255;
  task.downloadfilesize = 1500;
  task.npc = 1;
  task.binthread = 1;
  DualString line = DescribeTask(task);
  EXPECT_EQ(std::u16string(line.Wide()),
            u"inx=7;bprocing:1;filename = data\\a.bin;errortime=2;"
            u"localfilename = c:\\home\\data\\a.bin.zip;serverfilename = http://cdn/1.0/1.0_7.my;"
            u"downloadname = data/A.bin;loadstate = 3;bmul = 1;bover = 0;error = ;"
            u"filectime = ff;downloadfilesize = 1500;npc = 1;binthread = 1");
}

TEST(SaveTaskDump, OneLinePerTaskAndEmptyTableGivesEmptyFile) {
  TestTempDir dir;
  TaskTable table;
  DualString empty = dir.Join(u"log_flist.txt");
  ASSERT_TRUE(SaveTaskDump(empty, table));
  EXPECT_EQ(ReadWholeFile(empty), "");

  FileTask a;
  a.filename = u"a";
  FileTask b;
  b.filename = u"b";
  table.Insert("a", &a);
  table.Insert("b", &b);
  DualString path = dir.Join(u"download_filelist.txt");
  ASSERT_TRUE(SaveTaskDump(path, table));
  std::string text = ReadWholeFile(path);
  size_t lines = 0;
  // Counting newline bytes means two tasks must give exactly two lines, each ended.
  for (char c : text) lines += c == '\n';
  EXPECT_EQ(lines, 2u);
  EXPECT_NE(text.find("filename = a;"), std::string::npos);
  EXPECT_NE(text.find("filename = b;"), std::string::npos);

  // The parent folders do not exist, so the open fails and the dump returns false.
  EXPECT_FALSE(SaveTaskDump(dir.Join(u"no\\such\\dir\\x.txt"), table));
}

}  // namespace
}  // namespace hm
