#include "plugin/npNxGamePlugin/nx_game_plugin_win.h"

#include <functional>

#include "plugin/core/page_rules.h"
#include "plugin/npNxGamePlugin/client_control_win.h"
#include "plugin/npNxGamePlugin/package_download_win.h"
#include "plugin/npNxGamePlugin/plugin_globals_win.h"
#include "plugin/npNxGamePlugin/plugin_settings_win.h"
#include "plugin/npNxGamePlugin/service_requests_win.h"

namespace hm {

PluginGlobalState PluginGlobals;

namespace {

// "CheckSafe": the answer of Internet Explorer's protected-mode query, kept
// for the life of the module once it is S_OK or E_NOTIMPL.
bool checkSafeCached = false;
HRESULT checkSafeResult = E_NOTIMPL;
BOOL checkSafeFlag = FALSE;

}  // namespace

NxGamePlugin::NxGamePlugin(std::shared_ptr<BrowserHost> host) : PluginCore(std::move(host)) {
  PluginGlobals.currentPlugin = this;
}

NxGamePlugin::~NxGamePlugin() {
  // The published pointers must not outlive what they point to.
  if (PluginGlobals.currentPlugin == this) PluginGlobals.currentPlugin = nullptr;
}

JSAPIAuto* NxGamePlugin::GetRootJSAPI() {
  if (!api_) api_ = std::make_unique<NxGamePluginAPI>(this, host());
  return api_.get();
}

bool NxGamePlugin::OnWindowAttached(PluginWindowWin* window) {
  PluginGlobals.currentPluginWindow = window;
  windowHandle = window->getHWND();
  pageWindow = host();
  return false;
}

bool NxGamePlugin::OnWindowDetached(PluginWindowWin* window) {
  if (PluginGlobals.currentPluginWindow == window) PluginGlobals.currentPluginWindow = nullptr;
  return false;
}

NxGamePluginAPI::NxGamePluginAPI(NxGamePlugin* owner, std::shared_ptr<BrowserHost> browserHost)
    : plugin(owner), host(std::move(browserHost)) {
  ScriptMethods& m = methods();
  m.Register(u"InitA", std::function<void(int32_t)>([this](int32_t top) { InitA(top); }));
  m.Register(u"BindWindow", std::function<void(DualString)>([this](DualString text) {
                               RequireAllowedPage(u"BindWindow");
                               BindWindow(text);
                             }));
  m.Register(u"NeedUpdate", std::function<bool(DualString, DualString)>(
                                [](DualString folder, DualString version) { return NeedUpdate(folder, version); }));
  m.Register(u"Download", std::function<void(DualString, DualString, DualString)>(
                              [this](DualString url, DualString file, DualString arguments) {
                                RequireAllowedPage(u"Download");
                                StartDownload(this, url, file, arguments, true);
                              }));
  m.Register(u"GetState", std::function<int32_t()>([]() { return PluginGlobals.state.load(); }));
  m.Register(u"GetPercent", std::function<float()>([]() { return PluginGlobals.fraction.load(); }));
  m.Register(u"Update", std::function<void(DualString, DualString, DualString)>(
                            [this](DualString url, DualString file, DualString arguments) {
                              RequireAllowedPage(u"Update");
                              StartDownload(this, url, file, arguments, false);
                            }));
  m.Register(u"StartProtocal", std::function<bool(DualString, DualString)>(
                                   [this](DualString file, DualString arguments) {
                                     RequireAllowedPage(u"StartProtocal");
                                     return StartProtocal(file, arguments);
                                   }));
  m.Register(u"ShowGameView", std::function<void(int32_t)>([this](int32_t show) {
                                 RequireAllowedPage(u"ShowGameView");
                                 ShowGameView(show);
                               }));
  m.Register(u"GetTarVersion", std::function<int32_t(DualString)>([](DualString file) { return GetTarVersion(file); }));
  m.Register(u"Tes", std::function<void(DualString, int32_t)>(
                         [this](DualString className, int32_t show) {
                           RequireAllowedPage(u"Tes");
                           Tes(className, show);
                         }));
  m.Register(u"CheckSafe", std::function<bool()>([this]() { return CheckSafe(); }));
}

NxGamePluginAPI::~NxGamePluginAPI() {
  if (PluginGlobals.currentScriptObject == this) PluginGlobals.currentScriptObject = nullptr;
}

void NxGamePluginAPI::InitA(int32_t top) {
  PluginGlobals.topOffset = top;
  PluginGlobals.currentScriptObject = this;
  PluginGlobals.messageHandler = &OnClientMessageText;
  PluginGlobals.resizeHandler = &OnPluginResize;
  RunInitReports(LoadPluginSettings());
  StartVisibilityTimer();
}

void NxGamePluginAPI::BindWindow(const DualString&) { EmbedFromBindWindow(); }

void NxGamePluginAPI::RequireAllowedPage(const char16_t* method) {
  std::u16string address = host ? host->PageAddress() : std::u16string();
  DualString pageHost = HostOfPageAddress(DualString(address.c_str()));
  if (pageHost.HasText() && QueryIsLegal(LoadPluginSettings(), pageHost)) return;
  DualString line(u"page refused by the page check: ");
  line += method;
  line += u" from ";
  line += pageHost.HasText() ? pageHost : DualString(u"a page without a host");
  PluginTrace(line);
  throw ScriptRefusal{std::u16string(u"npNxGamePlugin: this page may not call ") + method};
}

bool NxGamePluginAPI::CheckSafe() {
  if (!checkSafeCached) {
    HRESULT result = E_NOTIMPL;
    BOOL flag = FALSE;
    // From the system folder only: a library of that name in the browser's
    // folder or the current directory is never loaded.
    wchar_t system[MAX_PATH] = {};
    UINT n = GetSystemDirectoryW(system, MAX_PATH);
    std::wstring path = n > 0 && n < MAX_PATH ? std::wstring(system, n) + L"\\ieframe.dll" : std::wstring();
    if (UniqueModule ieframe{path.empty() ? nullptr
                                          : LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)}) {
      using Query = HRESULT(WINAPI*)(BOOL*);
      auto query = ProcAs<Query>(GetProcAddress(ieframe.get(), "IEIsProtectedModeProcess"));
      if (query != nullptr) result = query(&flag);
    }
    if (result == S_OK || result == E_NOTIMPL) {
      checkSafeCached = true;
      checkSafeResult = result;
      checkSafeFlag = flag;
    } else {
      return false;  // a failure code; not kept
    }
  }
  return SUCCEEDED(checkSafeResult) && checkSafeFlag != FALSE;
}

void CallPageText(const char16_t* function, const DualString& text) {
  NxGamePlugin* plugin = PluginGlobals.currentPlugin;
  if (plugin == nullptr || !plugin->pageWindow) return;
  DualString copy = text;
  plugin->pageWindow->CallPageFunction(function, ScriptValue::Text(copy.Wide()));
}

void CallPagePercent(float value) {
  NxGamePlugin* plugin = PluginGlobals.currentPlugin;
  if (plugin == nullptr || !plugin->pageWindow) return;
  plugin->pageWindow->CallPageFunction(u"SetCurPercent", ScriptValue::Double(static_cast<double>(value)));
}

namespace PluginFactory {

PluginCore* CreatePlugin(std::shared_ptr<BrowserHost> host) { return new NxGamePlugin(std::move(host)); }

WindowHandlerSlots HandlerSlots() {
  WindowHandlerSlots slots;
  slots.message = &PluginGlobals.messageHandler;
  slots.resize = &PluginGlobals.resizeHandler;
  return slots;
}

void GlobalInitialize() {}

void GlobalShutdown() {
  PluginGlobals.messageHandler = nullptr;
  PluginGlobals.resizeHandler = nullptr;
}

}  // namespace PluginFactory
}  // namespace hm
