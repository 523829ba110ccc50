// Test helper: a GUI-subsystem program that waits for a minute (pumping
// messages, so WaitForInputIdle returns) unless someone ends it first.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  UINT_PTR timer = SetTimer(nullptr, 0, 60 * 1000, nullptr);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (message.message == WM_TIMER && message.wParam == timer) break;
    DispatchMessageW(&message);
  }
  return 3;
}
