/*
 * Runs the Windows system-information functions for real. The expected values assume a Wine
 * environment and this test program's own version resource. Small helpers find the desktop, take a
 * path's directory and test whether a file exists. DesktopShortcutTest records every link path it
 * will use and deletes any leftover before each case. It deletes all of them again in TearDown, so
 * a refusal can be checked by the absence of a file.
 */
#include "common/system_info.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/module_path.h"
#include "common/unique_handle_win.h"

namespace hm {
namespace {

std::u16string U(DualString text) {
  return std::u16string(text.Wide(), text.length);
}

std::u16string Directory(const std::u16string& path) {
  // The result keeps the trailing backslash. With no backslash, rfind gives npos, npos + 1 wraps
  // to 0 and the result is empty.
  return path.substr(0, path.rfind(u'\\') + 1);
}

std::u16string Desktop() {
  wchar_t desktop[MAX_PATH] = {0};
  SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, desktop);
  // The desktop folder is asked for the same way CreateDesktopShortcut asks, so both name the same
  // file.
  return reinterpret_cast<const char16_t*>(desktop);
}

const wchar_t* W(const std::u16string& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}

bool Exists(const std::u16string& path) {
  return GetFileAttributesW(W(path)) != INVALID_FILE_ATTRIBUTES;
}

// Wine reports Windows 7 (6.1, workstation).
TEST(SystemInfoWinTest, OperatingSystemNameUnderWine) {
  EXPECT_EQ(U(OperatingSystemName()), u"Microsoft Windows 7");
}

// Wine's NetBIOS adapter has the address 02-FC-00-00-00-01.
TEST(SystemInfoWinTest, MachineCodeStartsWithTheNetbiosAddress) {
  std::u16string code = U(MachineCode());
  EXPECT_EQ(code.substr(0, 12), u"02FC00000001");
  EXPECT_EQ(code.size(), 38u);
}

TEST(SystemInfoWinTest, ProgramVersionReadsTheProductVersion) {
  bool found = false;
  EXPECT_EQ(ProgramVersion(&found), 2015);  // product 2.0.1.5; the file version 9.8.7.6 is not used
  EXPECT_TRUE(found);

  std::u16string sleeper = Directory(U(ModulePath())) + u"hm_sleeper.exe";
  struct Case {
    std::u16string path;
  } withoutResource[] = {{sleeper}, {Directory(U(ModulePath())) + u"missing.exe"}, {u""}};
  // The cases without a version are a helper program built with no resource, a file that does not
  // exist and an empty path. found is set true before each call to show that the call clears it.
  for (const Case& c : withoutResource) {
    found = true;
    EXPECT_EQ(ProgramVersionOf(DualString(c.path.c_str()), &found), kNoProgramVersion)
        << DualString(c.path.c_str()).Narrow();
    EXPECT_FALSE(found);
  }
}

// The resource script is UTF-8 and compiled with code page 65001: its Chinese
// strings must arrive intact.
TEST(SystemInfoWinTest, VersionResourceStringsAreNotGarbled) {
  std::u16string self = U(ModulePath());
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(W(self), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<unsigned char> data(size);
  ASSERT_TRUE(GetFileVersionInfoW(W(self), 0, size, data.data()));
  wchar_t* text = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(data.data(), L"\\StringFileInfo\\080404b0\\FileDescription",
                             reinterpret_cast<void**>(&text), &length));
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(text)), u"公共部分测试程序");
}

class DesktopShortcutTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Deletes every path that LinkPath handed out, including those from cases that failed partway.
    for (const std::u16string& link : made) DeleteFileW(W(link));
  }
  std::u16string LinkPath(const std::u16string& name) {
    std::u16string path = Desktop() + u"\\" + name + u".lnk";
    made.push_back(path);
    // Removes a leftover from an earlier run so that Exists afterwards reflects only the call
    // under test.
    DeleteFileW(W(path));
    return path;
  }
  std::vector<std::u16string> made;
};

// The first four cases are refused on the switch ("1", "0", empty, null). The rest are refused on
// the name: a parent step, a slash, a drive colon and an empty name.
TEST_F(DesktopShortcutTest, RefusedShortcutsLeaveNothing) {
  struct Case {
    const char16_t* name;
    const char16_t* noShortcut;
  } cases[] = {
      {u"hm test refused", u"1"},   {u"hm test refused", u"0"},
      {u"hm test refused", u""},    {u"hm test refused", nullptr},
      {u"..\\hm test refused", u"-1"}, {u"sub/hm test refused", u"-1"},
      {u"c:hm test refused", u"-1"},   {u"", u"-1"},
  };
  for (const Case& c : cases) {
    std::u16string link = LinkPath(c.name);
    EXPECT_FALSE(CreateDesktopShortcut(DualString(c.name), DualString(u"C:\\game\\Haulmark.exe"),
                                       DualString(c.noShortcut)))
        << DualString(c.name).Narrow();
    EXPECT_FALSE(Exists(link)) << DualString(c.name).Narrow();
  }
  // A name starting with "..\" must not have escaped into the desktop's parent folder either.
  EXPECT_FALSE(Exists(Desktop() + u"\\..\\hm test refused.lnk"));
}

TEST_F(DesktopShortcutTest, LinkPointsAtTheTargetWithItsDirectoryAndIcon) {
  struct Case {
    const char16_t* name;
    const char16_t* target;
    const char16_t* directory;
  } cases[] = {
      {u"hm test shortcut", u"C:\\Program Files\\Velmora\\Haulmark.exe", u"C:\\Program Files\\Velmora\\"},
      {u"云游戏 测试", u"C:\\游戏\\Haulmark.exe", u"C:\\游戏\\"},
  };
  // The second case uses non-ASCII names and paths, which must pass through as UTF-16 unchanged.
  for (const Case& c : cases) {
    std::u16string link = LinkPath(c.name);
    ASSERT_TRUE(CreateDesktopShortcut(DualString(c.name), DualString(c.target), DualString(u"-1")))
        << DualString(c.name).Narrow();
    ASSERT_TRUE(Exists(link));

    // The link is read back through separate COM objects. SLGP_RAWPATH makes GetPath return the
    // stored target without expanding it.
    ScopedComInit com;
    ASSERT_TRUE(SUCCEEDED(com.Result()));
    ComPtr<IShellLinkW> shellLink;
    ComPtr<IPersistFile> file;
    ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                           IID_IShellLinkW, shellLink.put_void())));
    ASSERT_TRUE(SUCCEEDED(shellLink.As(IID_IPersistFile, &file)));
    ASSERT_TRUE(SUCCEEDED(file->Load(W(link), STGM_READ)));
    wchar_t text[MAX_PATH] = {0};
    int icon = -1;
    shellLink->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(text)), c.target);
    shellLink->GetWorkingDirectory(text, MAX_PATH);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(text)), c.directory);
    shellLink->GetIconLocation(text, MAX_PATH, &icon);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(text)), std::u16string(c.directory) + u"zr.ico");
    // The icon index is the 0 that CreateDesktopShortcut passes.
    EXPECT_EQ(icon, 0);
  }
}

}  // namespace
}  // namespace hm
