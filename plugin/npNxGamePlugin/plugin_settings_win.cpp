/*
 * Reads the deployment settings from an ini file beside the module, keeps the size-bounded trace
 * file and works out the install directory. Settings start from the defaults in PluginSettings,
 * and only values the file actually holds replace them. PluginTrace is serialised by one
 * process-wide critical section, so lines from the browser thread and from workers never
 * interleave.
 */
#include "plugin/npNxGamePlugin/plugin_settings_win.h"

#include <windows.h>

#include <cstdio>

#include "common/file_open.h"
#include "plugin/npNxGamePlugin/package_signature_win.h"
#include "plugin/npNxGamePlugin/plugin_host_win.h"

namespace hm {
namespace {

std::wstring SettingsPath() {
  wchar_t path[MAX_PATH] = {};
  DWORD n = GetModuleFileNameW(ModuleState::Module(), path, MAX_PATH);
  // When the call fails or the path is cut off (n == MAX_PATH), the result is empty, so
  // LoadPluginSettings keeps every default.
  if (n == 0 || n >= MAX_PATH) return std::wstring();
  std::wstring p(path, n);
  // If there is no backslash, npos + 1 wraps to 0 and the result is the bare file name.
  size_t slash = p.find_last_of(L'\\');
  return p.substr(0, slash + 1) + L"npNxGamePlugin.ini";
}

void ReadText(const std::wstring& file, const wchar_t* key, std::u16string* value) {
  wchar_t buffer[512] = {};
  GetPrivateProfileStringW(L"Services", key, L"", buffer, 512, file.c_str());
  // An empty or missing entry keeps the default. A longer value is cut to 511 characters.
  if (buffer[0] != 0) *value = reinterpret_cast<const char16_t*>(buffer);
}

void ReadPort(const std::wstring& file, const wchar_t* key, int* value) {
  UINT v = GetPrivateProfileIntW(L"Services", key, 0, file.c_str());
  // A missing entry reads as 0 and is ignored. Only 1..65535 is taken, so "CheckPort=70000" keeps
  // 8099.
  if (v > 0 && v < 65536) *value = static_cast<int>(v);
}

}  // namespace

PluginSettings LoadPluginSettings() {
  PluginSettings s;
  std::wstring file = SettingsPath();
  if (file.empty() || GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES) return s;
  ReadText(file, L"Server", &s.server);
  ReadPort(file, L"InstallReportPort", &s.installReportPort);
  ReadPort(file, L"DailyReportPort", &s.dailyReportPort);
  ReadPort(file, L"CheckPort", &s.checkPort);
  ReadPort(file, L"PackagePort", &s.packagePort);
  ReadText(file, L"ReportNamespace", &s.reportNamespace);
  ReadText(file, L"CheckNamespace", &s.checkNamespace);
  return s;
}

void PluginTrace(const DualString& message) {
  // Created once on first use and never freed, so it stays valid for every later call.
  static CRITICAL_SECTION* lock = [] {
    auto* cs = new CRITICAL_SECTION;
    InitializeCriticalSection(cs);
    return cs;
  }();
  SYSTEMTIME t;
  GetLocalTime(&t);
  char stamp[64];
  // Each field is zero-padded to two digits at least, so 9:05:07 and 42 ms give " = 09:05:07:42",
  // and 123 ms gives ":123".
  std::snprintf(stamp, sizeof stamp, " = %02d:%02d:%02d:%02d\r\n", t.wHour, t.wMinute, t.wSecond,
                t.wMilliseconds);
  DualString line = message;
  line += stamp;
  DualString path = GetInstallDir();
  path += u"PluginRecord.txt";
  EnterCriticalSection(lock);
  // Bounded: past the limit the record becomes "PluginRecord.old.txt"
  // (replacing the one before) and a new record starts.
  WIN32_FILE_ATTRIBUTE_DATA data;
  // A missing or empty record counts as fresh. A rotated record counts as fresh only when the move
  // succeeded; otherwise the line goes on the end of the large file.
  bool fresh = true;
  if (GetFileAttributesExW(reinterpret_cast<const wchar_t*>(path.Wide()), GetFileExInfoStandard, &data)) {
    fresh = data.nFileSizeHigh == 0 && data.nFileSizeLow == 0;
    if (data.nFileSizeHigh != 0 || data.nFileSizeLow > kTraceLimitBytes) {
      DualString old = GetInstallDir();
      old += u"PluginRecord.old.txt";
      fresh = MoveFileExW(reinterpret_cast<const wchar_t*>(path.Wide()), reinterpret_cast<const wchar_t*>(old.Wide()),
                          MOVEFILE_REPLACE_EXISTING) != FALSE;
    }
  }
  if (UniqueFile f = OpenFile(path, "ab")) {
    // Every record of a demo-key build starts by saying so.
    if (fresh && PackageKeyIsDemo()) {
      DualString demo(u"demo signing key: not for release");
      demo += stamp;
      std::fputs(demo.Narrow(), f.get());
    }
    std::fputs(line.Narrow(), f.get());
  }
  LeaveCriticalSection(lock);
}

// System drive "C:" and homepath "\Users\name" give "C:\Users\name\NxGame\". When homepath is
// missing or too long, n is 0 or at least the buffer size, and the result is "C:\NxGame\".
DualString GetInstallDir() {
  char system[260] = {};
  GetSystemDirectoryA(system, sizeof system);
  char prefix[3] = {system[0], ':', 0};
  DualString dir(prefix);
  char home[MAX_PATH] = {};
  DWORD n = GetEnvironmentVariableA("homepath", home, sizeof home);
  if (n > 0 && n < sizeof home) dir += home;
  dir += u"\\NxGame\\";
  return dir;
}

}  // namespace hm
