// The plug-in object per `object` element and its scriptable object with the
// twelve methods the page calls. Each plug-in object keeps all of its own
// state: its window, its handlers, its download, the program it started and
// its page; no instance reaches another. Browser thread.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <string>

#include "common/unique_handle_win.h"
#include "plugin/core/client_messages.h"
#include "plugin/npNxGamePlugin/plugin_host_win.h"
#include "plugin/npNxGamePlugin/plugin_state_win.h"

namespace hm {

class NxGamePluginAPI;

class NxGamePlugin : public PluginCore {
 public:
  explicit NxGamePlugin(std::shared_ptr<BrowserHost> host);
  ~NxGamePlugin() override;

  JSAPIAuto* GetRootJSAPI() override;
  bool OnWindowAttached(PluginWindowWin* window) override;
  bool OnWindowDetached(PluginWindowWin* window) override;

  // The plug-in object behind a plug-in window (its timers' callbacks get
  // only the window); null for any other window.
  static NxGamePlugin* FromWindow(HWND window);

  // "PMessage"/"SetCurPercent"/"pERROR" on this instance's page; nothing
  // when there is no page window.
  void CallPageText(const char16_t* function, const DualString& text);
  void CallPagePercent(float value);

  HWND windowHandle = nullptr;               // the plug-in's child window
  PluginWindowWin* pluginWindow = nullptr;   // its wrapper (size queries)
  std::shared_ptr<BrowserHost> pageWindow;   // set when the window is attached
  ClientLink client;                         // the micro-client's window and class
  int32_t topOffset = 0;                     // "InitA"'s argument
  std::shared_ptr<InstanceShared> shared = std::make_shared<InstanceShared>();
  DownloadFields download;
  // Whether the page check allows an origin ("scheme://host:port"): asked
  // once while this page lives, then kept (an origin with no answer within
  // the bound is asked again next time). A trace line for each refusal.
  bool OriginAllowed(const DualString& origin);
  // The page check's verdicts, by origin.
  std::map<std::u16string, bool> verdicts;

 private:
  std::unique_ptr<NxGamePluginAPI> api_;
};

class NxGamePluginAPI : public JSAPIAuto {
 public:
  NxGamePluginAPI(NxGamePlugin* plugin, std::shared_ptr<BrowserHost> host);
  ~NxGamePluginAPI() override;

  void InitA(int32_t top);
  bool CheckSafe();
  // Asks the page-check service about the origin of the document this
  // object is embedded in (as the browser reports it), once per page and
  // origin;
  // throws ScriptRefusal, which the page gets as a script exception, unless
  // the service allows it. Before every method except "CheckSafe".
  void RequireAllowedPage(const char16_t* method);

  NxGamePlugin* plugin;
  std::shared_ptr<BrowserHost> host;
};

}  // namespace hm
