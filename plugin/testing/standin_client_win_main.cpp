// A stand-in for the micro-client in the plug-in's tests: started by the
// plug-in with the micro-client's command line, it opens a "Velmora" window,
// reports it to the plug-in window (",PHWND=") with "GHwnd=" and
// "ClassName=Velmora", logs every text it receives, forwards "say:TEXT" to
// the plug-in window as TEXT, and answers WM_CLOSE with "GameOver".
// Items of its own in the page's argument text: "standinlog=FILE" (the log),
// "standinhello=0" (no "GHwnd="/"ClassName=" at start).
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

HWND pluginWindow = nullptr;
std::wstring logPath;

std::wstring Item(const std::wstring& commandLine, const std::wstring& key) {
  size_t at = commandLine.find(key);
  if (at == std::wstring::npos) return std::wstring();
  size_t start = at + key.size();
  size_t end = commandLine.find(L',', start);
  return commandLine.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
}

void Log(const std::wstring& line) {
  if (logPath.empty()) return;
  FILE* f = _wfopen(logPath.c_str(), L"ab");
  if (f == nullptr) return;
  int n = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), &utf8[0], n, nullptr, nullptr);
  utf8 += "\n";
  fwrite(utf8.data(), 1, utf8.size(), f);
  fclose(f);
}

void SendText(HWND from, const std::wstring& text) {
  if (pluginWindow == nullptr) return;
  COPYDATASTRUCT data;
  data.dwData = 0;
  data.cbData = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
  data.lpData = const_cast<wchar_t*>(text.c_str());
  SendMessageW(pluginWindow, WM_COPYDATA, reinterpret_cast<WPARAM>(from), reinterpret_cast<LPARAM>(&data));
}

LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COPYDATA: {
      auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
      std::wstring text(static_cast<const wchar_t*>(data->lpData), data->cbData / sizeof(wchar_t));
      if (!text.empty() && text.back() == 0) text.pop_back();
      Log(L"recv " + text);
      if (text.compare(0, 4, L"say:") == 0) SendText(window, text.substr(4));
      return TRUE;
    }
    case WM_CLOSE:
      Log(L"WM_CLOSE");
      SendText(window, L"GameOver");
      DestroyWindow(window);
      return 0;
    case WM_TIMER:
      // A client whose page is gone ends itself, so that no test leaves one
      // running behind it.
      if (!IsWindow(pluginWindow)) {
        Log(L"plug-in window gone");
        DestroyWindow(window);
      }
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int show) {
  std::wstring commandLine = GetCommandLineW();
  logPath = Item(commandLine, L"standinlog=");
  pluginWindow = reinterpret_cast<HWND>(static_cast<intptr_t>(_wtoi64(Item(commandLine, L",PHWND=").c_str())));
  Log(L"start " + commandLine);

  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = Procedure;
  wc.hInstance = instance;
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
  wc.lpszClassName = L"Velmora";
  RegisterClassExW(&wc);
  HWND window = CreateWindowExW(0, L"Velmora", L"Velmora", WS_OVERLAPPEDWINDOW, 100, 100, 640, 480, nullptr, nullptr,
                                instance, nullptr);
  if (window == nullptr) return 1;
  ShowWindow(window, show);
  Log(L"window " + std::to_wstring(reinterpret_cast<intptr_t>(window)));
  if (Item(commandLine, L"standinhello=") != L"0") {
    SendText(window, L"GHwnd=" + std::to_wstring(reinterpret_cast<intptr_t>(window)));
    SendText(window, L"ClassName=Velmora");
  }
  if (pluginWindow != nullptr) SetTimer(window, 1, 500, nullptr);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  Log(L"exit");
  return 0;
}
