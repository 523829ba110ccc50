/*
 * Checks the directory rules on fixed inputs, then the live answers on the running system, the
 * environment variable round trip and the test overrides.
 */
#include "app/directories.h"

#include <gtest/gtest.h>

#include <string>

#include "app/config_test_support.h"

namespace hm {
namespace {

TEST(Directories, ProgramDirectoryOfModulePaths) {
  struct Case {
    const char16_t* module;
    const char16_t* expected;
  } cases[] = {
      {u"D:\\Game\\Haulmark.exe", u"D:\\Game\\"},
      {u"C:\\Program Files\\X Y\\Sub\\A.EXE", u"C:\\Program Files\\X Y\\Sub\\"},
      {u"C:\\中文\\Haulmark.exe", u"C:\\中文\\"},
      {u"Haulmark.exe", u""},
      {u"\\\\server\\share\\a.exe", u"\\\\server\\share\\"},
  };
  // Each module path should lose its file name and keep the trailing backslash; a UNC path keeps
  // its server and share.
  for (const Case& c : cases) {
    DualString module(c.module);
    EXPECT_EQ(Text(ProgramDirectoryOf(module)), c.expected) << module.Narrow();
  }
}

TEST(Directories, UserProfileByVersion) {
  struct Case {
    int32_t major, minor;
    const char16_t* expected;
  } cases[] = {
      {5, 1, u"C:\\Documents and Settings\\玩家\\"},
      {5, 2, u"C:\\Documents and Settings\\玩家\\"},
      {5, 0, u"C:\\Users\\玩家\\"},
      {6, 0, u"C:\\Users\\玩家\\"},
      {6, 1, u"C:\\Users\\玩家\\"},
      {10, 0, u"C:\\Users\\玩家\\"},
  };
  // Only 5.1 and 5.2 select Documents and Settings; the 5.0 case shows the choice does not rest on
  // major == 5 alone.
  for (const Case& c : cases) {
    EXPECT_EQ(Text(UserProfileDirectoryFor(DualString(u"C"), c.major, c.minor, DualString(u"玩家"))),
              c.expected)
        << c.major << "." << c.minor;
  }
}

TEST(Directories, SystemValues) {
  DualString program = ProgramDirectory();
  ASSERT_GT(program.length, 1);
  EXPECT_EQ(program.Wide()[program.length - 1], u'\\');
  EXPECT_TRUE(DirectoryExists(program)) << program.Narrow();
  // The directory as the system names it: the executable's path starts with
  // it, letter case and all.
  std::u16string executable = Text(detail::ExecutablePath());
  EXPECT_EQ(executable.substr(0, program.length), Text(program));

  DualString drive = SystemDrive();
  ASSERT_EQ(drive.length, 1);
  DualString profile = UserProfileDirectory();
  EXPECT_EQ(profile.Wide()[profile.length - 1], u'\\');

  // An unset name must read as no text. Setting a value with no text afterwards removes the
  // variable, so the last read finds nothing.
  EXPECT_FALSE(EnvironmentVariable(u"HM_DIRECTORIES_TEST_UNSET").HasText());
  ASSERT_TRUE(SetEnvironmentVariableText(u"HM_DIRECTORIES_TEST", DualString(u"\\Users\\x")));
  EXPECT_EQ(Text(EnvironmentVariable(u"HM_DIRECTORIES_TEST")), u"\\Users\\x");
  ASSERT_TRUE(SetEnvironmentVariableText(u"HM_DIRECTORIES_TEST", DualString()));
  EXPECT_FALSE(EnvironmentVariable(u"HM_DIRECTORIES_TEST").HasText());
}

TEST(Directories, OverridesForTests) {
  DualString program = ProgramDirectory();
  // Overrides come back as given, with no check that the directories exist.
  OverrideDirectoriesForTest(DualString(u"p\\"), DualString(u"u\\"));
  EXPECT_EQ(Text(ProgramDirectory()), u"p\\");
  EXPECT_EQ(Text(UserProfileDirectory()), u"u\\");
  // Overrides with no text bring back the system's answers; only the program directory is compared
  // with the value read before.
  OverrideDirectoriesForTest(DualString(), DualString());
  EXPECT_EQ(Text(ProgramDirectory()), Text(program));
}

}  // namespace
}  // namespace hm
