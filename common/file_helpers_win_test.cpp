#include "common/file_helpers.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "common/file_open.h"
#include "common/test_temp_dir.h"

namespace hm {
namespace {

TEST(FileHelpersWinTest, SystemDirectories) {
  struct Case {
    const char* path;
    bool directory;
    bool file;
  } cases[] = {
      {"c:\\windows\\", true, false},
      {"c:\\windows", true, false},
      {"C:/Windows/", true, false},
      {"c:\\windows\\system32\\", true, false},
      {"c:\\windows\\system32\\kernel32.dll", false, true},
      {"c:\\windows\\win.ini", false, true},
      {"c:\\no such directory\\", false, false},
      {"q:\\", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DirectoryExists(c.path), c.directory) << c.path;
    EXPECT_EQ(FileExists(c.path), c.file) << c.path;
  }
}

// A directory counts as an existing file exactly when it carries more than
// the directory attribute. Wine keeps none of these bits on directories, so
// under Wine every case is a plain directory; on Windows they stick.
TEST(FileHelpersWinTest, FileExistsOfDirectoriesFollowsTheirAttributes) {
  TestTempDir temp;
  DualString dir = temp.Join(u"attr");
  ASSERT_TRUE(CreatePathDirectories(dir));
  const wchar_t* path = reinterpret_cast<const wchar_t*>(dir.Wide());
  for (DWORD attributes : {DWORD{FILE_ATTRIBUTE_NORMAL}, DWORD{FILE_ATTRIBUTE_READONLY},
                           DWORD{FILE_ATTRIBUTE_HIDDEN}, DWORD{FILE_ATTRIBUTE_ARCHIVE}}) {
    ASSERT_TRUE(SetFileAttributesW(path, attributes));
    DWORD now = GetFileAttributesW(path);
    ASSERT_NE(now & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_EQ(FileExists(dir), now != FILE_ATTRIBUTE_DIRECTORY) << "attributes " << std::hex << now;
    EXPECT_TRUE(DirectoryExists(dir));
  }
  SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);

  // Files exist whatever their attributes.
  DualString file = temp.Join(u"attr\\read-only.txt");
  ASSERT_TRUE(OpenFile(file, "wb"));
  const wchar_t* filePath = reinterpret_cast<const wchar_t*>(file.Wide());
  ASSERT_TRUE(SetFileAttributesW(filePath, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  EXPECT_TRUE(FileExists(file));
  SetFileAttributesW(filePath, FILE_ATTRIBUTE_NORMAL);
}

}  // namespace
}  // namespace hm
