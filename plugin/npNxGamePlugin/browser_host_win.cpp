/*
 * Lets a BrowserHost call page functions from any thread. The thread that constructs the host
 * counts as the browser thread, and calls made on it go straight to CallOnPage. A call from
 * another thread is sent as a private message to a message-only window owned by the browser
 * thread; that window's procedure makes the call and writes the result into a PageCall on the
 * caller's stack. Detach makes later calls fail, and the destructor closes the window on its own
 * thread.
 */
#include "plugin/npNxGamePlugin/plugin_host_win.h"

#include "plugin/core/entry_guard.h"

namespace hm {
namespace {

const wchar_t kEventWindowClass[] = L"FireBreathEventWindow";
// A number in the WM_APP range, so it cannot collide with system messages.
constexpr UINT kCallMessage = WM_APP + 0x31;

// Lives on the calling thread's stack; this is valid only because SendMessageW waits until the
// window procedure has returned.
struct PageCall {
  BrowserHost* host;
  const char16_t* name;
  const ScriptValue* argument;
  bool (*run)(BrowserHost*, const char16_t*, const ScriptValue&);
  bool result;
};

// Only success is cached, so a failed registration is tried again by the next host; a class that
// is already registered counts as success.
bool RegisterEventClass() {
  static bool registered = false;
  if (registered) return true;
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof wc;
  // Messages sent while the window is being created reach DefWindowProcW; EventProcedure is set on
  // each window only after it exists.
  wc.lpfnWndProc = DefWindowProcW;  // replaced per window below
  wc.hInstance = ModuleState::Module();
  wc.lpszClassName = kEventWindowClass;
  registered = RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  return registered;
}

}  // namespace

BrowserHost::BrowserHost() : browserThread_(GetCurrentThreadId()) {
  if (RegisterEventClass()) {
    // HWND_MESSAGE makes a message-only window: it is never shown and exists only to run calls on
    // this thread.
    eventWindow_ = CreateWindowExW(0, kEventWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   ModuleState::Module(), nullptr);
    if (eventWindow_ != nullptr) {
      SetWindowLongPtrW(eventWindow_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&EventProcedure));
    }
  }
}

BrowserHost::~BrowserHost() {
  // The last reference may go on a worker thread; a window can only be
  // destroyed by its own thread, so ask that thread to do it.
  if (eventWindow_ != nullptr) {
    if (GetCurrentThreadId() == browserThread_) {
      DestroyWindow(eventWindow_);
    } else {
      PostMessageW(eventWindow_, WM_CLOSE, 0, 0);
    }
  }
}

void BrowserHost::Detach() { detached_ = true; }

bool BrowserHost::CallPageFunction(const char16_t* name, const ScriptValue& argument) {
  if (detached_) return false;
  if (GetCurrentThreadId() == browserThread_) return CallOnPage(name, argument);
  if (eventWindow_ == nullptr) return false;
  // result starts false and stays so if the message is never handled.
  PageCall call{this, name, &argument,
                [](BrowserHost* host, const char16_t* n, const ScriptValue& a) {
                  // detached_ is checked again on the browser thread, because Detach may run
                  // between the first check and the handling of the message.
                  return !host->detached_ && host->CallOnPage(n, a);
                },
                false};
  // The kCallMessage branch always returns 1, so 0 means that branch never ran (for example, the
  // window was already gone).
  if (SendMessageW(eventWindow_, kCallMessage, 0, reinterpret_cast<LPARAM>(&call)) == 0) return false;
  return call.result;
}

LRESULT CALLBACK BrowserHost::EventProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kCallMessage) {
    auto* call = reinterpret_cast<PageCall*>(lParam);
    // A throw from the page call becomes the result false instead of leaving through the message
    // loop.
    call->result = GuardEntry(false, [&] { return call->run(call->host, call->name, *call->argument); });
    return 1;
  }
  // This is the WM_CLOSE the destructor posts from another thread, now running on the window's own
  // thread, where DestroyWindow is allowed.
  if (message == WM_CLOSE) {
    DestroyWindow(window);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace hm
