#include "download/local_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "common/codepage.h"
#include "common/file_open.h"
#include "download/file_task.h"
#include "download/flat_xml.h"
#include "download/testing/engine_sandbox.h"
#include "download/testing/test_servers.h"

namespace hm {
namespace {

using testing::EngineSandbox;
using testing::ReadWholeFile;
using testing::WriteWholeFile;

using testing::Contains;
using testing::Narrow;
std::string WithoutCr(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return text;
}

class LocalListTest : public ::testing::Test {
 protected:
  LocalFileEntry* Entry(int32_t i) { return static_cast<LocalFileEntry*>(box.engine.localFileList.Entries()->get(i)); }
  DualString ListPath() { return box.Home(u"data\\system\\upgrade.xml"); }
  void WriteList(const std::string& xml) {
    EnsureParentDirectory(ListPath());
    ASSERT_TRUE(WriteWholeFile(ListPath(), xml));
  }
  EngineSandbox box;
};

TEST_F(LocalListTest, NoListFileMeansEverythingIsDownloaded) {
  FileTask task;
  task.md5 = u"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
  task.filectime = 5;
  box.engine.localFileList.Get(box.home, box.engine.Host());
  EXPECT_TRUE(box.engine.localFileList.NeedsDownload(DualString(u"data\\a.bin"), 5, &task));
  EXPECT_TRUE(box.engine.localFileList.NeedsDownload(DualString(u"data\\b.bin"), 5, &task));
  EXPECT_EQ(box.engine.localFileList.Get(box.home, box.engine.Host())->count, 0);
  EXPECT_EQ(box.host.Calls(), std::vector<std::u16string>{u"status:加载本地列表"}) << "loaded once";
}

TEST_F(LocalListTest, LoadingSkipsIncompleteElements) {
  WriteList(R"(<?xml version="1.0" encoding="utf-8" ?>
<Files>
    <file file="data\a.bin" ctime="5" md5="AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA" needcompress="0" />
    <file ctime="1" needcompress="0" />
    <file file="data\nocti.bin" needcompress="0" />
    <other file="data\b.bin" ctime=" 7" needcompress="1" />
    <file file="data\noncc.bin" ctime="1" />
</Files>)");
  ASSERT_EQ(box.engine.localFileList.Get(box.home, box.engine.Host())->count, 2);
  EXPECT_TRUE(Entry(0)->file == u"data\\a.bin");
  EXPECT_EQ(Entry(0)->ctime, 5);
  EXPECT_TRUE(Entry(0)->md5 == u"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
  EXPECT_TRUE(Entry(1)->file == u"data\\b.bin") << "any element name after the first \"file\"";
  EXPECT_EQ(Entry(1)->ctime, 7);
  EXPECT_TRUE(Entry(1)->needcompress == u"1");
  EXPECT_FALSE(Entry(1)->md5.HasText());
  std::string record = box.Trace();
  for (const char16_t* line : {u"file空值", u"cti空值", u"ncc空值"}) {
    EXPECT_TRUE(Contains(record, Narrow(line))) << DualString(line).Narrow();
  }
}

TEST_F(LocalListTest, NeedsDownloadComparesMd5FirstThenCtime) {
  struct Case {
    const char* name;
    const char16_t* localMd5;  // null: the entry has no MD5
    int32_t localCtime;
    const char16_t* taskMd5;   // null: the task has no MD5
    int32_t taskCtime;
    bool download;
    const char16_t* md5After;  // the entry's MD5 afterwards (null: none)
  } cases[] = {
      {"same MD5, other ctime", u"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", 5, u"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", 6, false, u"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"},
      {"other MD5", u"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", 5, u"BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB", 5, true, u"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"},
      {"no local MD5, same ctime: takes the server's", nullptr, 5, u"CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC", 5, false, u"CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC"},
      {"no local MD5, other ctime", nullptr, 5, u"CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC", 6, true, nullptr},
      {"no task MD5, other ctime", u"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", 5, nullptr, 7, true, u"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"},
      {"no task MD5, same ctime", u"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", 5, nullptr, 5, false, nullptr},
  };
  for (const Case& c : cases) {
    box.engine.localFileList.Free();
    box.engine.localFileList.UpdateEntry(c.localCtime, 0, DualString(u"data\\x.bin"), DualString(c.localMd5));
    FileTask task;
    task.md5 = c.taskMd5;
    task.filectime = c.taskCtime;
    EXPECT_EQ(box.engine.localFileList.NeedsDownload(DualString(u"data\\x.bin"), c.taskCtime, &task), c.download) << c.name;
    EXPECT_EQ(Entry(0)->md5.HasText(), c.md5After != nullptr) << c.name;
    if (c.md5After != nullptr) {
      EXPECT_TRUE(Entry(0)->md5 == c.md5After) << c.name;
    }
  }
  // Names compare exactly.
  FileTask task;
  EXPECT_TRUE(box.engine.localFileList.NeedsDownload(DualString(u"DATA\\x.bin"), 5, &task));
}

TEST_F(LocalListTest, UpdateLocalEntryUpdatesTheFirstOrAppends) {
  EXPECT_FALSE(box.engine.localFileList.UpdateEntry(5, 0, DualString(u"data\\a.bin"), DualString(u"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA")));
  EXPECT_FALSE(box.engine.localFileList.UpdateEntry(6, 2, DualString(u"data\\b.bin"), DualString()));
  EXPECT_TRUE(box.engine.localFileList.UpdateEntry(9, 1, DualString(u"data\\a.bin"), DualString(u"DDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD")));
  ASSERT_EQ(box.engine.localFileList.Get(box.home, box.engine.Host())->count, 2);
  EXPECT_EQ(Entry(0)->ctime, 9);
  EXPECT_TRUE(Entry(0)->md5 == u"DDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD");
  EXPECT_TRUE(Entry(0)->needcompress == u"0") << "needcompress is kept";
  EXPECT_TRUE(Entry(1)->needcompress == u"2");
  EXPECT_FALSE(Entry(1)->md5.HasText());
}

TEST_F(LocalListTest, SaveWritesTheWholeListInPlace) {
  box.engine.localFileList.UpdateEntry(5, 0, DualString(u"data\\a.bin"), DualString(u"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"));
  box.engine.localFileList.UpdateEntry(-3, 1, DualString(u"data\\b.bin"), DualString());
  box.engine.localFileList.UpdateEntry(7, 2, DualString(u"data\\c.bin"), DualString(u""));
  ASSERT_TRUE(box.engine.localFileList.Save(box.home, box.engine.Host()));
  EXPECT_EQ(WithoutCr(ReadWholeFile(ListPath())),
            "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
            "<Files>\n"
            "    <file file=\"data\\a.bin\" ctime=\"5\" md5=\"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\" needcompress=\"0\" />\n"
            "    <file file=\"data\\b.bin\" ctime=\"-3\" needcompress=\"1\" />\n"
            // An empty text is no digest: digests are kept as bytes, so none is written.
            "    <file file=\"data\\c.bin\" ctime=\"7\" needcompress=\"2\" />\n"
            "</Files>\n");
  EXPECT_FALSE(FileExists(box.Home(u"data\\system\\upgrade.xml.tmp")));

  // A second save replaces the first; the list reads back as it was.
  box.engine.localFileList.UpdateEntry(8, 0, DualString(u"data\\a.bin"), DualString(u"BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB"));
  ASSERT_TRUE(box.engine.localFileList.Save(box.home, box.engine.Host()));
  box.engine.localFileList.Free();
  ASSERT_EQ(box.engine.localFileList.Get(box.home, box.engine.Host())->count, 3);
  EXPECT_EQ(Entry(0)->ctime, 8);
  EXPECT_TRUE(Entry(0)->md5 == u"BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB");
  EXPECT_FALSE(Entry(2)->md5.HasText()) << "an empty MD5 reads as none";
}

// The list as saved, names with characters XML escapes included, is read
// straight from its text, not through a parse tree of the whole list.
TEST_F(LocalListTest, SavedListsAreReadWithoutATree) {
  const char16_t* names[] = {u"data\\a&b.bin", u"data\\q\"'<>.bin", u"data\\演示.ini"};
  for (const char16_t* name : names) box.engine.localFileList.UpdateEntry(1, 0, DualString(name), DualString());
  ASSERT_TRUE(box.engine.localFileList.Save(box.home, box.engine.Host()));
  FlatXmlList list;
  ASSERT_TRUE(list.Open(ReadWholeFile(ListPath()), true, "Files"));
  EXPECT_TRUE(list.plain());
  box.engine.localFileList.Free();
  ASSERT_EQ(box.engine.localFileList.Get(box.home, box.engine.Host())->count, 3);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(Entry(i)->file == names[i]) << i;
}

// Names outside ASCII: the list is UTF-8 as it declares, so any XML reader
// takes it; lists of earlier versions in the narrow code page still read,
// among them names whose last byte there is a UTF-8 lead byte ("与" = D3 EB).
TEST_F(LocalListTest, NamesOutsideAsciiAreWrittenAsUtf8AndOldListsStillRead) {
  const char16_t* names[] = {u"data\\演示.ini", u"data\\与", u"data\\a b#c?.bin"};
  for (const char16_t* name : names) box.engine.localFileList.UpdateEntry(1, 0, DualString(name), DualString());
  ASSERT_TRUE(box.engine.localFileList.Save(box.home, box.engine.Host()));
  std::string bytes = ReadWholeFile(ListPath());
  EXPECT_NE(bytes.find("file=\"data\\\xE6\xBC\x94\xE7\xA4\xBA.ini\""), std::string::npos) << bytes;
  EXPECT_TRUE(IsValidUtf8(bytes.data(), bytes.size()));
  box.engine.localFileList.Free();
  ASSERT_EQ(box.engine.localFileList.Get(box.home, box.engine.Host())->count, 3);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(Entry(i)->file == names[i]) << i;

  box.engine.localFileList.Free();
  WriteList("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<Files>\n"
            "    <file file=\"data\\\xD1\xDD\xCA\xBE.ini\" ctime=\"1\" needcompress=\"0\" />\n"
            "    <file file=\"data\\\xD3\xEB\" ctime=\"2\" needcompress=\"0\" />\n"
            "    <file file=\"data\\c.bin\" ctime=\"3\" needcompress=\"0\" />\n</Files>\n");
  ASSERT_EQ(box.engine.localFileList.Get(box.home, box.engine.Host())->count, 3);
  EXPECT_TRUE(Entry(0)->file == u"data\\演示.ini");
  EXPECT_TRUE(Entry(1)->file == u"data\\与");
  EXPECT_EQ(Entry(2)->ctime, 3);
  // Saved again, the old list becomes UTF-8.
  ASSERT_TRUE(box.engine.localFileList.Save(box.home, box.engine.Host()));
  bytes = ReadWholeFile(ListPath());
  EXPECT_TRUE(IsValidUtf8(bytes.data(), bytes.size()));
}

// A list loaded ahead, on its own thread, is the list Get would load, and
// whatever uses the list meanwhile waits for that load: an update of a
// listed name changes its entry instead of adding a second one.
TEST_F(LocalListTest, AListLoadedAheadIsWaitedForByItsFirstUse) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<Files>\n";
  const int kListed = 3000;
  for (int i = 0; i < kListed; ++i) {
    xml += "    <file file=\"data\\f" + std::to_string(i) + ".bin\" ctime=\"5\" needcompress=\"0\" />\n";
  }
  xml += "    <file ctime=\"1\" needcompress=\"0\" />\n</Files>\n";
  WriteList(xml);
  LocalFileList& list = box.engine.localFileList;
  list.LoadAhead(box.home, box.engine.Host());
  EXPECT_TRUE(list.UpdateEntry(9, 0, DualString(u"data\\f2999.bin"), Md5Digest()));
  EXPECT_FALSE(list.UpdateEntry(9, 0, DualString(u"data\\new.bin"), Md5Digest()));
  ASSERT_EQ(list.Get(box.home, box.engine.Host())->count, kListed + 1);
  EXPECT_TRUE(Entry(kListed - 1)->file == u"data\\f2999.bin");
  EXPECT_EQ(Entry(kListed - 1)->ctime, 9);
  EXPECT_TRUE(Entry(kListed)->file == u"data\\new.bin");
  EXPECT_TRUE(Contains(box.Trace(), Narrow(u"file空值"))) << "the loading thread's trace line";
  list.LoadAhead(box.home, box.engine.Host());  // loaded: nothing to do
  EXPECT_EQ(list.Get(box.home, box.engine.Host())->count, kListed + 1);
  // Freed while a load ahead runs: the load ends first, nothing is left.
  list.Free();
  list.LoadAhead(box.home, box.engine.Host());
  list.Free();
  EXPECT_FALSE(list.Loaded());
}

TEST_F(LocalListTest, AFailedSaveLeavesTheOldListWhole) {
  box.engine.localFileList.UpdateEntry(5, 0, DualString(u"data\\a.bin"), DualString(u"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"));
  ASSERT_TRUE(box.engine.localFileList.Save(box.home, box.engine.Host()));
  std::string saved = ReadWholeFile(ListPath());
  // The temporary file cannot be created: a directory is in its place, and
  // every name it could be moved aside to is taken.
  CreatePathDirectories(box.Home(u"data\\system\\upgrade.xml.tmp\\x"));
  for (int n = 1; n < 100; ++n) {
    DualString taken(box.Home(u"data\\system\\upgrade.xml.tmp.blocked"));
    if (n > 1) taken += DualString(n);
    ASSERT_TRUE(WriteWholeFile(taken, "taken"));
  }
  box.engine.localFileList.UpdateEntry(6, 0, DualString(u"data\\b.bin"), DualString(u"BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB"));
  EXPECT_FALSE(box.engine.localFileList.Save(box.home, box.engine.Host()));
  EXPECT_EQ(ReadWholeFile(ListPath()), saved);

  // With room to move it aside, the next save succeeds and keeps the folder.
  ASSERT_TRUE(RemoveFile(box.Home(u"data\\system\\upgrade.xml.tmp.blocked50")));
  EXPECT_TRUE(box.engine.localFileList.Save(box.home, box.engine.Host()));
  EXPECT_NE(ReadWholeFile(ListPath()).find("data\\b.bin"), std::string::npos);
  EXPECT_TRUE(DirectoryExists(box.Home(u"data\\system\\upgrade.xml.tmp.blocked50\\x")));
}

}  // namespace
}  // namespace hm
