#include "plugin/core/package_paths.h"

#include <gtest/gtest.h>

#include "common/test_text.h"

namespace hm {
namespace {

TEST(PackagePaths, FileArgumentsInsideTheInstallDirectory) {
  struct Case {
    const char* file;
    bool safe;
  } cases[] = {
      {"Haulmark.exe", true},   {"nx/Haulmark.exe", true}, {"a\\b.exe", true},
      {"../x.exe", false},      {"nx/../../x.exe", false}, {"..\\x.exe", false},
      {"c:\\x.exe", false},     {"c:x.exe", false},        {"/x.exe", false},
      {"\\\\server\\x", false}, {"nx//x.exe", false},      {"", false},
      {"nul", false},           {"NUL.txt", false},        {"a/com1.exe", false},
      {"a/con", false},         {"x.exe:stream", false},   {"x.exe.", false},
      {"x?.exe", false},        {"nx/./x.exe", false},     {"console.exe", true},
      {"nx/Haulmark.exe.partial", false}, {"nx/Haulmark.exe.1-2.PARTIAL", false}, {"partial", true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsSafeFileArgument(c.file), c.safe) << c.file;
  EXPECT_FALSE(IsSafeFileArgument(DualString()));
}

TEST(PackagePaths, TargetFolderAndNames) {
  DualString dir("C:\\u\\NxGame\\");
  EXPECT_EQ(NarrowOrNone(PackageTarget(dir, "nx/Haulmark.exe")), "C:\\u\\NxGame\\nx/Haulmark.exe");
  EXPECT_EQ(NarrowOrNone(PackageFolder(dir, "nx/Haulmark.exe")), "C:\\u\\NxGame\\nx\\");
  EXPECT_EQ(NarrowOrNone(PackageFolder(dir, "Haulmark.exe")), "C:\\u\\NxGame\\");
  EXPECT_EQ(NarrowOrNone(PartialName("C:\\a.exe", "12-3")), "C:\\a.exe.12-3.partial");
  EXPECT_EQ(NarrowOrNone(ManifestUrl("http://h/a.exe")), "http://h/a.exe.manifest");
}

}  // namespace
}  // namespace hm
