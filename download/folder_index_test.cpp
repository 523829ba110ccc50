#include "download/folder_index.h"

#include <gtest/gtest.h>

#include <string>

#include "common/file_helpers.h"
#include "common/file_open.h"
#include "common/test_temp_dir.h"
#include "download/file_ops.h"

namespace hm {
namespace {

// Whatever the folder holds, an answer is FileExists's own or none: checked
// for files, folders, letter case, names outside ASCII and absent names.
TEST(FolderIndex, AnswersAsFileExistsDoesOrNotAtAll) {
  TestTempDir dir;
  DualString folder = dir.Join(u"Game Data");
  for (const char16_t* file : {u"plain.bin", u"Mixed.Case.bin", u"\u6f14\u793a.ini", u"a b.tmp"}) {
    DualString path = dir.Join(u"Game Data\\");
    path += file;
    EnsureParentDirectory(path);
    ASSERT_TRUE(static_cast<bool>(OpenFile(path, "wb"))) << DualString(file).Narrow();
  }
  CreatePathDirectories(dir.Join(u"Game Data\\sub\\inner"));
  FolderIndex index(folder);
  int answered = 0;
  for (const char16_t* name : {u"plain.bin", u"PLAIN.BIN", u"mixed.case.bin", u"Mixed.Case.bin", u"\u6f14\u793a.ini",
                               u"a b.tmp", u"sub", u"absent.bin", u"plain.bin.zip"}) {
    DualString path = dir.Join(u"Game Data\\");
    path += name;
    FolderIndex::Answer answer = index.Has(name);
    if (answer == FolderIndex::kAsk) continue;
    ++answered;
    EXPECT_EQ(answer == FolderIndex::kPresent, FileExists(path)) << DualString(name).Narrow();
  }
  EXPECT_GE(answered, 6) << "plain names are answered from the listing";

  // A folder that does not exist holds no file.
  FolderIndex missing(dir.Join(u"No Such Folder"));
  EXPECT_EQ(missing.Has(u"plain.bin"), FolderIndex::kMissing);
}

}  // namespace
}  // namespace hm
