// A small game client of our own for the sample game: what the micro-client
// starts as vlm.exe / launch.exe. It takes the micro-client's twenty-field
// command line, opens its window, connects to the micro-client's listener
// and sends it commands as a scenario script says (README.md beside this file
// describes the script, its environment variables and its log lines).
//
// Threads: the window thread pumps messages and paints; a script thread runs
// the scenario (every wait bounded); a reader thread reads the listener's
// replies and posts to the window. Nothing blocks the window thread.
#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kFieldCount = 20;
constexpr int kShownReplies = 8;
constexpr UINT kReplyArrived = WM_APP + 1;  // the reader has a new reply: repaint
constexpr UINT kExitRequested = WM_APP + 2;  // the script ends the program: wParam the exit code
constexpr UINT_PTR kLifetimeTimer = 1;
constexpr DWORD kLifetimeMs = 10 * 60 * 1000;
constexpr DWORD kNeverIdleMs = 120 * 1000;
constexpr DWORD kDefaultWaitMs = 10000;
constexpr UINT kSendTimeoutMs = 5000;
const wchar_t kClassName[] = L"HmSampleClient";
const wchar_t kProgramName[] = L"Sample game client";

// ---- shared state --------------------------------------------------------

std::mutex logLock;
std::wstring logPath;

std::wstring homeDirectory;  // the program's own directory, with a trailing "\"
std::vector<std::wstring> fields;
HWND mainWindow = nullptr;  // the micro-client's window (field 3)
std::atomic<HWND> ownWindow{nullptr};
std::atomic<int> exitCode{0};

// Replies from the listener: all of them (the script waits on them) and the
// connection state, for the window.
std::mutex replyLock;
std::condition_variable replyArrived;
std::vector<std::wstring> replies;
std::wstring connectionState = L"not connected";

std::wstring Field(int n) { return n >= 1 && n <= static_cast<int>(fields.size()) ? fields[n - 1] : std::wstring(); }

// ---- text helpers --------------------------------------------------------

std::string ToUtf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
  return out;
}

std::wstring FromCodePage(UINT codePage, const std::string& bytes) {
  if (bytes.empty()) return std::wstring();
  int n = MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), &out[0], n);
  return out;
}

std::wstring Env(const wchar_t* name) {
  wchar_t buffer[2048];
  DWORD n = GetEnvironmentVariableW(name, buffer, 2048);
  return n > 0 && n < 2048 ? std::wstring(buffer, n) : std::wstring();
}

bool AllDigits(const std::wstring& text) {
  if (text.empty()) return false;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') return false;
  }
  return true;
}

std::wstring Trim(const std::wstring& text) {
  size_t begin = text.find_first_not_of(L" \t\r\n");
  if (begin == std::wstring::npos) return std::wstring();
  size_t end = text.find_last_not_of(L" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

// ---- log -----------------------------------------------------------------

// One line per event, UTF-8, written through at once so that a test can read
// the file while the program runs.
void Log(const std::wstring& line) {
  std::lock_guard<std::mutex> hold(logLock);
  HANDLE file = CreateFileW(logPath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  std::string bytes = ToUtf8(line) + "\n";
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

// ---- command line --------------------------------------------------------

// Everything after the program's path (quoted or not) and the one blank
// that follows it, split on ";" with empty fields kept in their places.
std::vector<std::wstring> SplitCommandLine(const std::wstring& commandLine) {
  size_t at = 0;
  if (!commandLine.empty() && commandLine[0] == L'"') {
    size_t close = commandLine.find(L'"', 1);
    at = close == std::wstring::npos ? commandLine.size() : close + 1;
  } else {
    at = commandLine.find_first_of(L" \t");
    if (at == std::wstring::npos) at = commandLine.size();
  }
  if (at < commandLine.size() && (commandLine[at] == L' ' || commandLine[at] == L'\t')) ++at;
  std::vector<std::wstring> out;
  if (at >= commandLine.size()) return out;
  std::wstring rest = commandLine.substr(at);
  size_t start = 0;
  for (;;) {
    size_t semicolon = rest.find(L';', start);
    if (semicolon == std::wstring::npos) {
      out.push_back(rest.substr(start));
      break;
    }
    out.push_back(rest.substr(start, semicolon - start));
    start = semicolon + 1;
  }
  return out;
}

HWND HandleFromDecimal(const std::wstring& text) {
  return reinterpret_cast<HWND>(static_cast<intptr_t>(_wcstoi64(text.c_str(), nullptr, 10)));
}

std::wstring Decimal(const void* handle) { return std::to_wstring(reinterpret_cast<intptr_t>(handle)); }

// ---- the micro-client's window --------------------------------------------

void SendText(const std::wstring& text) {
  COPYDATASTRUCT data;
  data.dwData = 0;
  data.cbData = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
  data.lpData = const_cast<wchar_t*>(text.c_str());
  DWORD_PTR result = 0;
  if (SendMessageTimeoutW(mainWindow, WM_COPYDATA, reinterpret_cast<WPARAM>(ownWindow.load()),
                          reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG, kSendTimeoutMs, &result) != 0) {
    Log(L"sent " + text);
  } else {
    Log(L"send-failed " + std::to_wstring(GetLastError()) + L" " + text);
  }
}

void SendUserMessage(int n, WPARAM wParam, LPARAM lParam) {
  DWORD_PTR result = 0;
  std::wstring what = std::to_wstring(n) + L" " + std::to_wstring(static_cast<int64_t>(wParam)) + L" " +
                      std::to_wstring(static_cast<int64_t>(lParam));
  if (SendMessageTimeoutW(mainWindow, WM_USER + n, wParam, lParam, SMTO_ABORTIFHUNG, kSendTimeoutMs, &result) != 0) {
    Log(L"message " + what);
  } else {
    Log(L"message-failed " + std::to_wstring(GetLastError()) + L" " + what);
  }
}

// ---- the listener --------------------------------------------------------

void AddReply(const std::string& bytes) {
  if (bytes.empty()) return;
  std::wstring text = FromCodePage(936, bytes);
  Log(L"reply " + text);
  {
    std::lock_guard<std::mutex> hold(replyLock);
    replies.push_back(text);
  }
  replyArrived.notify_all();
  HWND window = ownWindow.load();
  if (window != nullptr) PostMessageW(window, kReplyArrived, 0, 0);
}

void SetConnectionState(const std::wstring& state) {
  {
    std::lock_guard<std::mutex> hold(replyLock);
    connectionState = state;
  }
  HWND window = ownWindow.load();
  if (window != nullptr) PostMessageW(window, kReplyArrived, 0, 0);
}

// Replies have no framing but the ";" that ends most of them (";" is never
// a trail byte in code page 936, so splitting the bytes is safe). A piece
// without its ";" is kept until more arrives, or taken as a whole reply when
// the line has been quiet for a moment.
void ReadReplies(SOCKET link) {
  DWORD quietMs = 200;
  setsockopt(link, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&quietMs), sizeof quietMs);
  std::string pending;
  char buffer[4096];
  for (;;) {
    int n = recv(link, buffer, sizeof buffer, 0);
    if (n == SOCKET_ERROR && WSAGetLastError() == WSAETIMEDOUT) {
      AddReply(pending);
      pending.clear();
      continue;
    }
    if (n <= 0) {
      AddReply(pending);
      Log(n == 0 ? L"disconnected" : L"disconnected " + std::to_wstring(WSAGetLastError()));
      SetConnectionState(L"disconnected");
      closesocket(link);
      return;
    }
    pending.append(buffer, static_cast<size_t>(n));
    size_t start = 0;
    for (size_t semicolon; (semicolon = pending.find(';', start)) != std::string::npos; start = semicolon + 1) {
      AddReply(pending.substr(start, semicolon - start));
    }
    pending.erase(0, start);
  }
}

void Connect() {
  int port = _wtoi(Field(7).c_str());
  SOCKET link = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (link == INVALID_SOCKET ||
      connect(link, reinterpret_cast<const sockaddr*>(&address), sizeof address) == SOCKET_ERROR) {
    Log(L"connect-failed " + std::to_wstring(WSAGetLastError()));
    if (link != INVALID_SOCKET) closesocket(link);
    SetConnectionState(L"connection to port " + std::to_wstring(port) + L" failed");
    return;
  }
  Log(L"connected " + std::to_wstring(port));
  SetConnectionState(L"connected to port " + std::to_wstring(port));
  std::thread(ReadReplies, link).detach();
}

// ---- the scenario --------------------------------------------------------

const char kDefaultScript[] =
    "connect\n"
    "send cmd_startlogin:\n"
    "send cmd_loginsuccess:\n"
    "send cmd_gameplaying:1\n";

// Waits for a reply starting with `prefix` among those not yet taken by an
// earlier wait-reply, so that a reply that came before the wait still counts.
size_t replyCursor = 0;

void WaitReply(const std::wstring& prefix, DWORD timeoutMs) {
  std::unique_lock<std::mutex> hold(replyLock);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    for (; replyCursor < replies.size(); ++replyCursor) {
      if (replies[replyCursor].compare(0, prefix.size(), prefix) == 0) {
        std::wstring found = replies[replyCursor++];
        hold.unlock();
        Log(L"got-reply " + found);
        return;
      }
    }
    if (replyArrived.wait_until(hold, deadline) == std::cv_status::timeout && replyCursor == replies.size()) {
      hold.unlock();
      Log(L"wait-timeout reply " + prefix);
      return;
    }
  }
}

bool FileExists(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::string ReadSmallFile(const std::wstring& path) {
  std::string out;
  FILE* f = _wfopen(path.c_str(), L"rb");
  if (f == nullptr) return out;
  char buffer[256];
  size_t n = fread(buffer, 1, sizeof buffer, f);
  out.assign(buffer, n);
  fclose(f);
  return out;
}

// The file NAME under the home directory, or the micro-client's marker
// NAME.temp ("temp": the server has no such file; "n": the manifest does not
// know the name).
void WaitFile(const std::wstring& name, DWORD timeoutMs) {
  std::wstring path = homeDirectory;
  for (wchar_t c : name) path += c == L'/' ? L'\\' : c;
  ULONGLONG deadline = GetTickCount64() + timeoutMs;
  for (;;) {
    if (FileExists(path)) {
      Log(L"file " + name);
      return;
    }
    if (FileExists(path + L".temp")) {
      Log(L"marker " + name + L" " + Trim(FromCodePage(936, ReadSmallFile(path + L".temp"))));
      return;
    }
    if (GetTickCount64() >= deadline) {
      Log(L"wait-timeout file " + name);
      return;
    }
    Sleep(50);
  }
}

// "WORDS [MS]": the last word is a time-out when it is all digits and not the
// only word.
void SplitTimeout(const std::wstring& argument, std::wstring* subject, DWORD* timeoutMs) {
  *subject = argument;
  *timeoutMs = kDefaultWaitMs;
  size_t space = argument.find_last_of(L" \t");
  if (space == std::wstring::npos) return;
  std::wstring last = argument.substr(space + 1);
  if (!AllDigits(last)) return;
  *subject = Trim(argument.substr(0, space));
  *timeoutMs = static_cast<DWORD>(std::wcstoul(last.c_str(), nullptr, 10));
}

void RunScript(const std::string& script) {
  size_t start = 0;
  while (start <= script.size()) {
    size_t end = script.find('\n', start);
    if (end == std::string::npos) end = script.size();
    std::wstring line = FromCodePage(CP_UTF8, script.substr(start, end - start));
    start = end + 1;
    if (!line.empty() && line.back() == L'\r') line.pop_back();
    std::wstring trimmed = Trim(line);
    if (trimmed.empty() || trimmed[0] == L'#') continue;
    size_t space = trimmed.find_first_of(L" \t");
    std::wstring command = trimmed.substr(0, space);
    // send takes the rest of the line verbatim: one blank after the word.
    std::wstring verbatim;
    size_t word = line.find(command);
    if (word + command.size() < line.size()) verbatim = line.substr(word + command.size() + 1);
    std::wstring argument = space == std::wstring::npos ? std::wstring() : Trim(trimmed.substr(space));
    if (command == L"connect") {
      Connect();
    } else if (command == L"send") {
      SendText(verbatim);
    } else if (command == L"message" && !argument.empty()) {
      int64_t values[3] = {0, 0, 0};
      wchar_t* at = &argument[0];
      for (int64_t& v : values) v = _wcstoi64(at, &at, 10);
      SendUserMessage(static_cast<int>(values[0]), static_cast<WPARAM>(values[1]), static_cast<LPARAM>(values[2]));
    } else if (command == L"wait-reply" || command == L"wait-file") {
      std::wstring subject;
      DWORD timeoutMs;
      SplitTimeout(argument, &subject, &timeoutMs);
      if (command == L"wait-reply") {
        WaitReply(subject, timeoutMs);
      } else {
        WaitFile(subject, timeoutMs);
      }
    } else if (command == L"sleep") {
      Sleep(static_cast<DWORD>(std::wcstoul(argument.c_str(), nullptr, 10)));
    } else if (command == L"log") {
      Log(L"note " + argument);
    } else if (command == L"exit") {
      int code = _wtoi(argument.c_str());
      Log(L"script-done");
      exitCode = code;
      HWND window = ownWindow.load();
      if (window != nullptr) PostMessageW(window, kExitRequested, static_cast<WPARAM>(code), 0);
      return;
    } else {
      Log(L"script-error " + trimmed);
    }
  }
  Log(L"script-done");
}

void ScriptThread() {
  // The scenario begins once the window takes input, as a real client logs
  // in after its window is up: the micro-client, waiting for that moment,
  // hears from it only afterwards. Bounded: a client that never gets there
  // (the modes that test that) runs its scenario anyway.
  WaitForInputIdle(GetCurrentProcess(), 10000);
  std::wstring path = Env(L"HM_SAMPLE_CLIENT_SCRIPT");
  if (path.empty()) {
    Log(L"script default");
    RunScript(kDefaultScript);
    return;
  }
  FILE* f = _wfopen(path.c_str(), L"rb");
  if (f == nullptr) {
    Log(L"script-error cannot read " + path);
    return;
  }
  std::string script;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, f)) > 0;) script.append(buffer, n);
  fclose(f);
  if (script.compare(0, 3, "\xEF\xBB\xBF") == 0) script.erase(0, 3);
  Log(L"script " + path);
  RunScript(script);
}

// ---- the window ----------------------------------------------------------

HFONT textFont = nullptr;
HFONT titleFont = nullptr;

void Paint(HWND window) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  RECT client;
  GetClientRect(window, &client);
  FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  SetBkMode(dc, TRANSPARENT);

  std::vector<std::wstring> lines;
  std::wstring state;
  {
    std::lock_guard<std::mutex> hold(replyLock);
    state = connectionState;
    size_t first = replies.size() > kShownReplies ? replies.size() - kShownReplies : 0;
    for (size_t i = first; i < replies.size(); ++i) lines.push_back(replies[i]);
  }

  RECT row = client;
  InflateRect(&row, -16, -12);
  const UINT flags = DT_LEFT | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS;
  auto line = [&](HFONT font, COLORREF colour, const std::wstring& text, int gapAfter) {
    SelectObject(dc, font);
    SetTextColor(dc, colour);
    TEXTMETRICW metrics;
    GetTextMetricsW(dc, &metrics);
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &row, flags);
    row.top += metrics.tmHeight + metrics.tmExternalLeading + gapAfter;
  };
  HGDIOBJ oldFont = SelectObject(dc, textFont);
  line(titleFont, RGB(0x20, 0x30, 0x60), kProgramName, 8);
  line(textFont, RGB(0, 0, 0), L"Account: " + Field(1), 2);
  line(textFont, RGB(0, 0, 0), L"Server: " + Field(9), 2);
  line(textFont, RGB(0x50, 0x50, 0x50), L"Link: " + state, 10);
  line(textFont, RGB(0x20, 0x30, 0x60), lines.empty() ? L"No replies yet" : L"Last replies:", 4);
  for (const std::wstring& reply : lines) line(textFont, RGB(0, 0, 0), L"  " + reply, 1);
  SelectObject(dc, oldFont);
  EndPaint(window, &paint);
}

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      Paint(window);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_SIZE:
      InvalidateRect(window, nullptr, FALSE);
      return 0;
    case kReplyArrived:
      InvalidateRect(window, nullptr, FALSE);
      return 0;
    case kExitRequested:
      exitCode = static_cast<int>(wParam);
      DestroyWindow(window);
      return 0;
    case WM_TIMER:
      if (wParam == kLifetimeTimer) {
        Log(L"lifetime-over");
        DestroyWindow(window);
      }
      return 0;
    case WM_DESTROY:
      ownWindow = nullptr;
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

void MakeFonts() {
  NONCLIENTMETRICSW metrics = {};
  metrics.cbSize = sizeof metrics;
  LOGFONTW font = {};
  if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
    font = metrics.lfMessageFont;
  } else {
    GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof font, &font);
  }
  textFont = CreateFontIndirectW(&font);
  font.lfHeight = font.lfHeight * 3 / 2;
  font.lfWeight = FW_BOLD;
  titleFont = CreateFontIndirectW(&font);
}

// Registers the class, creates and shows the top-level window, starts the
// script and pumps until the window is gone.
void RunWindow(HINSTANCE instance, int show) {
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = WindowProcedure;
  wc.hInstance = instance;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hIcon = LoadIcon(nullptr, IDI_APPLICATION);
  wc.lpszClassName = kClassName;
  RegisterClassExW(&wc);
  MakeFonts();
  std::wstring title = std::wstring(kProgramName) + L" - " + Field(1);
  HWND window = CreateWindowExW(0, kClassName, title.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 640,
                                420, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) {
    Log(L"window-failed " + std::to_wstring(GetLastError()));
    exitCode = 1;
    return;
  }
  ownWindow = window;
  ShowWindow(window, show);
  UpdateWindow(window);
  Log(L"window " + Decimal(window));
  SetTimer(window, kLifetimeTimer, kLifetimeMs, nullptr);
  std::thread(ScriptThread).detach();
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int show) {
  wchar_t modulePath[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, modulePath, MAX_PATH);
  homeDirectory.assign(modulePath, length);
  homeDirectory.erase(homeDirectory.find_last_of(L'\\') + 1);
  logPath = Env(L"HM_SAMPLE_CLIENT_LOG");
  if (logPath.empty()) logPath = homeDirectory + L"sample_client.log";
  std::wstring mode = Env(L"HM_SAMPLE_CLIENT_MODE");
  if (mode.empty()) mode = L"normal";

  Log(L"start " + std::to_wstring(GetCurrentProcessId()) + L" mode=" + mode);
  std::wstring commandLine = GetCommandLineW();
  Log(L"command-line " + commandLine);
  fields = SplitCommandLine(commandLine);
  if (fields.size() != kFieldCount) Log(L"field-count " + std::to_wstring(fields.size()));
  fields.resize(std::max<size_t>(fields.size(), kFieldCount));
  for (size_t i = 0; i < fields.size(); ++i) Log(L"field " + std::to_wstring(i + 1) + L"=" + fields[i]);
  mainWindow = HandleFromDecimal(Field(3));

  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);

  if (mode == L"never-idle") {
    // The primary thread never looks at its messages: the micro-client's
    // wait for the client's first idle moment must give up.
    ULONGLONG end = GetTickCount64() + kNeverIdleMs;
    while (GetTickCount64() < end) Sleep(100);
  } else if (mode == L"second-thread") {
    // The window belongs to a second thread; the primary thread only waits.
    std::thread ui(RunWindow, instance, show);
    ui.join();
  } else {
    if (mode == L"slow-idle") Sleep(3000);
    RunWindow(instance, show);
  }
  Log(L"exit " + std::to_wstring(exitCode.load()));
  // The script and reader threads may still be waiting: they end with the process.
  ExitProcess(static_cast<UINT>(exitCode.load()));
}
