/*
 * Windows platform layer for the directory functions. It reads the system directory and builds the
 * profile directory from the system version, system drive and user name. It also wraps the
 * environment variable calls. char16_t and wchar_t are both 16-bit on Windows, so W and U only
 * reinterpret pointers.
 */
#include <windows.h>

#include <vector>

#include "app/directories.h"
#include "common/module_path.h"

namespace hm {
namespace {

const wchar_t* W(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }
const char16_t* U(const wchar_t* text) { return reinterpret_cast<const char16_t*>(text); }

}  // namespace

namespace detail {

DualString ExecutablePath() { return ModulePath(); }

DualString SystemDirectory() {
  wchar_t buffer[MAX_PATH + 1] = {0};
  // Zero means the call failed; the result is then empty, and SystemDrive in turn gives no drive.
  if (GetSystemDirectoryW(buffer, MAX_PATH) == 0) return DualString(u"");
  return DualString(U(buffer));
}

DualString ProfileDirectory() {
  OSVERSIONINFOEXW info = {};
  info.dwOSVersionInfoSize = sizeof info;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  BOOL ok = GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info));
#pragma GCC diagnostic pop
  // When the version cannot be read, 0.0 falls into the "\Users\" branch.
  int32_t major = ok ? static_cast<int32_t>(info.dwMajorVersion) : 0;
  int32_t minor = ok ? static_cast<int32_t>(info.dwMinorVersion) : 0;
  wchar_t name[256 + 1] = {0};
  DWORD size = 256 + 1;
  // A failed user lookup leaves an empty name, e.g. "C:\Users\\" with a doubled final backslash.
  if (!GetUserNameW(name, &size)) name[0] = 0;
  return UserProfileDirectoryFor(SystemDrive(), major, minor, DualString(U(name)));
}

}  // namespace detail

DualString EnvironmentVariable(const char16_t* name) {
  // The first call only asks for the size, terminator included; a zero answer is taken as not set.
  DWORD needed = GetEnvironmentVariableW(W(name), nullptr, 0);
  if (needed == 0) return DualString();
  std::vector<wchar_t> buffer(needed + 1, 0);
  DWORD got = GetEnvironmentVariableW(W(name), buffer.data(), needed + 1);
  if (got > needed) return DualString();  // changed between the two calls
  return DualString(U(buffer.data()));
}

bool SetEnvironmentVariableText(const char16_t* name, const DualString& value) {
  DualString copy(value);
  // A value with no text passes null, which deletes the variable.
  return SetEnvironmentVariableW(W(name), copy.HasText() ? W(copy.Wide()) : nullptr) != 0;
}

}  // namespace hm
