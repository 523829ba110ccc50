/*
 * Does nothing unless the build uses the demo operator key and the environment names both this
 * point and an event pair.
 */
#include "haulmark/pause_point_win.h"

#include <windows.h>

#include <string>

#include "app/operator_keys.h"

namespace hm {
namespace {

// Empty when the variable is unset, empty, or needs 256 or more characters; in that last case the
// call returns the size it needs, which fails the check.
std::wstring Environment(const wchar_t* name) {
  wchar_t value[256] = L"";
  DWORD got = ::GetEnvironmentVariableW(name, value, 256);
  return got > 0 && got < 256 ? std::wstring(value, got) : std::wstring();
}

}  // namespace

void PauseForTests(const wchar_t* point) {
  if (!OperatorPublicKeysAreDemo()) return;
  if (Environment(L"HM_PAUSE_POINT") != point) return;
  const std::wstring name = Environment(L"HM_PAUSE_EVENT");
  if (name.empty()) return;
  HANDLE reached = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, (name + L".reached").c_str());
  HANDLE go = ::OpenEventW(SYNCHRONIZE, FALSE, (name + L".go").c_str());
  // Both events must open; with only one of them, nothing is signalled and there is no wait, and
  // whichever handle opened is still closed below.
  if (reached != nullptr && go != nullptr) {
    ::SetEvent(reached);
    ::WaitForSingleObject(go, 30000);
  }
  if (reached != nullptr) ::CloseHandle(reached);
  if (go != nullptr) ::CloseHandle(go);
}

}  // namespace hm
