/*
 * Gets the executable's path through the Win32 module API for the current process.
 */
#include "common/module_path.h"

#include <windows.h>

namespace hm {

DualString ModulePath() {
  wchar_t buffer[MAX_PATH * 2] = {0};
  DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH * 2);
  // A return of 0 means failure, which gives an empty text.
  if (n == 0) return DualString(u"");
  return DualString(reinterpret_cast<const char16_t*>(buffer));
}

}  // namespace hm
