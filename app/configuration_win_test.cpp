// The configuration with the system's own directories under Wine: the test
// program's directory has no "config.ini", so the partner file under the real
// user profile is written from the linked-in resource and read.
#include <gtest/gtest.h>

#include "app/config_test_support.h"
#include "app/configuration.h"

namespace hm {
namespace {

TEST(ConfigurationOnWindows, PartnerFileInTheRealProfile) {
  startupValues.platformType = 0;
  DualString profile = UserProfileDirectory();
  ASSERT_TRUE(DirectoryExists(profile)) << profile.Narrow();
  DualString local = ProgramDirectory();
  local += u"config.ini";
  ASSERT_FALSE(FileExists(local)) << "a config.ini beside the test program changes this test";

  EXPECT_EQ(Text(ReadServerInfo(u"launchname")), u"vlm.exe");
  EXPECT_EQ(startupValues.platformType.load(), 1);
  DualString partner = profile;
  partner += u"nxgame\\zr_web\\config_wan.ini";
  EXPECT_TRUE(FileExists(partner)) << partner.Narrow();
  startupValues.platformType = 0;
}

}  // namespace
}  // namespace hm
