// For the window tests: waiting while this thread's windows keep working.
#pragma once

#include <windows.h>

namespace hm {

// Handles this thread's messages until `done()` or `ms` milliseconds pass;
// true when done.
template <typename F>
bool PumpUntil(F done, DWORD ms) {
  DWORD start = ::GetTickCount();
  while (!done()) {
    if (::GetTickCount() - start > ms) return false;
    MSG m;
    while (::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&m);
      ::DispatchMessageW(&m);
    }
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
  return true;
}

}  // namespace hm
