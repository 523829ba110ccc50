// The plug-in object per `object` element and its scriptable object with the
// twelve methods the page calls. Browser thread.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "common/unique_handle_win.h"
#include "plugin/npNxGamePlugin/plugin_host_win.h"

namespace hm {

class NxGamePluginAPI;

class NxGamePlugin : public PluginCore {
 public:
  explicit NxGamePlugin(std::shared_ptr<BrowserHost> host);
  ~NxGamePlugin() override;

  JSAPIAuto* GetRootJSAPI() override;
  bool OnWindowAttached(PluginWindowWin* window) override;
  bool OnWindowDetached(PluginWindowWin* window) override;

  HWND windowHandle = nullptr;               // the plug-in's child window
  std::shared_ptr<BrowserHost> pageWindow;   // set when the window is attached

 private:
  std::unique_ptr<NxGamePluginAPI> api_;
};

class NxGamePluginAPI : public JSAPIAuto {
 public:
  NxGamePluginAPI(NxGamePlugin* plugin, std::shared_ptr<BrowserHost> host);
  ~NxGamePluginAPI() override;

  void InitA(int32_t top);
  void BindWindow(const DualString& text);
  bool CheckSafe();
  // Asks the page-check service about the host of the page this object is
  // embedded in (its address as the browser reports it); throws
  // ScriptRefusal, which the page gets as a script exception, unless the
  // service allows it. Before every method that downloads, starts, embeds or
  // shows a window.
  void RequireAllowedPage(const char16_t* method);

  NxGamePlugin* plugin;
  std::shared_ptr<BrowserHost> host;
  // The download worker started by "Download"/"Update"; closing the handle
  // leaves the thread running.
  UniqueHandle worker;
};

// "PMessage"/"SetCurPercent"/"pERROR" on the current plug-in's page; nothing
// when there is no page window. Any thread.
void CallPageText(const char16_t* function, const DualString& text);
void CallPagePercent(float value);

}  // namespace hm
