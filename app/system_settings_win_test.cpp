// The system settings against what Wine provides: firewall objects that
// accept everything and keep nothing, and a real registry.
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/system_settings.h"
#include "common/test_temp_dir.h"
#include "common/unique_handle_win.h"

namespace hm {
namespace {

bool Wow64() {
  BOOL wow64 = FALSE;
  IsWow64Process(GetCurrentProcess(), &wow64);
  return wow64 != FALSE;
}

const wchar_t* Key() { return reinterpret_cast<const wchar_t*>(BrowserEmulationKey(Wow64())); }

void DeleteEmulationValue() {
  UniqueRegKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, Key(), 0, KEY_ALL_ACCESS, key.put()) == ERROR_SUCCESS) {
    RegDeleteValueW(key.get(), L"Launch.exe");
  }
}

// The value as another program would read it; -1 when it is missing.
long long EmulationValue() {
  UniqueRegKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, Key(), 0, KEY_READ, key.put()) != ERROR_SUCCESS) return -1;
  DWORD type = 0, value = 0, size = sizeof value;
  LONG result = RegQueryValueExW(key.get(), L"Launch.exe", nullptr, &type, reinterpret_cast<BYTE*>(&value),
                                 &size);
  if (result != ERROR_SUCCESS || type != REG_DWORD) return -1;
  return value;
}

TEST(Firewall, WineTakesThePathOfANewEntry) {
  std::vector<std::string> lines;
  AuthorizeInFirewall(u"C:\\games\\Velmora\\vlm.exe", u"vlm",
                      [&](const std::string& line) { lines.push_back(line); });
  // Wine's authorised-application list answers without an entry and accepts
  // the new one: the "none yet" path, then the addition.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Authorized application C:\\games\\Velmora\\vlm.exe is disabled in the firewall.\n");
  EXPECT_EQ(lines[1],
            "Authorized application C:\\games\\Velmora\\vlm.exe is now enabled in the firewall.\n");
}

TEST(Firewall, FailuresAreOnlyLogged) {
  std::vector<std::string> lines;
  auto log = [&](const std::string& line) { lines.push_back(line); };
  AuthorizeInFirewall(u"C:\\games\\zr.exe", u"", log);  // an empty name cannot be used
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "SysAllocString failed: 0x8007000e\n");
  EXPECT_EQ(lines[2], "WindowsFirewallAddApp failed: 0x8007000e\n");
  lines.clear();
  AuthorizeInFirewall(u"", u"zrexe", log);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "SysAllocString failed: 0x8007000e\n");
  EXPECT_EQ(lines[1], "WindowsFirewallAppIsEnabled failed: 0x8007000e\n");
  EXPECT_EQ(lines[2], "WindowsFirewallAddApp failed: 0x8007000e\n");
  // COM initialised differently on this thread is accepted, and left as it was.
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  lines.clear();
  AuthorizeInFirewall(u"C:\\games\\zr.exe", u"zrexe", log);
  EXPECT_EQ(lines.back(), "Authorized application C:\\games\\zr.exe is now enabled in the firewall.\n");
  CoUninitialize();
}

TEST(BrowserEmulationRegistry, ValueLandsInTheKeyOfThisProcessKind) {
  DeleteEmulationValue();
  ASSERT_EQ(EmulationValue(), -1);
  SetBrowserEmulation();
  EXPECT_EQ(EmulationValue(), 9999);
  // A 32-bit program on 64-bit Windows names the Wow6432Node key itself.
  EXPECT_EQ(std::wstring(Key()).find(L"SOFTWARE\\Wow6432Node\\") == 0, Wow64());
  SetBrowserEmulation();  // an existing key is opened and set again
  EXPECT_EQ(EmulationValue(), 9999);
}

TEST(BrowserEmulationRegistry, MarkerDecidesWhetherTheRegistryIsTouched) {
  TestTempDir home;
  DeleteEmulationValue();
  ApplyBrowserEmulationOnce(home.Path());
  EXPECT_EQ(EmulationValue(), 9999);
  DeleteEmulationValue();
  ApplyBrowserEmulationOnce(home.Path());  // "webbrowser" is "9999" now
  EXPECT_EQ(EmulationValue(), -1);
}

}  // namespace
}  // namespace hm
