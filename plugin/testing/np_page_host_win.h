// A page host that loads npNxGamePlugin.dll as a browser does through NPAPI:
// it gives the module a browser function table, makes one instance per
// `object` element with a child window of its own top-level "browser"
// window, and offers the page's `window` object, whose functions
// "PMessage", "SetCurPercent" and "pERROR" record their calls and whose
// "location.href" is the page's address (per page, so that a test can put a
// page on another host). The browser also gives the document's origin
// (NPNVdocumentOrigin), that of the page's address unless a test says
// otherwise or makes the browser one that does not offer it.
// Browser thread: the thread that made the NpBrowser; page functions may be
// called from other threads only through the plug-in's own hand-over, and
// the host records which thread ran them.
#pragma once

#include <windows.h>

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "plugin/npNxGamePlugin/npapi_types.h"

namespace hm {
namespace testing {

struct PageCall {
  std::string function;
  std::u16string text;  // text argument
  double number = 0;    // number argument
  bool isNumber = false;
  bool onBrowserThread = true;
  DWORD tick = 0;  // GetTickCount() when the page received it
};

// The script values the page passes.
NPVariant TextArg(const char* utf8);
NPVariant IntArg(int32_t value);
NPVariant DoubleArg(double value);

class NpPage;

class NpBrowser {
 public:
  NpBrowser() = default;
  ~NpBrowser();
  // LoadLibrary, NP_GetEntryPoints, NP_Initialize. False with `error` set.
  bool Load(const std::wstring& dll, std::string* error);
  void Unload();  // NP_Shutdown, FreeLibrary
  HMODULE module() const { return module_; }
  const NPPluginFuncs& plugin() const { return plugin_; }
  HWND frame() const { return frame_; }

  // Runs the browser thread's message loop for `ms` milliseconds.
  static void Pump(DWORD ms);
  // Pumps until `done` is true or `timeoutMs` passed; returns `done()`.
  static bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs);

 private:
  HMODULE module_ = nullptr;
  NPPluginFuncs plugin_ = {};
  HWND frame_ = nullptr;
};

class NpPage {
 public:
  // The address pages of the tests have unless they say otherwise: a host
  // that the page-check services allow.
  static constexpr const char* kAllowedAddress = "http://127.0.0.1/game/index.html";

  // A page at `address` with one plug-in `object` element of the given size.
  NpPage(NpBrowser* browser, int width, int height, std::string address = kAllowedAddress);
  ~NpPage();
  bool ok() const { return created_; }

  // Calls a method of the scriptable object; false when the plug-in threw
  // (`exception` gets its text) or refused.
  bool Call(const char* method, std::vector<NPVariant> args, NPVariant* result = nullptr,
            std::string* exception = nullptr);
  int32_t CallInt(const char* method);
  double CallNumber(const char* method);
  bool CallBool(const char* method, std::vector<NPVariant> args);

  HWND pluginWindow() const { return window_; }
  // The page goes: the browser destroys the plug-in's window, then the instance.
  void Unload();

  // Page function calls, in order.
  std::vector<PageCall> Calls();
  void ClearCalls();
  // The page lacks this function: calling it fails.
  void RemoveFunction(const std::string& name);
  // The page's script for its functions: runs on the browser thread after
  // each call is recorded (it may call the plug-in again).
  void SetScript(std::function<void(const PageCall&)> script);

  // window.location.href; the page may change it (it navigates).
  std::string Address();
  void SetAddress(const std::string& address);
  // What the browser answers for NPNVdocumentOrigin: false when it does not
  // offer it; by default "scheme://authority" of the address ("null" for an
  // address without one).
  bool DocumentOrigin(std::string* origin);
  // The document's origin differs from what its script objects say.
  void SetDocumentOrigin(const std::string& origin);
  // A browser that does not offer the document's origin (an older one).
  void OfferDocumentOrigin(bool offer);

  // Browser-side callbacks.
  NPObject* WindowObject();
  bool HasFunction(const std::string& name);
  void Record(PageCall call);
  void SetException(const std::string& text) { lastException_ = text; }

 private:
  NpBrowser* browser_;
  std::string address_;
  NPP_t npp_ = {};
  HWND window_ = nullptr;
  NPObject* scriptable_ = nullptr;
  NPObject* windowObject_ = nullptr;
  bool created_ = false;
  bool destroyed_ = false;
  std::mutex lock_;
  std::vector<PageCall> calls_;
  std::set<std::string> missing_;
  std::function<void(const PageCall&)> script_;
  std::string lastException_;
  bool offersOrigin_ = true;
  bool hasOriginOverride_ = false;
  std::string originOverride_;
  DWORD browserThread_;
};

}  // namespace testing
}  // namespace hm
