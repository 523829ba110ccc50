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
      {"nx\\..\\Haulmark.exe", false}, {"nx/Haulmark.exe::$DATA", false}, {"nx/Haulmark.exe ", false},
      {"CONIN$/Haulmark.exe", false}, {"lpt1.exe", false}, {"nx\\Haulmark.exe", true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsSafeFileArgument(c.file), c.safe) << c.file;
  EXPECT_FALSE(IsSafeFileArgument(DualString()));
}

// Both separators give the same place, deeper folders are kept whole, and a
// refused argument gives none.
TEST(PackagePaths, TargetFolderAndNames) {
  DualString dir("C:\\u\\NxGame\\");
  struct Case {
    const char* file;
    const char* folder;  // nullptr: refused
    const char* target;
  } cases[] = {
      {"nx/Haulmark.exe", "C:\\u\\NxGame\\nx\\", "C:\\u\\NxGame\\nx\\Haulmark.exe"},
      {"nx\\Haulmark.exe", "C:\\u\\NxGame\\nx\\", "C:\\u\\NxGame\\nx\\Haulmark.exe"},
      {"Haulmark.exe", "C:\\u\\NxGame\\", "C:\\u\\NxGame\\Haulmark.exe"},
      {"a/b\\c/Haulmark.exe", "C:\\u\\NxGame\\a\\b\\c\\", "C:\\u\\NxGame\\a\\b\\c\\Haulmark.exe"},
      {"../Haulmark.exe", nullptr, nullptr},
      {"C:\\Haulmark.exe", nullptr, nullptr},
      {"nx/Haulmark.exe:x", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    PackagePlace place;
    place.folder = "untouched";
    EXPECT_EQ(PlaceOfTarget(dir, c.file, &place), c.folder != nullptr) << c.file;
    EXPECT_EQ(NarrowOrNone(place.folder), c.folder ? c.folder : "untouched") << c.file;
    if (c.target) EXPECT_EQ(NarrowOrNone(place.target), c.target) << c.file;
  }
  EXPECT_EQ(NarrowOrNone(FloorFileOf("C:\\u\\nx\\Haulmark.exe")), "C:\\u\\nx\\Haulmark.exe.floor");
  EXPECT_EQ(NarrowOrNone(PartialName("C:\\a.exe", "12-3")), "C:\\a.exe.12-3.partial");
  EXPECT_EQ(NarrowOrNone(ManifestUrl("http://h/a.exe")), "http://h/a.exe.manifest");
}

}  // namespace
}  // namespace hm
