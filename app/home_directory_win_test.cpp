// The home directory's scan on Wine's real drives.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/config_test_support.h"
#include "app/home_directory.h"

namespace hm {
namespace {

TEST(WindowsDrives, ListFreeSpaceAndWriteTest) {
  DriveScan& drives = SystemDrives();
  std::vector<DualString> roots = drives.Roots();
  ASSERT_FALSE(roots.empty());
  bool sawC = false;
  std::u16string letters;
  for (DualString root : roots) {
    std::u16string text = Text(root);
    ASSERT_EQ(text.size(), 3u) << root.Narrow();
    EXPECT_EQ(text.substr(1), u":\\");
    letters += text[0];
    sawC = sawC || text == u"C:\\";
  }
  EXPECT_TRUE(sawC);
  EXPECT_GT(drives.FreeBytes(DualString(u"C:\\")), 0u);

  DualString probe(u"C:\\");
  probe += kDriveTestFileName;
  EXPECT_TRUE(drives.WriteTest(probe));
  EXPECT_FALSE(FileExists(probe)) << "the test file is deleted";

  // Counts down from Q toward D until a letter is not among the roots; if every letter from Q down
  // to D is taken, the ASSERT stops the test.
  char16_t missing = u'Q';
  while (letters.find(missing) != std::u16string::npos && missing > u'D') --missing;
  ASSERT_EQ(letters.find(missing), std::u16string::npos);
  std::u16string absent = std::u16string(1, missing) + u":\\";
  EXPECT_EQ(drives.FreeBytes(DualString(absent.c_str())), 0u);
  EXPECT_FALSE(drives.WriteTest(DualString((absent + u"x.txt").c_str())));
}

class RealDrivesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test runs that happen at the same time out of each other's
    // directories.
    app = u"hm_home_test_" + std::u16string(DualString(static_cast<int32_t>(GetCurrentProcessId())).Wide()) +
          u"\\";
    std::string config = "apppath=" + std::string(DualString(app.c_str()).Narrow()) + "\r\n";
    box.WriteProgramConfig(config);
    roots = SystemDrives().Roots();
  }
  void TearDown() override {
    // The home directory may land on any drive, so the app directory is removed under every root.
    for (const DualString& root : roots) RemoveTree(box.Join(root, app.c_str()));
  }
  static void RemoveTree(DualString path) {
    std::error_code ignored;
    // The error_code overload keeps a directory that was never created from throwing here.
    std::filesystem::remove_all(std::filesystem::path(path.Wide()), ignored);
  }
  ConfigSandbox box;  // the profile points into a temporary directory
  std::u16string app;
  std::vector<DualString> roots;
};

// A directory made beforehand on the last root must be taken as it is, so this is not a first run.
TEST_F(RealDrivesTest, ExistingDirectoryOnADrive) {
  DualString existing = box.Join(roots.back(), app.c_str());
  ASSERT_TRUE(CreatePathDirectories(existing));
  EXPECT_EQ(Text(HomeDirectory()), Text(existing));
  EXPECT_FALSE(firstRun);
  EXPECT_EQ(Text(currentServer.diskFallback), u"1");
}

TEST_F(RealDrivesTest, MostFreeSpaceAmongWritableDrives) {
  DualString home = HomeDirectory();
  EXPECT_TRUE(firstRun);
  EXPECT_TRUE(DirectoryExists(home)) << home.Narrow();
  EXPECT_EQ(Text(currentServer.diskFallback), u"1");
  const DualString* chosen = nullptr;
  for (const DualString& root : roots) {
    if (Text(home) == Text(box.Join(root, app.c_str()))) chosen = &root;
    EXPECT_FALSE(FileExists(box.Join(root, kDriveTestFileName)));
  }
  ASSERT_NE(chosen, nullptr) << home.Narrow();
  // Free space moves while other programs write, so only a clearly larger
  // writable drive would show a wrong choice.
  uint64_t chosenFree = SystemDrives().FreeBytes(*chosen);
  // Drives that fail the write test are skipped; any writable one may exceed the chosen drive by
  // at most 1 GiB (1 << 30 bytes).
  for (const DualString& root : roots) {
    if (!SystemDrives().WriteTest(box.Join(root, kDriveTestFileName))) continue;
    EXPECT_LE(SystemDrives().FreeBytes(root), chosenFree + (uint64_t{1} << 30))
        << DualString(root).Narrow();
  }
}

}  // namespace
}  // namespace hm
