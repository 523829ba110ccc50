#include "common/processes.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "common/module_path.h"
#include "common/test_temp_dir.h"

extern char** environ;

namespace hm {
namespace {

// The sleeper is copied under a name of this run's own, so that runs of
// other build trees on the same machine are never hit.
class ProcessesPosixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DualString self = ModulePath();
    std::string built = self.Narrow();
    built = built.substr(0, built.rfind('/') + 1) + "hm_sleeper";
    name = "hm_sleeper_" + std::to_string(getpid());
    path = (temp.root() / name).string();
    std::filesystem::copy_file(built, path);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }
  pid_t StartSleeper() { return StartAt(path); }
  pid_t StartAt(std::string at);
  // The folder the sleeper runs from.
  DualString Folder() const { return DualString(temp.root().string().c_str()); }

  TestTempDir temp;
  std::string name;
  std::string path;
};

pid_t ProcessesPosixTest::StartAt(std::string at) {
  char* argv[] = {&at[0], nullptr};
  pid_t child = -1;
  if (posix_spawn(&child, at.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
  // Wait until the child runs the sleeper itself, not the copy of the test program.
  std::string link = "/proc/" + std::to_string(child) + "/exe";
  for (int i = 0; i < 400; ++i) {
    char target[4096];
    ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n > 0 && std::string(target, static_cast<size_t>(n)) == at) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return child;
}

// The exit signal of a child, or -1 when it did not end within 5 s.
int WaitForSignal(pid_t child) {
  for (int i = 0; i < 500; ++i) {
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

TEST_F(ProcessesPosixTest, KillsTheNamedProcessOnceAndOnlyByItsExactName) {
  pid_t child = StartSleeper();
  ASSERT_GT(child, 0);
  std::string upper = name;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const std::string& other : {upper, name.substr(0, name.size() - 1), name + ".exe", std::string()}) {
    EXPECT_EQ(KillProcessByName(DualString(other.c_str()), Folder()), KillResult::kNotFound) << other;
  }
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, WNOHANG), 0);  // still running

  EXPECT_EQ(KillProcessByName(DualString(name.c_str()), Folder()), KillResult::kKilled);
  EXPECT_EQ(WaitForSignal(child), SIGKILL);
  EXPECT_EQ(KillProcessByName(DualString(name.c_str()), Folder()), KillResult::kNotFound);
}

TEST_F(ProcessesPosixTest, OnlyTheFirstOfSeveralIsKilled) {
  pid_t first = StartSleeper();
  pid_t second = StartSleeper();
  ASSERT_GT(first, 0);
  ASSERT_GT(second, 0);
  EXPECT_EQ(KillProcessByName(DualString(name.c_str()), Folder()), KillResult::kKilled);
  // Ascending ids: the lower one goes first.
  pid_t lower = first < second ? first : second, higher = first < second ? second : first;
  EXPECT_EQ(WaitForSignal(lower), SIGKILL);
  int status = 0;
  EXPECT_EQ(waitpid(higher, &status, WNOHANG), 0);
  EXPECT_EQ(KillProcessByName(DualString(name.c_str()), Folder()), KillResult::kKilled);
  EXPECT_EQ(WaitForSignal(higher), SIGKILL);
}

// A process of the same name in another folder (another micro-client's
// game) is passed over, also when the given folder's name is a prefix of
// its folder's.
TEST_F(ProcessesPosixTest, OnlyAProcessInTheGivenFolderIsKilled) {
  std::filesystem::path other = temp.root() / "Other Home";
  std::filesystem::create_directory(other);
  std::string theirsPath = (other / name).string();
  std::filesystem::copy_file(path, theirsPath);
  std::filesystem::permissions(theirsPath, std::filesystem::perms::owner_all);
  pid_t theirs = StartAt(theirsPath);
  ASSERT_GT(theirs, 0);
  const std::string prefix = (temp.root() / "Other Hom").string();
  for (const std::string& folder : {(temp.root() / "elsewhere").string(), prefix, std::string()}) {
    EXPECT_EQ(KillProcessByName(DualString(name.c_str()), DualString(folder.c_str())), KillResult::kNotFound)
        << folder;
  }
  int status = 0;
  EXPECT_EQ(waitpid(theirs, &status, WNOHANG), 0);  // still running
  EXPECT_EQ(KillProcessByName(DualString(name.c_str()), DualString(other.string().c_str())), KillResult::kKilled);
  EXPECT_EQ(WaitForSignal(theirs), SIGKILL);
}

}  // namespace
}  // namespace hm
