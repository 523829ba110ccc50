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
#include "plugin/npNxGamePlugin/plugin_globals_win.h"
#include "plugin/npNxGamePlugin/plugin_settings_win.h"

namespace hm {
namespace {

HWND PluginWindowHandle() {
  NxGamePlugin* plugin = PluginGlobals.currentPlugin;
  return plugin != nullptr ? plugin->windowHandle : nullptr;
}

const wchar_t kClientClass[] = L"Velmora";
// Messages to the client never hold the browser thread longer than this,
// and not at all once the client stopped answering.
constexpr UINT kClientSendTimeoutMs = 2000;

// True while the micro-client process this plug-in started last is running;
// `processId` gets its id.
bool StartedClientRunning(DWORD* processId) {
  StartedClient& client = PluginGlobals.startedClient;
  std::lock_guard<std::mutex> guard(client.lock);
  if (!client.process || WaitForSingleObject(client.process.get(), 0) != WAIT_TIMEOUT) return false;
  *processId = client.processId;
  return true;
}

// Only a window of class "Velmora" that belongs to the micro-client this
// plug-in started may become the client window: a page or another program
// cannot hand over a window of its own (or the browser's) to be re-parented,
// moved or sent texts.
bool IsOurClientWindow(HWND window) {
  DWORD expected = 0;
  if (window == nullptr || !IsWindow(window) || !StartedClientRunning(&expected)) return false;
  wchar_t name[32] = {};
  if (GetClassNameW(window, name, 32) == 0 || std::wstring(name) != kClientClass) return false;
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  return owner == expected;
}

void SetClientWindow(HWND window) { PluginGlobals.client.clientWindow = reinterpret_cast<intptr_t>(window); }

// The client window, forgotten as soon as its process has ended (or it is
// no longer the started client's window).
HWND ClientWindow() {
  HWND window = reinterpret_cast<HWND>(PluginGlobals.client.clientWindow);
  if (window != nullptr && !IsOurClientWindow(window)) {
    SetClientWindow(nullptr);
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
HWND FindByClass(const DualString& className) {
  DualString c = className;
  DWORD processId = 0;
  if (!c.HasText() || std::wstring(reinterpret_cast<const wchar_t*>(c.Wide())) != kClientClass ||
      !StartedClientRunning(&processId)) {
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
void SendToClient(const char16_t* text) {
  HWND client = ClientWindow();
  if (client == nullptr) return;
  COPYDATASTRUCT data;
  data.dwData = 0;
  data.cbData = static_cast<DWORD>((WideLength(text) + 1) * 2);
  data.lpData = const_cast<char16_t*>(text);
  SendToWindow(client, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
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

// Timer callbacks run from the browser's message loop: nothing thrown may
// leave them.
void CALLBACK BindTimer(HWND window, UINT, UINT_PTR id, DWORD) {
  KillTimer(window, id);
  GuardEntry([] {
    NxGamePluginAPI* api = PluginGlobals.currentScriptObject;
    if (api != nullptr) api->BindWindow(PluginGlobals.client.clientClass);
  });
}

void CALLBACK EmbedTimer(HWND window, UINT, UINT_PTR id, DWORD) {
  KillTimer(window, id);
  GuardEntry([] {
    if (PluginWindowHandle() == nullptr) Box(u"NULL2");
    if (ClientWindow() == nullptr) {
      Box(u"\u627e\u4e0d\u5230\u76f8\u5e94\u6e38\u620f1");
      return;
    }
    EmbedClientWindow();
  });
}

void CALLBACK VisibilityTimer(HWND window, UINT, UINT_PTR, DWORD) {
  // ClientWindow() also forgets the window once the client's process ended.
  GuardEntry([&] { SendToClient(IsWindowVisible(window) ? u"WebShow:" : u"WebHide:"); });
}

// The world as OnClientMessage sees it.
class PluginClientActions : public ClientMessageActions {
 public:
  void PageMessage(const DualString& text) override { CallPageText(u"PMessage", text); }
  void PagePercent(float value) override { CallPagePercent(value); }
  void CloseClient(intptr_t client) override {
    HWND window = reinterpret_cast<HWND>(client);
    if (IsOurClientWindow(window)) SendToWindow(window, WM_CLOSE, 0, 0);
  }
  intptr_t CheckClientWindow(intptr_t window) override {
    if (window == 0) return 0;
    if (IsOurClientWindow(reinterpret_cast<HWND>(window))) return window;
    PluginTrace(u"client window refused: not the started client's \"Velmora\" window");
    return 0;
  }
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
  DualString commandArguments =
      ClientArguments(arguments, WindowHandleText(reinterpret_cast<intptr_t>(PluginWindowHandle())));
  if (!IsSafeFileArgument(file) || !IsInstallableName(file)) {
    PluginTrace(u"start refused: the file argument is not a program this plug-in installs");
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
    SendToWindow(ClientWindow(), WM_NULL, 0, 0);
    return;
  }
  SendToClient(u"show:");
  SendToWindow(ClientWindow(), WM_SIZE, 0, 0);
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
