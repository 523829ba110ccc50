/*
 * Checks the POSIX stubs: a preset found flag is cleared, and shortcuts fail even with the "-1"
 * switch.
 */
#include "common/system_info.h"

#include <gtest/gtest.h>

namespace hm {
namespace {

TEST(SystemInfoPosixTest, NoVersionResourceAndNoShortcuts) {
  bool found = true;
  EXPECT_EQ(ProgramVersion(&found), kNoProgramVersion);
  EXPECT_FALSE(found);
  EXPECT_FALSE(CreateDesktopShortcut(DualString(u"x"), DualString(u"/bin/true"), DualString(u"-1")));
}

}  // namespace
}  // namespace hm
