// The native drive list: roots that tests set, real free space unless given.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/config_test_support.h"
#include "app/home_directory.h"

namespace hm {
namespace {

TEST(NativeDrives, RootsFreeSpaceAndWriteTest) {
  ConfigSandbox box;
  DualString real = box.temp.Join(u"real\\");
  DualString given = box.temp.Join(u"given\\");
  DualString missing = box.temp.Join(u"missing\\");
  CreatePathDirectories(real);
  CreatePathDirectories(given);
  SetNativeDriveRoots({{given, 100}, {real, -1}, {missing, -1}});
  DriveScan& drives = SystemDrives();
  std::vector<std::u16string> roots;
  for (const DualString& root : drives.Roots()) roots.push_back(Text(root));
  EXPECT_EQ(roots, (std::vector<std::u16string>{Text(given), Text(real), Text(missing)}));
  EXPECT_EQ(drives.FreeBytes(given), 100u);
  EXPECT_GT(drives.FreeBytes(real), 100u);
  EXPECT_EQ(drives.FreeBytes(missing), 0u);
  EXPECT_TRUE(drives.WriteTest(box.Join(real, kDriveTestFileName)));
  EXPECT_FALSE(FileExists(box.Join(real, kDriveTestFileName)));
  EXPECT_FALSE(drives.WriteTest(box.Join(missing, kDriveTestFileName)));

  // The home directory scans them when no test scan is in place.
  box.WriteProgramConfig("apppath=Game\\\r\n");
  EXPECT_EQ(Text(HomeDirectory()), Text(box.Join(real, u"Game\\")));
  EXPECT_TRUE(firstRun);
  EXPECT_TRUE(DirectoryExists(box.Join(real, u"Game\\")));
  SetNativeDriveRoots({});
}

}  // namespace
}  // namespace hm
