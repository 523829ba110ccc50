// The plug-in host layer: what the plug-in needs of NPAPI and ActiveX, in a
// form that does not care which of the two loaded it.
//
// Threads: the browser thread creates and calls everything here, except
// BrowserHost::CallPageFunction, which any thread may call: from another
// thread the call is carried over to the browser thread through the host's
// hidden message window, and the caller waits for it.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <string>

#include "plugin/core/script_methods.h"

namespace hm {

class PluginCore;

// The handlers a plug-in object installs for its own window. `sender` is
// the window the text came from (WM_COPYDATA's wParam), or the plug-in window
// itself for the "shutdown" its destruction gives.
using TextHandler = void (*)(PluginCore* owner, HWND sender, const char16_t* text);
using ResizeHandler = void (*)(PluginCore* owner);

// Wraps the browser's child window for one plug-in object: takes over its
// window procedure while it exists. WM_COPYDATA goes to the owner's message
// handler (the data as a zero-terminated UTF-16 text), WM_DESTROY gives it
// "shutdown" once, WM_SIZE goes to the owner's resize handler; every message
// then goes on to the previous procedure. Creation clears the owner's
// handlers (never another object's).
class PluginWindowWin {
 public:
  PluginWindowWin(HWND window, PluginCore* owner);
  ~PluginWindowWin();  // gives the procedure back; "shutdown" if not yet sent
  PluginWindowWin(const PluginWindowWin&) = delete;
  PluginWindowWin& operator=(const PluginWindowWin&) = delete;

  // The wrapper of a plug-in window, null for any other window.
  static PluginWindowWin* FromHandle(HWND window);
  HWND getHWND() const { return window_; }
  PluginCore* owner() const { return owner_; }
  // Width and height of the window's outer rectangle.
  bool GetSize(int* width, int* height) const;

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void SendShutdown();

  HWND window_;
  PluginCore* owner_;
  WNDPROC previous_ = nullptr;
  bool shutdownSent_ = false;
};

// Access to the page's script: window.window[name](argument).
class BrowserHost {
 public:
  BrowserHost();  // on the browser thread
  virtual ~BrowserHost();
  BrowserHost(const BrowserHost&) = delete;
  BrowserHost& operator=(const BrowserHost&) = delete;

  // Any thread; waits for the browser thread. False when the page lacks the
  // function, has gone, or the call failed: callers carry on either way.
  bool CallPageFunction(const char16_t* name, const ScriptValue& argument);
  // The page has gone: later calls do nothing. Browser thread.
  void Detach();
  // The address of the embedding document as the browser itself reports it
  // (never a text the page passes to a method); empty when it cannot be
  // had. Browser thread.
  virtual std::u16string PageAddress() { return std::u16string(); }

 protected:
  // Browser thread only.
  virtual bool CallOnPage(const char16_t* name, const ScriptValue& argument) = 0;

 private:
  static LRESULT CALLBACK EventProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  DWORD browserThread_;
  HWND eventWindow_ = nullptr;
  std::atomic<bool> detached_{false};
};

// The scriptable object: a typed method table and the generic members.
class JSAPIAuto {
 public:
  virtual ~JSAPIAuto() = default;
  ScriptMethods& methods() { return methods_; }

 private:
  ScriptMethods methods_;
};

// One plug-in object per `object` element.
class PluginCore {
 public:
  explicit PluginCore(std::shared_ptr<BrowserHost> host) : host_(std::move(host)) {}
  virtual ~PluginCore() = default;

  virtual bool IsWindowless() const { return false; }
  // Created on first request, then kept.
  virtual JSAPIAuto* GetRootJSAPI() = 0;
  // Events; each returns whether it handled the event.
  virtual bool OnWindowAttached(PluginWindowWin* window) = 0;
  virtual bool OnWindowDetached(PluginWindowWin*) { return false; }
  virtual bool OnMouseDown(PluginWindowWin*) { return false; }
  virtual bool OnMouseUp(PluginWindowWin*) { return false; }
  virtual bool OnMouseMove(PluginWindowWin*) { return false; }

  const std::shared_ptr<BrowserHost>& host() const { return host_; }

  // Called by this object's plug-in window; none until the plug-in sets them.
  TextHandler messageHandler = nullptr;
  ResizeHandler resizeHandler = nullptr;

 private:
  std::shared_ptr<BrowserHost> host_;
};

// Supplied by the plug-in.
namespace PluginFactory {
PluginCore* CreatePlugin(std::shared_ptr<BrowserHost> host);
void GlobalInitialize();
void GlobalShutdown();
}  // namespace PluginFactory

// Module life: global initialisation on first use, release when the last
// plug-in object is gone. Browser thread.
namespace ModuleState {
HMODULE Module();
void EnsureInitialized();
void ReleaseIfInitialized();
bool IsInitialized();
void PluginCreated();
void PluginDestroyed();
int LivePlugins();
void Lock();    // COM objects and server locks
void Unlock();
int LockCount();
}  // namespace ModuleState

// A function looked up with GetProcAddress, as its real type.
template <typename F>
F ProcAs(FARPROC proc) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(proc));
}

}  // namespace hm
