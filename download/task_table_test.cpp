#include "download/task_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "download/file_task.h"

namespace hm {
namespace {

TEST(TaskTableHash, PearsonOverTheLast16Bytes) {
  struct Case {
    const char* key;
    int bucket;
  } cases[] = {
      {"", 0},                                  // empty key: h = 0
      {"a", 97},                                // one byte: the byte itself
      {"ab", 12},                               // T[97 ^ 98] = T[3]
      {"abc", 91},
      {"data\\ab\\c.bin", 38},
      {"0123456789abcdef", 119},                // exactly 16 bytes
      {"x0123456789abcdef", 119},               // longer: only the last 16 count
      {"data\\gameresources\\firstscene\\firstscene.tresource", 6},
      {"firstscene.tresource", 6},
  };
  for (const Case& c : cases) EXPECT_EQ(TaskTable::BucketOf(c.key), c.bucket) << "key '" << c.key << "'";
}

TEST(TaskTable, InsertFindRemoveWithDuplicatesAndCollisions) {
  TaskTable table;
  FileTask a, b, c, d;
  // "0123456789abcdef" and "x0123456789abcdef" share bucket 119.
  table.Insert("0123456789abcdef", &a);
  table.Insert("x0123456789abcdef", &b);
  table.Insert("0123456789abcdef", &c);  // duplicate key: appended, not replaced
  table.Insert("ab", &d);
  EXPECT_EQ(table.Count(), 4);
  EXPECT_EQ(table.Find("0123456789abcdef"), &a) << "first match wins";
  EXPECT_EQ(table.Find("x0123456789abcdef"), &b);
  EXPECT_EQ(table.Find("AB"), nullptr) << "keys compare byte for byte";
  EXPECT_EQ(table.Find("missing"), nullptr);

  EXPECT_TRUE(table.Remove("0123456789abcdef"));
  EXPECT_EQ(table.Find("0123456789abcdef"), &c) << "the second duplicate remains";
  EXPECT_TRUE(table.Remove("0123456789abcdef"));
  EXPECT_EQ(table.Find("0123456789abcdef"), nullptr);
  EXPECT_FALSE(table.Remove("0123456789abcdef"));
  EXPECT_EQ(table.Find("x0123456789abcdef"), &b);
  EXPECT_EQ(table.Count(), 2);
}

TEST(TaskTable, IteratesBucketsInOrderAndChainsFromTheHead) {
  TaskTable table;
  FileTask t1, t2, t3, t4;
  table.Insert("abc", &t1);               // bucket 91
  table.Insert("x0123456789abcdef", &t2); // bucket 119, head
  table.Insert("a", &t3);                 // bucket 97
  table.Insert("0123456789abcdef", &t4);  // bucket 119, after t2
  std::vector<std::string> keys;
  std::vector<FileTask*> tasks;
  for (table.Rewind(); !table.AtEnd(); table.Advance()) {
    keys.push_back(table.CurrentKey());
    tasks.push_back(table.Current());
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"abc", "a", "x0123456789abcdef", "0123456789abcdef"}));
  EXPECT_EQ(tasks, (std::vector<FileTask*>{&t1, &t3, &t2, &t4}));

  // Removing from the middle and the end of a chain keeps the links right.
  table.Insert("ab", &t1);  // bucket 12, first in order
  EXPECT_TRUE(table.Remove("0123456789abcdef"));
  EXPECT_TRUE(table.Remove("a"));
  keys.clear();
  for (table.Rewind(); !table.AtEnd(); table.Advance()) keys.push_back(table.CurrentKey());
  EXPECT_EQ(keys, (std::vector<std::string>{"ab", "abc", "x0123456789abcdef"}));
}

TEST(TaskTable, EmptyAndClearedTablesIterateNothing) {
  TaskTable table;
  table.Rewind();
  EXPECT_TRUE(table.AtEnd());
  EXPECT_EQ(table.Current(), nullptr);
  FileTask t;
  table.Insert("k", &t);
  table.Insert("", nullptr);  // a null task is kept like any other
  table.Clear();
  EXPECT_EQ(table.Count(), 0);
  EXPECT_EQ(table.Find("k"), nullptr);
  table.Rewind();
  EXPECT_TRUE(table.AtEnd());
  table.Insert("k", &t);  // usable again after Clear
  EXPECT_EQ(table.Find("k"), &t);
}

TEST(FileTaskRecord, StartValues) {
  FileTask t;
  EXPECT_EQ(t.loadstate, 0);
  EXPECT_EQ(t.inx, 0);
  EXPECT_EQ(t.bprocing, 0);
  EXPECT_EQ(t.bmul, 0);
  EXPECT_EQ(t.binthread, 0);
  EXPECT_EQ(t.bover, 0);
  EXPECT_EQ(t.errortime, 0);
  EXPECT_EQ(t.downloadfilesize, 0);
  EXPECT_EQ(t.isres, 1) << "the one field that does not start at 0";
  EXPECT_FALSE(t.filename.HasText());
  EXPECT_FALSE(t.md5.HasText());
  EXPECT_FALSE(t.idx.HasText());
}

// A manifest name is kept as the places where it differs from its key, and
// rebuilt exactly; a name that cannot be rebuilt so is kept whole.
TEST(FileTaskRecord, NamesAreRebuiltFromTheKeyOrKeptWhole) {
  struct Case {
    const char16_t* name;
    bool rebuilt;
  } cases[] = {
      {u"data\\plain.bin", true},
      {u"Data/GameResources/Scene/012/Res_000123.tresource", true},
      {u"DATA/A.BIN", true},
      {u"data/\u6f14\u793a.ini", true},  // characters outside ASCII stay as they are
      {u"data/a.bin\r\n", false},        // the key drops a line end
  };
  for (const Case& c : cases) {
    FileTask task;
    DualString key(c.name);
    key.NormalizePath();
    task.filename = key;
    DualString name(c.name);
    bool rebuilt = FileTask::NameCaseOf(name, key, &task.nameCase);
    EXPECT_EQ(rebuilt, c.rebuilt) << DualString(c.name).Narrow();
    if (!rebuilt) task.downloadname = name;
    EXPECT_TRUE(task.DownloadName() == c.name) << DualString(c.name).Narrow();
  }
  std::u16string longName(300, u'A');
  DualString name(longName.c_str()), key(name);
  key.NormalizePath();
  NameCase places;
  EXPECT_FALSE(FileTask::NameCaseOf(name, key, &places)) << "places past 255 do not fit a byte";
  DualString capitals(u"ABCDEFGHIJKLMNOP.bin"), lower(capitals);
  lower.NormalizePath();
  EXPECT_FALSE(FileTask::NameCaseOf(capitals, lower, &places)) << "more than 15 places";
}

}  // namespace
}  // namespace hm
