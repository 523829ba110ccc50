/*
 * Tests which file arguments stay inside the install directory and the folder and target each one
 * gives. It also tests the names derived from a target and the drive-root and folder-chain checks
 * on full paths.
 */
#include "plugin/core/package_paths.h"

#include <gtest/gtest.h>

#include "common/test_text.h"

namespace hm {
namespace {

// The rows cover parent references, drives, shares and absolute paths, empty parts, device names
// in any part, streams, trailing dots and spaces, wildcards, and ".partial" in either case.
// "console.exe" and "partial" show that near misses stay allowed.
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
  // Ends in "\\", as PlaceOfTarget expects of installDir.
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
    // Sets a value the call must leave in place when it refuses the argument.
    place.folder = "untouched";
    EXPECT_EQ(PlaceOfTarget(dir, c.file, &place), c.folder != nullptr) << c.file;
    // For a refused argument the folder must still read "untouched".
    EXPECT_EQ(NarrowOrNone(place.folder), c.folder ? c.folder : "untouched") << c.file;
    if (c.target) EXPECT_EQ(NarrowOrNone(place.target), c.target) << c.file;
  }
  EXPECT_EQ(NarrowOrNone(FloorFileOf("C:\\u\\nx\\Haulmark.exe")), "C:\\u\\nx\\Haulmark.exe.floor");
  EXPECT_EQ(NarrowOrNone(PartialName("C:\\a.exe", "12-3")), "C:\\a.exe.12-3.partial");
  EXPECT_EQ(NarrowOrNone(ManifestUrl("http://h/a.exe")), "http://h/a.exe.manifest");
}

TEST(PackagePaths, DriveRootFoldersAndTheFoldersDownToAProgram) {
  struct Case {
    const char16_t* folder;
    bool driveRoot;
  } cases[] = {
      {u"C:\\NxGame\\", true},          {u"C:\\\\NxGame\\", true},  // a home path of "\\"
      {u"d:/NxGame", true},               {u"C:\\Users\\p\\NxGame\\", false},
      {u"C:\\", false},                   {u"\\\\server\\share\\NxGame\\", false},
      {u"NxGame\\", false},               {u"C:\\..\\", false},
      {u"", false},
  };
  // Repeated separators and '/' are accepted. The bare root, a deeper folder, a share, a relative
  // path, ".." and an empty text are refused.
  for (const Case& c : cases) EXPECT_EQ(IsDriveRootFolder(c.folder), c.driveRoot) << DualString(c.folder).Narrow();

  // The target mixes '\\' and '/', and each separator after the install directory adds one folder,
  // giving three in all.
  std::vector<DualString> folders = FoldersDownTo(u"C:\\h\\NxGame\\", u"C:\\h\\NxGame\\nx\\a/Haulmark.exe");
  ASSERT_EQ(folders.size(), 3u);
  EXPECT_EQ(folders[0], DualString(u"C:\\h\\NxGame\\"));
  EXPECT_EQ(folders[1], DualString(u"C:\\h\\NxGame\\nx\\"));
  EXPECT_EQ(folders[2], DualString(u"C:\\h\\NxGame\\nx\\a\\"));
  // A target outside the install directory gives no folders.
  EXPECT_TRUE(FoldersDownTo(u"C:\\h\\NxGame\\", u"C:\\other\\Haulmark.exe").empty());
}

}  // namespace
}  // namespace hm
