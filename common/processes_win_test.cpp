/*
 * Tests the Windows process functions against the hm_sleeper.exe built beside the test program.
 * Each test starts sleepers with StartSleeper and calls KillProcessByName. It then checks through
 * each child's handle whether the child ended, using short waits to show that a process was left
 * running. The last test expects no sleeper still running in the test program's folder, so the
 * earlier tests must leave none behind.
 */
#include "common/processes.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "common/module_path.h"
#include "common/test_temp_dir.h"
#include "common/unique_handle_win.h"

namespace hm {
namespace {

// The folder of the test program and the sleeper built beside it.
std::wstring SleeperFolder() {
  DualString self = ModulePath();
  std::wstring path(reinterpret_cast<const wchar_t*>(self.Wide()));
  // Keeps the trailing "\", so a file name can be appended directly and the folder matches the
  // form KillProcessByName compares.
  return path.substr(0, path.rfind(L'\\') + 1);
}

DualString Dual(const std::wstring& text) {
  std::u16string copy(text.begin(), text.end());
  return DualString(copy.c_str());
}

const DualString& Here() {
  // Built once, on first use, and shared by every test.
  static const DualString folder = Dual(SleeperFolder());
  return folder;
}

UniqueHandle StartSleeper(const std::wstring& folder = SleeperFolder()) {
  std::wstring path = folder + L"hm_sleeper.exe";
  std::wstring commandLine = L"\"" + path + L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  if (!CreateProcessW(path.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &info)) {
    return UniqueHandle();
  }
  UniqueProcessInfo child(info);
  // Waits up to 5 s for the new child before the test goes looking for it.
  WaitForInputIdle(child.process.get(), 5000);
  return std::move(child.process);
}

TEST(ProcessesWinTest, EnableDebugPrivilege) {
  EXPECT_TRUE(EnableDebugPrivilege());
}

TEST(ProcessesWinTest, KillsTheNamedProcessOnceAndOnlyByItsExactName) {
  UniqueHandle child = StartSleeper();
  ASSERT_TRUE(child);
  // WAIT_TIMEOUT with a zero wait means the child is still running.
  ASSERT_EQ(WaitForSingleObject(child.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));

  struct Case {
    const char16_t* name;
  } others[] = {{u"HM_SLEEPER.EXE"}, {u"hm_sleeper"}, {u"hm_sleeper.ex"}, {u""}, {u"no_such.exe"}};
  for (const Case& c : others) {
    EXPECT_EQ(KillProcessByName(DualString(c.name), Here()), KillResult::kNotFound) << DualString(c.name).Narrow();
  }
  EXPECT_EQ(WaitForSingleObject(child.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));

  EXPECT_EQ(KillProcessByName(DualString(u"hm_sleeper.exe"), Here()), KillResult::kKilled);
  ASSERT_EQ(WaitForSingleObject(child.get(), 5000), static_cast<DWORD>(WAIT_OBJECT_0));
  DWORD exitCode = 99;
  GetExitCodeProcess(child.get(), &exitCode);
  // 0 is the exit code KillProcessByName passes to TerminateProcess; 99 is preset so that an
  // unread code cannot pass.
  EXPECT_EQ(exitCode, 0u);
  // A second call finds nothing and does nothing.
  EXPECT_EQ(KillProcessByName(DualString(u"hm_sleeper.exe"), Here()), KillResult::kNotFound);
}

TEST(ProcessesWinTest, OnlyTheFirstOfSeveralIsKilled) {
  UniqueHandle first = StartSleeper();
  UniqueHandle second = StartSleeper();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(KillProcessByName(DualString(u"hm_sleeper.exe"), Here()), KillResult::kKilled);
  HANDLE both[2] = {first.get(), second.get()};
  // Either sleeper may come first in the snapshot, so the test waits for whichever ends.
  DWORD ended = WaitForMultipleObjects(2, both, FALSE, 5000);
  ASSERT_TRUE(ended == WAIT_OBJECT_0 || ended == WAIT_OBJECT_0 + 1);
  // After subtracting WAIT_OBJECT_0, ended is 0 or 1, so 1 minus it picks the handle that did not
  // end.
  HANDLE other = both[1 - (ended - WAIT_OBJECT_0)];
  // 200 ms without ending is taken to mean still running.
  EXPECT_EQ(WaitForSingleObject(other, 200), static_cast<DWORD>(WAIT_TIMEOUT));  // still running
  EXPECT_EQ(KillProcessByName(DualString(u"hm_sleeper.exe"), Here()), KillResult::kKilled);
  EXPECT_EQ(WaitForSingleObject(other, 5000), static_cast<DWORD>(WAIT_OBJECT_0));
}

// A process of the same name in another folder (another micro-client's
// game) is passed over; the folder is compared without letter case, and a
// folder that is only a prefix of the other's name does not count.
TEST(ProcessesWinTest, OnlyAProcessInTheGivenFolderIsKilled) {
  TestTempDir temp;
  std::wstring other = std::wstring(reinterpret_cast<const wchar_t*>(temp.Path().Wide())) + L"Other Home\\";
  ASSERT_TRUE(CreateDirectoryW(other.c_str(), nullptr));
  ASSERT_TRUE(CopyFileW((SleeperFolder() + L"hm_sleeper.exe").c_str(), (other + L"hm_sleeper.exe").c_str(), FALSE));
  UniqueHandle theirs = StartSleeper(other);
  ASSERT_TRUE(theirs);
  // Dropping "e\" from "...Other Home\" leaves a folder whose name is only a prefix of the real
  // one.
  const std::wstring otherPrefix = other.substr(0, other.size() - 2);  // "...Other Hom"
  // The test program's own folder has no sleeper running now. The prefix folder gets a "\" added
  // and no longer matches. The third folder is not where the sleeper runs.
  for (const std::wstring& folder : {SleeperFolder(), otherPrefix, std::wstring(L"C:\\nowhere\\")}) {
    EXPECT_EQ(KillProcessByName(DualString(u"hm_sleeper.exe"), Dual(folder)), KillResult::kNotFound);
  }
  // An empty folder is refused before any process is looked at.
  EXPECT_EQ(KillProcessByName(DualString(u"hm_sleeper.exe"), DualString()), KillResult::kNotFound);
  EXPECT_EQ(WaitForSingleObject(theirs.get(), 200), static_cast<DWORD>(WAIT_TIMEOUT));
  std::wstring upper = other;
  CharUpperBuffW(&upper[0], static_cast<DWORD>(upper.size()));
  // The upper-cased folder still matches, because both sides are upper-cased before they are
  // compared.
  EXPECT_EQ(KillProcessByName(DualString(u"hm_sleeper.exe"), Dual(upper)), KillResult::kKilled);
  EXPECT_EQ(WaitForSingleObject(theirs.get(), 5000), static_cast<DWORD>(WAIT_OBJECT_0));
}

}  // namespace
}  // namespace hm
