/*
 * Implements the per-element plug-in object and the scriptable object the page calls. The plug-in
 * object creates its scriptable object on the first request and keeps it. It records its window
 * and page when the window is attached and forwards page calls through that page. Each scriptable
 * method first passes RequireAllowedPage, which asks the plug-in's cached OriginAllowed about the
 * embedding document's origin. Only "CheckSafe" skips that check. The download and page-rule
 * helpers do the actual work with the plug-in object passed in.
 */
#include "plugin/npNxGamePlugin/nx_game_plugin_win.h"

#include <functional>

#include "plugin/core/page_rules.h"
#include "plugin/npNxGamePlugin/client_control_win.h"
#include "plugin/npNxGamePlugin/package_download_win.h"
#include "plugin/npNxGamePlugin/plugin_settings_win.h"
#include "plugin/npNxGamePlugin/service_requests_win.h"

namespace hm {

namespace {

// "CheckSafe": the answer of Internet Explorer's protected-mode query, kept
// for the life of the module once it is S_OK or E_NOTIMPL.
bool checkSafeCached = false;
HRESULT checkSafeResult = E_NOTIMPL;
BOOL checkSafeFlag = FALSE;

}  // namespace

NxGamePlugin::NxGamePlugin(std::shared_ptr<BrowserHost> host) : PluginCore(std::move(host)) {}

// CancelDownload also raises the shared generation, so a worker still running fails IsCurrent and
// no longer writes the state or fraction that GetState and GetPercent read.
NxGamePlugin::~NxGamePlugin() {
  // A running download of this page ends on its own; it starts nothing once
  // cancelled and calls only this page, which is detached by now.
  CancelDownload(*this);
}

JSAPIAuto* NxGamePlugin::GetRootJSAPI() {
  // Created once, on the first request; later calls return the same object, which lives until the
  // plug-in object is destroyed.
  if (!api_) api_ = std::make_unique<NxGamePluginAPI>(this, host());
  return api_.get();
}

bool NxGamePlugin::OnWindowAttached(PluginWindowWin* window) {
  pluginWindow = window;
  windowHandle = window->getHWND();
  // The page is recorded only here, so CallPageText and CallPagePercent do nothing until a window
  // has been attached.
  pageWindow = host();
  return false;
}

bool NxGamePlugin::OnWindowDetached(PluginWindowWin* window) {
  // A detach of some other window leaves the recorded wrapper in place; windowHandle and
  // pageWindow are kept either way.
  if (pluginWindow == window) pluginWindow = nullptr;
  return false;
}

NxGamePlugin* NxGamePlugin::FromWindow(HWND window) {
  PluginWindowWin* wrapper = PluginWindowWin::FromHandle(window);
  // The cast holds only for windows this plug-in created, which is what the timer callbacks pass.
  return wrapper != nullptr ? static_cast<NxGamePlugin*>(wrapper->owner()) : nullptr;
}

void NxGamePlugin::CallPageText(const char16_t* function, const DualString& text) {
  if (!pageWindow) return;
  DualString copy = text;
  pageWindow->CallPageFunction(function, ScriptValue::Text(copy.Wide()));
}

void NxGamePlugin::CallPagePercent(float value) {
  if (!pageWindow) return;
  pageWindow->CallPageFunction(u"SetCurPercent", ScriptValue::Double(static_cast<double>(value)));
}

NxGamePluginAPI::NxGamePluginAPI(NxGamePlugin* owner, std::shared_ptr<BrowserHost> browserHost)
    : plugin(owner), host(std::move(browserHost)) {
  // The plug-in object owns this scriptable object through api_, so the reference p captured by
  // the lambdas below stays valid as long as they can be called.
  ScriptMethods& m = methods();
  NxGamePlugin& p = *plugin;
  m.Register(u"InitA", std::function<void(int32_t)>([this](int32_t top) {
                          RequireAllowedPage(u"InitA");
                          InitA(top);
                        }));
  m.Register(u"BindWindow", std::function<void(DualString)>([this, &p](DualString) {
                               RequireAllowedPage(u"BindWindow");
                               EmbedFromBindWindow(p);
                             }));
  m.Register(u"NeedUpdate", std::function<bool(DualString, DualString)>(
                                [this](DualString folder, DualString version) {
                                  RequireAllowedPage(u"NeedUpdate");
                                  return NeedUpdate(folder, version);
                                }));
  m.Register(u"Download", std::function<void(DualString, DualString, DualString)>(
                              [this, &p](DualString url, DualString file, DualString arguments) {
                                RequireAllowedPage(u"Download");
                                StartDownload(p, url, file, arguments);
                              }));
  m.Register(u"GetState", std::function<int32_t()>([this, &p]() {
                             RequireAllowedPage(u"GetState");
                             // Reads the atomics the download worker writes; after a cancel they
                             // keep the last value the worker set while it was current.
                             return p.shared->state.load();
                           }));
  m.Register(u"GetPercent", std::function<float()>([this, &p]() {
                               RequireAllowedPage(u"GetPercent");
                               return p.shared->fraction.load();
                             }));
  m.Register(u"Update", std::function<void(DualString, DualString, DualString)>(
                            [this, &p](DualString url, DualString file, DualString arguments) {
                              RequireAllowedPage(u"Update");
                              StartDownload(p, url, file, arguments);
                            }));
  m.Register(u"StartProtocal", std::function<bool(DualString, DualString)>(
                                   [this, &p](DualString file, DualString arguments) {
                                     RequireAllowedPage(u"StartProtocal");
                                     return StartProtocal(p, file, arguments);
                                   }));
  m.Register(u"ShowGameView", std::function<void(int32_t)>([this, &p](int32_t show) {
                                 RequireAllowedPage(u"ShowGameView");
                                 ShowGameView(p, show);
                               }));
  m.Register(u"GetTarVersion", std::function<int32_t(DualString)>([this](DualString file) {
                                  RequireAllowedPage(u"GetTarVersion");
                                  return GetTarVersion(file);
                                }));
  m.Register(u"Tes", std::function<void(DualString, int32_t)>(
                         [this, &p](DualString className, int32_t show) {
                           RequireAllowedPage(u"Tes");
                           Tes(p, className, show);
                         }));
  // No page check here, so any page can ask this one question.
  m.Register(u"CheckSafe", std::function<bool()>([this]() { return CheckSafe(); }));
}

NxGamePluginAPI::~NxGamePluginAPI() = default;

void NxGamePluginAPI::InitA(int32_t top) {
  plugin->topOffset = top;
  // The handlers are in place before the visibility timer starts, since the timer's work may reach
  // them.
  plugin->messageHandler = &OnClientMessageText;
  plugin->resizeHandler = &OnPluginResize;
  RunInitReports(LoadPluginSettings());
  StartVisibilityTimer(*plugin);
}

bool NxGamePlugin::OriginAllowed(const DualString& origin) {
  // An origin without text is refused at once, without asking the service and without a trace
  // line.
  if (!origin.HasText()) return false;
  std::u16string key(origin.View());
  auto known = verdicts.find(key);
  if (known != verdicts.end()) return known->second;
  PageCheckVerdict verdict = AskPageCheck(LoadPluginSettings(), origin);
  bool allowed = verdict == PageCheckVerdict::kAllowed;
  // Allowed and refused verdicts are both kept for this origin; a kNoAnswer verdict is not stored,
  // so the next call asks the service again.
  if (verdict != PageCheckVerdict::kNoAnswer) verdicts[key] = allowed;
  if (!allowed) {
    DualString line(u"page check: ");
    line += origin;
    line += u": ";
    line += PageCheckVerdictText(verdict);
    PluginTrace(line);
  }
  return allowed;
}

void NxGamePluginAPI::RequireAllowedPage(const char16_t* method) {
  // The document's origin as the browser gives it (NPAPI: the document's
  // origin where the browser offers it, else location.href; ActiveX: the
  // client site's moniker, else the document's URL).
  std::u16string address = host ? host->PageAddress() : std::u16string();
  // An address with no usable origin gives an origin without text, which OriginAllowed refuses.
  DualString origin = OriginOfAddress(DualString(address.c_str()));
  if (plugin->OriginAllowed(origin)) return;
  DualString line(u"page refused by the page check: ");
  line += method;
  line += u" from ";
  line += origin.HasText() ? origin : DualString(u"a page without an origin");
  PluginTrace(line);
  // The refusal aborts the method before it does anything, and the page's script gets it as an
  // exception.
  throw ScriptRefusal{std::u16string(u"npNxGamePlugin: this page may not call ") + method};
}

bool NxGamePluginAPI::CheckSafe() {
  if (!checkSafeCached) {
    HRESULT result = E_NOTIMPL;
    BOOL flag = FALSE;
    // From the system folder only: a library of that name in the browser's
    // folder or the current directory is never loaded.
    wchar_t system[MAX_PATH] = {};
    // GetSystemDirectoryW returns the length without the terminator, or the required size when the
    // buffer is too small, so only 0 < n < MAX_PATH gives a usable folder.
    UINT n = GetSystemDirectoryW(system, MAX_PATH);
    std::wstring path = n > 0 && n < MAX_PATH ? std::wstring(system, n) + L"\\ieframe.dll" : std::wstring();
    if (UniqueModule ieframe{path.empty() ? nullptr
                                          : LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)}) {
      using Query = HRESULT(WINAPI*)(BOOL*);
      auto query = ProcAs<Query>(GetProcAddress(ieframe.get(), "IEIsProtectedModeProcess"));
      if (query != nullptr) result = query(&flag);
    }
    // S_OK and E_NOTIMPL are kept for the life of the module. For example, when the library or its
    // export is missing, result stays E_NOTIMPL, which is cached, and every later call returns
    // false without loading anything. Any other code is returned as false but not cached, so the
    // next call queries again.
    if (result == S_OK || result == E_NOTIMPL) {
      checkSafeCached = true;
      checkSafeResult = result;
      checkSafeFlag = flag;
    } else {
      return false;  // a failure code; not kept
    }
  }
  // True only for a kept S_OK with a nonzero flag; a kept E_NOTIMPL always gives false.
  return SUCCEEDED(checkSafeResult) && checkSafeFlag != FALSE;
}

namespace PluginFactory {

// One plug-in object for each call; the scriptable object is made later, on demand.
PluginCore* CreatePlugin(std::shared_ptr<BrowserHost> host) { return new NxGamePlugin(std::move(host)); }

void GlobalInitialize() {}

void GlobalShutdown() {}

}  // namespace PluginFactory
}  // namespace hm
