#include "plugin/npNxGamePlugin/client_control_win.h"

#include <windows.h>

#include "plugin/core/client_messages.h"
#include "plugin/core/package_paths.h"
#include "plugin/npNxGamePlugin/nx_game_plugin_win.h"
#include "plugin/npNxGamePlugin/package_download_win.h"
#include "plugin/npNxGamePlugin/plugin_globals_win.h"
#include "plugin/npNxGamePlugin/plugin_settings_win.h"

namespace hm {
namespace {

HWND PluginWindowHandle() {
  NxGamePlugin* plugin = PluginGlobals.currentPlugin;
  return plugin != nullptr ? plugin->windowHandle : nullptr;
}

HWND ClientWindow() { return reinterpret_cast<HWND>(PluginGlobals.client.clientWindow); }
void SetClientWindow(HWND window) { PluginGlobals.client.clientWindow = reinterpret_cast<intptr_t>(window); }

void Box(const char16_t* text) { MessageBoxW(nullptr, reinterpret_cast<const wchar_t*>(text), nullptr, MB_OK); }

HWND FindByClass(const DualString& className) {
  DualString c = className;
  return FindWindowW(reinterpret_cast<const wchar_t*>(c.Wide()), nullptr);
}

// The text envelope: WM_COPYDATA, dwData 0, the text with its terminator.
void SendToClient(const char16_t* text) {
  HWND client = ClientWindow();
  if (client == nullptr) return;
  COPYDATASTRUCT data;
  data.dwData = 0;
  data.cbData = static_cast<DWORD>((WideLength(text) + 1) * 2);
  data.lpData = const_cast<char16_t*>(text);
  SendMessageW(client, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
}

void FitClientWindow() {
  PluginWindowWin* window = PluginGlobals.currentPluginWindow;
  int width = 0;
  int height = 0;
  if (window == nullptr || !window->GetSize(&width, &height)) return;
  int top = PluginGlobals.topOffset;
  MoveWindow(ClientWindow(), 0, top, width, height - top, TRUE);
}

void EmbedClientWindow() {
  SetParent(ClientWindow(), PluginWindowHandle());
  FitClientWindow();
  FitClientWindow();
  CallPageText(u"PMessage", u"ShowGame");
}

void CALLBACK BindTimer(HWND window, UINT, UINT_PTR id, DWORD) {
  KillTimer(window, id);
  NxGamePluginAPI* api = PluginGlobals.currentScriptObject;
  if (api != nullptr) api->BindWindow(PluginGlobals.client.clientClass);
}

void CALLBACK EmbedTimer(HWND window, UINT, UINT_PTR id, DWORD) {
  KillTimer(window, id);
  if (PluginWindowHandle() == nullptr) Box(u"NULL2");
  if (ClientWindow() == nullptr) {
    Box(u"\u627e\u4e0d\u5230\u76f8\u5e94\u6e38\u620f1");
    return;
  }
  EmbedClientWindow();
}

void CALLBACK VisibilityTimer(HWND window, UINT, UINT_PTR, DWORD) {
  SendToClient(IsWindowVisible(window) ? u"WebShow:" : u"WebHide:");
}

// The world as OnClientMessage sees it.
class PluginClientActions : public ClientMessageActions {
 public:
  void PageMessage(const DualString& text) override { CallPageText(u"PMessage", text); }
  void PagePercent(float value) override { CallPagePercent(value); }
  void CloseClient(intptr_t client) override { SendMessageW(reinterpret_cast<HWND>(client), WM_CLOSE, 0, 0); }
  intptr_t FindClientWindow(const DualString& className) override {
    return reinterpret_cast<intptr_t>(FindByClass(className));
  }
  bool HasPluginWindow() override { return PluginWindowHandle() != nullptr; }
  void ShowBox(const char16_t* text) override { Box(text); }
  void StartTimer(int id) override {
    TIMERPROC procedure = id == kBindTimerId ? BindTimer : EmbedTimer;
    SetTimer(PluginWindowHandle(), static_cast<UINT_PTR>(id), kEmbedTimerPeriodMs, procedure);
  }
};

}  // namespace

bool StartProtocal(const DualString& file, const DualString& arguments) {
  DualString program = GetInstallDir();
  program += file;
  DualString commandArguments = arguments;
  commandArguments += u",PHWND=";
  commandArguments += WindowHandleText(reinterpret_cast<intptr_t>(PluginWindowHandle()));
  if (!IsSafeFileArgument(file)) {
    PluginTrace(u"start refused: the file argument leaves the install directory");
    return false;
  }
  CallPageText(u"PMessage", u"StartExe");
  return StartInstalledProgram(program, commandArguments);
}

void OnClientMessageText(const char16_t* text) {
  PluginClientActions actions;
  OnClientMessage(DualString(text), &PluginGlobals.client, &actions);
}

void OnPluginResize() {
  if (ClientWindow() == nullptr) {
    SetClientWindow(FindByClass(PluginGlobals.client.clientClass));
    if (ClientWindow() == nullptr) return;
  }
  FitClientWindow();
}

void StartVisibilityTimer() {
  SetTimer(PluginWindowHandle(), kVisibilityTimerId, kVisibilityPeriodMs, VisibilityTimer);
}

void ShowGameView(int32_t show) {
  if (ClientWindow() == nullptr) return;
  if (show == 0) {
    ShowWindow(ClientWindow(), SW_HIDE);
    return;
  }
  FitClientWindow();
  FitClientWindow();
  ShowWindow(ClientWindow(), SW_SHOW);
}

void Tes(const DualString& className, int32_t show) {
  if (ClientWindow() == nullptr) {
    SetClientWindow(FindByClass(className));
    if (ClientWindow() == nullptr) return;
  }
  if (show == 0) {
    SendMessageW(ClientWindow(), WM_NULL, 0, 0);
    return;
  }
  SendToClient(u"show:");
  SendMessageW(ClientWindow(), WM_SIZE, 0, 0);
  MoveWindow(ClientWindow(), 0, PluginGlobals.topOffset, 1221, 865, TRUE);
}

void EmbedFromBindWindow() {
  KillTimer(PluginWindowHandle(), kBindTimerId);
  if (PluginWindowHandle() == nullptr) Box(u"NULL1");
  if (ClientWindow() == nullptr) {
    Box(u"\u627e\u4e0d\u5230\u76f8\u5e94\u6e38\u620f2");
    return;
  }
  EmbedClientWindow();
}

}  // namespace hm
