#include "plugin/npNxGamePlugin/client_control_win.h"

#include <windows.h>

#include <mutex>
#include <string>

#include "plugin/core/client_messages.h"
#include "plugin/core/entry_guard.h"
#include "plugin/core/package_manifest.h"
#include "plugin/core/package_paths.h"
#include "plugin/core/page_rules.h"
#include "plugin/npNxGamePlugin/nx_game_plugin_win.h"
#include "plugin/npNxGamePlugin/package_download_win.h"
#include "plugin/npNxGamePlugin/plugin_settings_win.h"

namespace hm {
namespace {

const wchar_t kClientClass[] = L"Velmora";
// Messages to the client never hold the browser thread longer than this,
// and not at all once the client stopped answering.
constexpr UINT kClientSendTimeoutMs = 2000;

// True while the micro-client process this instance started last is running;
// `processId` gets its id.
bool StartedClientRunning(NxGamePlugin& plugin, DWORD* processId) {
  StartedClient& client = plugin.shared->startedClient;
  std::lock_guard<std::mutex> guard(client.lock);
  if (!client.process || WaitForSingleObject(client.process.get(), 0) != WAIT_TIMEOUT) return false;
  *processId = client.processId;
  return true;
}

// Only a window of class "Velmora" that belongs to the micro-client this
// plug-in started may become the client window: a page or another program
// cannot hand over a window of its own (or the browser's) to be re-parented,
// moved or sent texts.
bool IsOurClientWindow(NxGamePlugin& plugin, HWND window) {
  DWORD expected = 0;
  if (window == nullptr || !IsWindow(window) || !StartedClientRunning(plugin, &expected)) return false;
  wchar_t name[32] = {};
  if (GetClassNameW(window, name, 32) == 0 || std::wstring(name) != kClientClass) return false;
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  return owner == expected;
}

// A window of the running process this instance started (any class): the
// only sender whose texts the instance takes.
bool IsFromOurClient(NxGamePlugin& plugin, HWND sender) {
  DWORD expected = 0;
  if (sender == nullptr || !IsWindow(sender) || !StartedClientRunning(plugin, &expected)) return false;
  DWORD owner = 0;
  GetWindowThreadProcessId(sender, &owner);
  return owner == expected;
}

void SetClientWindow(NxGamePlugin& plugin, HWND window) {
  plugin.client.clientWindow = reinterpret_cast<intptr_t>(window);
}

// The client window, forgotten as soon as its process has ended (or it is
// no longer the started client's window).
HWND ClientWindow(NxGamePlugin& plugin) {
  HWND window = reinterpret_cast<HWND>(plugin.client.clientWindow);
  if (window != nullptr && !IsOurClientWindow(plugin, window)) {
    SetClientWindow(plugin, nullptr);
    return nullptr;
  }
  return window;
}

void Box(const char16_t* text) { MessageBoxW(nullptr, reinterpret_cast<const wchar_t*>(text), nullptr, MB_OK); }

struct ClassSearch {
  DWORD processId;
  HWND found;
};

BOOL CALLBACK FindStartedClient(HWND window, LPARAM parameter) {
  auto* search = reinterpret_cast<ClassSearch*>(parameter);
  wchar_t name[32] = {};
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == search->processId && GetClassNameW(window, name, 32) > 0 && std::wstring(name) == kClientClass) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

// The started client's top-level window of the given class; only the class
// "Velmora" is ever looked for.
HWND FindByClass(NxGamePlugin& plugin, const DualString& className) {
  DualString c = className;
  DWORD processId = 0;
  if (!c.HasText() || std::wstring(reinterpret_cast<const wchar_t*>(c.Wide())) != kClientClass ||
      !StartedClientRunning(plugin, &processId)) {
    return nullptr;
  }
  ClassSearch search{processId, nullptr};
  EnumWindows(FindStartedClient, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

void SendToWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  DWORD_PTR result = 0;
  SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL | SMTO_ABORTIFHUNG, kClientSendTimeoutMs,
                      &result);
}

// The text envelope: WM_COPYDATA, dwData 0, the text with its terminator.
void SendToClient(NxGamePlugin& plugin, const char16_t* text) {
  HWND client = ClientWindow(plugin);
  if (client == nullptr) return;
  COPYDATASTRUCT data;
  data.dwData = 0;
  data.cbData = static_cast<DWORD>((WideLength(text) + 1) * 2);
  data.lpData = const_cast<char16_t*>(text);
  SendToWindow(client, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
}

void FitClientWindow(NxGamePlugin& plugin) {
  PluginWindowWin* window = plugin.pluginWindow;
  int width = 0;
  int height = 0;
  if (window == nullptr || !window->GetSize(&width, &height)) return;
  int top = plugin.topOffset;
  MoveWindow(ClientWindow(plugin), 0, top, width, height - top, TRUE);
}

void EmbedClientWindow(NxGamePlugin& plugin) {
  SetParent(ClientWindow(plugin), plugin.windowHandle);
  FitClientWindow(plugin);
  FitClientWindow(plugin);
  plugin.CallPageText(u"PMessage", u"ShowGame");
}

// Timer callbacks run from the browser's message loop: nothing thrown may
// leave them. Each finds its instance through the plug-in window it was set
// on; a timer of a window whose instance is gone does nothing.
void CALLBACK BindTimer(HWND window, UINT, UINT_PTR id, DWORD) {
  KillTimer(window, id);
  GuardEntry([&] {
    if (NxGamePlugin* plugin = NxGamePlugin::FromWindow(window)) EmbedFromBindWindow(*plugin);
  });
}

void CALLBACK EmbedTimer(HWND window, UINT, UINT_PTR id, DWORD) {
  KillTimer(window, id);
  GuardEntry([&] {
    NxGamePlugin* plugin = NxGamePlugin::FromWindow(window);
    if (plugin == nullptr) return;
    if (plugin->windowHandle == nullptr) Box(u"NULL2");
    if (ClientWindow(*plugin) == nullptr) {
      Box(u"\u627e\u4e0d\u5230\u76f8\u5e94\u6e38\u620f1");
      return;
    }
    EmbedClientWindow(*plugin);
  });
}

void CALLBACK VisibilityTimer(HWND window, UINT, UINT_PTR, DWORD) {
  // ClientWindow() also forgets the window once the client's process ended.
  GuardEntry([&] {
    if (NxGamePlugin* plugin = NxGamePlugin::FromWindow(window)) {
      SendToClient(*plugin, IsWindowVisible(window) ? u"WebShow:" : u"WebHide:");
    }
  });
}

// The world as OnClientMessage sees it, for one instance.
class PluginClientActions : public ClientMessageActions {
 public:
  explicit PluginClientActions(NxGamePlugin& plugin) : plugin_(plugin) {}
  void PageMessage(const DualString& text) override { plugin_.CallPageText(u"PMessage", text); }
  void PagePercent(float value) override { plugin_.CallPagePercent(value); }
  void CloseClient(intptr_t client) override {
    HWND window = reinterpret_cast<HWND>(client);
    if (IsOurClientWindow(plugin_, window)) SendToWindow(window, WM_CLOSE, 0, 0);
  }
  intptr_t CheckClientWindow(intptr_t window) override {
    if (window == 0) return 0;
    if (IsOurClientWindow(plugin_, reinterpret_cast<HWND>(window))) return window;
    PluginTrace(u"client window refused: not the started client's \"Velmora\" window");
    return 0;
  }
  intptr_t FindClientWindow(const DualString& className) override {
    return reinterpret_cast<intptr_t>(FindByClass(plugin_, className));
  }
  bool HasPluginWindow() override { return plugin_.windowHandle != nullptr; }
  void ShowBox(const char16_t* text) override { Box(text); }
  void StartTimer(int id) override {
    TIMERPROC procedure = id == kBindTimerId ? BindTimer : EmbedTimer;
    SetTimer(plugin_.windowHandle, static_cast<UINT_PTR>(id), kEmbedTimerPeriodMs, procedure);
  }

 private:
  NxGamePlugin& plugin_;
};

}  // namespace

bool StartProtocal(NxGamePlugin& plugin, const DualString& file, const DualString& arguments) {
  PackagePlace place;
  DualString commandArguments =
      ClientArguments(arguments, WindowHandleText(reinterpret_cast<intptr_t>(plugin.windowHandle)));
  if (!PlaceOfTarget(GetInstallDir(), file, &place) || !IsInstallableName(file)) {
    PluginTrace(u"start refused: the file argument is not a program this plug-in installs");
    return false;
  }
  plugin.CallPageText(u"PMessage", u"StartExe");
  return StartInstalledProgram(*plugin.shared, place.target, commandArguments);
}

void OnClientMessageText(PluginCore* owner, HWND sender, const char16_t* text) {
  auto& plugin = *static_cast<NxGamePlugin*>(owner);
  if (sender != plugin.windowHandle && !IsFromOurClient(plugin, sender)) {
    PluginTrace(u"text ignored: not sent by the micro-client this page started");
    return;
  }
  PluginClientActions actions(plugin);
  OnClientMessage(DualString(text), &plugin.client, &actions);
}

void OnPluginResize(PluginCore* owner) {
  auto& plugin = *static_cast<NxGamePlugin*>(owner);
  if (ClientWindow(plugin) == nullptr) {
    SetClientWindow(plugin, FindByClass(plugin, plugin.client.clientClass));
    if (ClientWindow(plugin) == nullptr) return;
  }
  FitClientWindow(plugin);
}

void StartVisibilityTimer(NxGamePlugin& plugin) {
  SetTimer(plugin.windowHandle, kVisibilityTimerId, kVisibilityPeriodMs, VisibilityTimer);
}

void ShowGameView(NxGamePlugin& plugin, int32_t show) {
  HWND client = ClientWindow(plugin);
  if (client == nullptr) return;
  if (show == 0) {
    ShowWindow(client, SW_HIDE);
    return;
  }
  FitClientWindow(plugin);
  FitClientWindow(plugin);
  ShowWindow(client, SW_SHOW);
}

void Tes(NxGamePlugin& plugin, const DualString& className, int32_t show) {
  if (ClientWindow(plugin) == nullptr) {
    SetClientWindow(plugin, FindByClass(plugin, className));
    if (ClientWindow(plugin) == nullptr) return;
  }
  if (show == 0) {
    SendToWindow(ClientWindow(plugin), WM_NULL, 0, 0);
    return;
  }
  SendToClient(plugin, u"show:");
  SendToWindow(ClientWindow(plugin), WM_SIZE, 0, 0);
  MoveWindow(ClientWindow(plugin), 0, plugin.topOffset, 1221, 865, TRUE);
}

void EmbedFromBindWindow(NxGamePlugin& plugin) {
  KillTimer(plugin.windowHandle, kBindTimerId);
  if (plugin.windowHandle == nullptr) Box(u"NULL1");
  if (ClientWindow(plugin) == nullptr) {
    Box(u"\u627e\u4e0d\u5230\u76f8\u5e94\u6e38\u620f2");
    return;
  }
  EmbedClientWindow(plugin);
}

}  // namespace hm
