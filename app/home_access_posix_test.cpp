// The native side of the home's access rule: the owner and the mode bits.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/config_test_support.h"
#include "app/home_access.h"

namespace hm {
namespace {

// Returns only the permission bits, or 0 when stat fails, so a missing path matches none of the
// expected modes here.
mode_t ModeOf(const DualString& path) {
  struct stat info;
  if (stat(NativePath(path).c_str(), &info) != 0) return 0;
  return info.st_mode & 0777;
}

TEST(PosixHomeAccess, CreatesPrivateAndMakesPrivate) {
  TestTempDir temp;
  HomeAccess& access = SystemHomeAccess();
  DualString made = temp.Join(u"made\\");
  ASSERT_TRUE(access.CreatePrivate(made));
  // Exactly 0700: the mode is set whole after mkdir, whatever the umask.
  EXPECT_EQ(ModeOf(made), 0700u);
  // A second create fails because mkdir refuses a path that exists.
  EXPECT_FALSE(access.CreatePrivate(made)) << "it exists";

  struct Case {
    const char* name;
    mode_t mode;
    bool otherOwner;
    HomePrivacy verdict;
    mode_t after;
  } cases[] = {
      {"ours, closed", 0755, false, HomePrivacy::kPrivate, 0755},
      {"ours, open to the group", 0775, false, HomePrivacy::kMadePrivate, 0700},
      {"ours, open to all", 0777, false, HomePrivacy::kMadePrivate, 0700},
      {"another's, closed", 0755, true, HomePrivacy::kOwnedByAnother, 0755},
      {"another's, open to all", 0777, true, HomePrivacy::kOwnedByAnother, 0777},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own directory, named after the case.
    DualString path = temp.Join(DualString(c.name).Wide());
    ASSERT_TRUE(CreatePathDirectories(path));
    ASSERT_EQ(chmod(NativePath(path).c_str(), c.mode), 0);
    if (c.otherOwner) {
      // Only root can give a folder away.
      if (geteuid() != 0) continue;
      ASSERT_EQ(chown(NativePath(path).c_str(), 65534, 65534), 0);
    }
    // A directory this account owns that is closed to group and others is left alone. An owned
    // directory open to them is cut to its owner bits, so 0775 and 0777 both end at 0700. Another
    // account's directory is never changed.
    EXPECT_EQ(access.MakePrivate(path), c.verdict);
    EXPECT_EQ(ModeOf(path), c.after);
  }
  // A path stat cannot read is reported as not changeable.
  EXPECT_EQ(access.MakePrivate(temp.Join(u"missing")), HomePrivacy::kNotChangeable);
}

}  // namespace
}  // namespace hm
