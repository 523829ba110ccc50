/*
 * Helpers for the end-to-end tests, which run Haulmark.exe in a fresh directory and watch what it
 * does. HaulmarkRun copies the executable, writes config.ini, starts the process and finds its
 * "Velmora" window. It sends texts to that window by WM_COPYDATA and reads TimeRecord.txt back as
 * the trace. PluginWindow collects the texts the program sends back, ClientScript hands a script
 * and a log path to the sample client through inherited environment variables, and GameClient
 * opens loopback connections to the listener. Every wait runs through PumpUntil, so this thread
 * keeps dispatching the program's synchronous sends while it polls.
 */
#include "haulmark_driver.h"

#include <ws2tcpip.h>

#include <fstream>
#include <sstream>

namespace hm {
namespace e2e {
namespace {

// Winsock for every test program that links the driver: its game-client
// stand-ins connect to the program's listener.
struct WinsockStartup {
  // This is a namespace-scope object, so WSAStartup runs before main in any program that links the
  // driver; its result is not checked, and nothing calls WSACleanup.
  WinsockStartup() {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
  }
} const winsockStartup;

// Widening one code unit at a time is exact because wchar_t is UTF-16 on Windows.
std::wstring Wide(const std::u16string& s) { return std::wstring(s.begin(), s.end()); }

std::wstring CurrentDirectory() {
  wchar_t buffer[MAX_PATH] = L"";
  ::GetCurrentDirectoryW(MAX_PATH, buffer);
  std::wstring d(buffer);
  // The result always ends in a backslash, so callers can append names directly.
  if (d.empty() || d.back() != L'\\') d += L'\\';
  return d;
}

std::string ReadBytes(const std::wstring& path) {
  // The wide sharing lets this read the trace while the program still has the file open.
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  // A missing or unopenable file gives an empty string.
  if (file == INVALID_HANDLE_VALUE) return std::string();
  std::string out;
  char buffer[65536];
  DWORD n = 0;
  while (::ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0) out.append(buffer, n);
  ::CloseHandle(file);
  return out;
}

// `directory` must end in a backslash. The walk is depth-first, and attributes are reset so that
// read-only files can be deleted. Failures are ignored, so something may be left behind.
void RemoveTree(const std::wstring& directory) {
  std::wstring pattern = directory + L"*";
  WIN32_FIND_DATAW found;
  HANDLE find = ::FindFirstFileW(pattern.c_str(), &found);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      std::wstring path = directory + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        // The trailing backslash keeps the recursive call's convention.
        RemoveTree(path + L"\\");
      } else {
        ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileW(path.c_str());
      }
    } while (::FindNextFileW(find, &found));
    ::FindClose(find);
  }
  ::RemoveDirectoryW(directory.c_str());
}

struct FindWindowOf {
  DWORD processId;
  HWND found;
};

// Returning FALSE stops EnumWindows at the first top-level window that has class "Velmora" and
// belongs to the process.
BOOL CALLBACK FindVelmora(HWND window, LPARAM parameter) {
  auto* search = reinterpret_cast<FindWindowOf*>(parameter);
  DWORD pid = 0;
  ::GetWindowThreadProcessId(window, &pid);
  wchar_t name[64] = L"";
  ::GetClassNameW(window, name, 64);
  if (pid == search->processId && std::wstring(name) == L"Velmora") {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

// The first call's count includes the terminator, so the string is sized n - 1. An empty or
// undecodable input gives n of 1 or 0 and an empty result. For example, "ab" gives n = 3 and a
// length of 2.
std::u16string U16(const char* utf8) {
  int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
  std::wstring w(n > 0 ? n - 1 : 0, L'\0');
  if (n > 1) ::MultiByteToWideChar(CP_UTF8, 0, utf8, -1, &w[0], n);
  return std::u16string(w.begin(), w.end());
}

std::string Utf8(const std::u16string& text) {
  std::wstring w = Wide(text);
  // Passing an explicit length means no terminator is counted, so `out` holds exactly the encoded
  // bytes.
  int n = ::WideCharToMultiByte(CP_UTF8, 0, w.c_str(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string out(n, '\0');
  if (n > 0) ::WideCharToMultiByte(CP_UTF8, 0, w.c_str(), static_cast<int>(w.size()), &out[0], n, nullptr, nullptr);
  return out;
}

// Splits on LF and drops one trailing CR from each line. Empty lines in the middle are kept, but a
// final LF adds no empty last line: "a\r\n\nb\n" gives {"a", "", "b"}.
std::vector<std::u16string> StampedTraceLines(const std::u16string& trace) {
  std::vector<std::u16string> lines;
  size_t start = 0;
  while (start < trace.size()) {
    size_t end = trace.find(u'\n', start);
    if (end == std::u16string::npos) end = trace.size();
    std::u16string line = trace.substr(start, end - start);
    if (!line.empty() && line.back() == u'\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

std::vector<std::u16string> TraceLines(const std::u16string& trace) {
  std::vector<std::u16string> lines = StampedTraceLines(trace);
  for (std::u16string& line : lines) {
    // rfind takes only the last " = " as the stamp, so a " = " inside the message text survives.
    size_t stamp = line.rfind(u" = ");
    if (stamp != std::u16string::npos) line.resize(stamp);
  }
  return lines;
}

int FindLine(const std::vector<std::u16string>& lines, const std::u16string& prefix, int from) {
  // A negative `from` is treated as 0, so callers can pass a previous result of -1.
  for (int i = from < 0 ? 0 : from; i < static_cast<int>(lines.size()); ++i) {
    if (lines[i].compare(0, prefix.size(), prefix) == 0) return i;
  }
  return -1;
}

// Reads "name port" pairs from servers_<kind>\ports.txt relative to the current directory. Only
// "nginx" is used, and the last such pair wins. `root` and `game` are filled in even when the file
// is missing; the result is then false.
bool FindServers(const char* kind, Servers* servers) {
  std::string base = std::string("servers_") + kind;
  std::ifstream ports(base + "\\ports.txt");
  std::string name;
  int port = 0;
  while (ports >> name >> port) {
    if (name == "nginx") servers->nginxPort = port;
  }
  char full[MAX_PATH] = "";
  ::GetFullPathNameA(base.c_str(), MAX_PATH, full, nullptr);
  servers->root = full;
  servers->game = u"Velmora-";
  // `kind` is ASCII and widened byte by byte: "fast" gives "Velmora-fast".
  for (const char* c = kind; *c != 0; ++c) servers->game += static_cast<char16_t>(*c);
  return servers->nginxPort > 0;
}

PluginWindow& PluginWindow::Instance() {
  static PluginWindow window;
  return window;
}

// The window belongs to the thread that first calls Instance, so its texts arrive only while that
// thread pumps messages.
PluginWindow::PluginWindow() {
  WNDCLASSW info = {};
  info.lpfnWndProc = &PluginWindow::Procedure;
  info.hInstance = ::GetModuleHandleW(nullptr);
  info.lpszClassName = L"HaulmarkTestPluginWindow";
  ::RegisterClassW(&info);
  window_ = ::CreateWindowExW(0, info.lpszClassName, L"plug-in", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                              nullptr, info.hInstance, nullptr);
}

LRESULT CALLBACK PluginWindow::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COPYDATA) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    const char16_t* text = static_cast<const char16_t*>(data->lpData);
    // cbData counts bytes, two per unit. The copy stops at the first null or at the end of the
    // buffer, so a text without a terminator stays in bounds.
    size_t units = data->cbData / 2;
    size_t length = 0;
    while (text != nullptr && length < units && text[length] != 0) ++length;
    Instance().texts.emplace_back(text, length);
    return TRUE;
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

// `done` is checked after the queue is drained. On timeout it is evaluated once more, so a timeout
// of 0 gives exactly one pass. Between passes the thread sleeps at most 20 ms or until input
// arrives.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
  DWORD start = ::GetTickCount();
  for (;;) {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
    if (done()) return true;
    // Subtracting as unsigned before the cast keeps the elapsed time right across a tick-count
    // wrap.
    if (static_cast<int>(::GetTickCount() - start) >= timeoutMs) return done();
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
}

// Variables set here are inherited by a Haulmark.exe started later. They are process-wide, so only
// one ClientScript should live at a time. Deleting the log means Lines shows only this script's
// runs.
ClientScript::ClientScript(const std::wstring& directory, const std::string& script, const wchar_t* mode)
    : script_(directory + L"client_script.txt"), log_(directory + L"client.log") {
  HANDLE f = ::CreateFileW(script_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD n = 0;
  ::WriteFile(f, script.data(), static_cast<DWORD>(script.size()), &n, nullptr);
  ::CloseHandle(f);
  ::DeleteFileW(log_.c_str());
  ::SetEnvironmentVariableW(L"HM_SAMPLE_CLIENT_SCRIPT", script_.c_str());
  ::SetEnvironmentVariableW(L"HM_SAMPLE_CLIENT_LOG", log_.c_str());
  ::SetEnvironmentVariableW(L"HM_SAMPLE_CLIENT_MODE", mode);
}

// Clearing the variables keeps later runs from inheriting this script.
ClientScript::~ClientScript() {
  ::SetEnvironmentVariableW(L"HM_SAMPLE_CLIENT_SCRIPT", nullptr);
  ::SetEnvironmentVariableW(L"HM_SAMPLE_CLIENT_LOG", nullptr);
  ::SetEnvironmentVariableW(L"HM_SAMPLE_CLIENT_MODE", nullptr);
}

std::vector<std::string> ClientScript::Lines() const {
  std::vector<std::string> lines;
  HANDLE f = ::CreateFileW(log_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return lines;
  std::string bytes;
  char buffer[4096];
  DWORD n = 0;
  while (::ReadFile(f, buffer, sizeof buffer, &n, nullptr) && n > 0) bytes.append(buffer, n);
  ::CloseHandle(f);
  size_t start = 0;
  // Only lines ended by LF are returned, so a line still being written is not seen until its
  // newline arrives.
  for (size_t end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = bytes.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

size_t ClientScript::Count(const std::string& line) const {
  size_t count = 0;
  for (const std::string& l : Lines()) count += l == line ? 1 : 0;
  return count;
}

bool ClientScript::WaitFor(const std::string& line, int timeoutMs) const {
  // Has re-reads the whole log file on every poll.
  return PumpUntil([&] { return Has(line); }, timeoutMs);
}

bool ClientScript::WaitForCount(const std::string& line, size_t count, int timeoutMs) const {
  return PumpUntil([&] { return Count(line) >= count; }, timeoutMs);
}

std::string ClientScript::Show() const {
  std::string out;
  for (const std::string& l : Lines()) out += "  " + l + "\n";
  return out;
}

// Any earlier run with the same name is removed first. HM_HAULMARK_EXE is pasted after L"" to form
// a path relative to the current directory.
HaulmarkRun::HaulmarkRun(const std::wstring& name, const std::vector<std::u16string>& serverInfo) {
  std::wstring runs = CurrentDirectory() + L"runs\\";
  ::CreateDirectoryW(runs.c_str(), nullptr);
  directory_ = runs + name + L"\\";
  RemoveTree(directory_);
  ::CreateDirectoryW(directory_.c_str(), nullptr);
  std::wstring exe = directory_ + L"Haulmark.exe";
  ::CopyFileW((CurrentDirectory() + L"" HM_HAULMARK_EXE).c_str(), exe.c_str(), FALSE);
  std::u16string config = u"[ServerInfo]\r\n";
  for (const auto& line : serverInfo) config += line + u"\r\n";
  std::wstring w = Wide(config);
  // Characters that code page 936 cannot hold are replaced by the default character.
  int n = ::WideCharToMultiByte(936, 0, w.c_str(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string bytes(n, '\0');
  ::WideCharToMultiByte(936, 0, w.c_str(), static_cast<int>(w.size()), &bytes[0], n, nullptr, nullptr);
  std::ofstream((directory_ + L"config.ini").c_str(), std::ios::binary) << bytes;
}

HaulmarkRun::~HaulmarkRun() {
  // A process that is still running is killed, and the destructor waits up to 5 s for it before
  // closing the handle.
  if (process_ != nullptr) {
    if (Running()) {
      ::TerminateProcess(process_, 1);
      ::WaitForSingleObject(process_, 5000);
    }
    ::CloseHandle(process_);
  }
}

bool HaulmarkRun::Start(const std::u16string& arguments, bool waitForWindow, bool withPlugin) {
  // The path is quoted so that run directories with blanks, such as "hung page", parse. The
  // ",PHWND=" field is appended right after `arguments`.
  std::wstring line = L"\"" + directory_ + L"Haulmark.exe\" " + Wide(arguments);
  if (withPlugin) {
    line += L",PHWND=" + std::to_wstring(reinterpret_cast<intptr_t>(PluginWindow::Instance().handle()));
  }
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  std::wstring exe = directory_ + L"Haulmark.exe";
  // The run directory is the working directory, so the program's relative paths resolve inside it.
  if (!::CreateProcessW(exe.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, directory_.c_str(), &startup,
                        &info)) {
    return false;
  }
  ::CloseHandle(info.hThread);
  process_ = info.hProcess;
  processId_ = info.dwProcessId;
  if (!waitForWindow) return true;
  // Succeeds only when both the window exists and "Lach程序启动" is in the trace, within 30 s.
  // `window_` is refreshed on each poll.
  return PumpUntil(
      [&] {
        FindWindowOf search = {processId_, nullptr};
        ::EnumWindows(&FindVelmora, reinterpret_cast<LPARAM>(&search));
        window_ = search.found;
        return window_ != nullptr && Trace().find(u"Lach程序启动") != std::u16string::npos;
      },
      30000);
}

bool HaulmarkRun::Send(const std::u16string& text) {
  COPYDATASTRUCT data = {};
  data.dwData = 0;
  // The byte count includes the terminator: u"ab" is sent as 6 bytes.
  data.cbData = static_cast<DWORD>((text.size() + 1) * 2);
  data.lpData = const_cast<char16_t*>(text.c_str());
  DWORD_PTR result = 0;
  // True only when the window answered within 15 s and its procedure returned TRUE. The plug-in
  // window's handle goes as the sender in wParam.
  return ::SendMessageTimeoutW(window_, WM_COPYDATA, reinterpret_cast<WPARAM>(PluginWindow::Instance().handle()),
                               reinterpret_cast<LPARAM>(&data), SMTO_NORMAL, 15000, &result) != 0 &&
         result == TRUE;
}

bool HaulmarkRun::Running() const {
  // A zero wait that times out means the process has not ended.
  return process_ != nullptr && ::WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
}

bool HaulmarkRun::WaitForExit(int timeoutMs, DWORD* exitCode) {
  bool ended = PumpUntil([&] { return !Running(); }, timeoutMs);
  // The exit code is read only when the process ended in time.
  if (ended && exitCode != nullptr) ::GetExitCodeProcess(process_, exitCode);
  return ended;
}

int HaulmarkRun::Close(int timeoutMs) {
  // With no window found (Start without waiting), nothing is posted; Close only waits.
  if (window_ != nullptr) ::PostMessageW(window_, WM_CLOSE, 0, 0);
  DWORD code = 0;
  if (!WaitForExit(timeoutMs, &code)) return -1;
  return static_cast<int>(code);
}

std::u16string HaulmarkRun::Trace() const {
  std::string bytes = ReadBytes(home() + L"TimeRecord.txt");
  if (bytes.empty()) return std::u16string();
  // Decoded from code page 936, the same page config.ini is written in.
  int n = ::MultiByteToWideChar(936, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring w(n, L'\0');
  ::MultiByteToWideChar(936, 0, bytes.data(), static_cast<int>(bytes.size()), &w[0], n);
  return std::u16string(w.begin(), w.end());
}

bool HaulmarkRun::WaitForTrace(const std::u16string& text, int timeoutMs) {
  return PumpUntil([&] { return Trace().find(text) != std::u16string::npos; }, timeoutMs);
}

std::u16string HaulmarkRun::Status() const {
  // Control 1022 is the status line read here. The text is cut to 1023 characters.
  HWND line = ::GetDlgItem(window_, 1022);
  wchar_t buffer[1024] = L"";
  DWORD_PTR copied = 0;
  ::SendMessageTimeoutW(line, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buffer), SMTO_NORMAL, 5000, &copied);
  std::wstring w(buffer);
  return std::u16string(w.begin(), w.end());
}

int HaulmarkRun::ListenerPort() const {
  std::vector<std::u16string> lines;
  int at = -1;
  PumpUntil([&] {
    lines = TraceLines(Trace());
    // The prefix "listener port " is 14 code units, hence substr(14); stoi throws if what follows
    // is not a number.
    at = FindLine(lines, u"listener port ");
    return at >= 0;
  }, 10000);
  if (at < 0) return 0;
  return std::stoi(Utf8(lines[at].substr(14)));
}

GameClient::~GameClient() { Close(); }

bool GameClient::Connect(int port) {
  socket_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<u_short>(port));
  if (::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
  // A 50 ms receive timeout keeps each recv in the polling lambdas from holding up message
  // pumping.
  DWORD timeout = 50;
  ::setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
  return true;
}

std::string GameClient::Receive(int timeoutMs) {
  std::string out;
  DWORD last = ::GetTickCount();
  PumpUntil(
      [&] {
        char buffer[512];
        int n = ::recv(socket_, buffer, sizeof buffer, 0);
        if (n > 0) {
          out.append(buffer, n);
          last = ::GetTickCount();
        }
        // Stops when the peer closes or when timeoutMs passes with no new bytes; a recv that times
        // out returns an error and just polls again. The overall bound is 20 × timeoutMs: with
        // 100, reading ends 100 ms after the last byte and within 2 s in all.
        return n == 0 || static_cast<int>(::GetTickCount() - last) >= timeoutMs;
      },
      timeoutMs * 20);
  return out;
}

bool GameClient::WaitForClose(int timeoutMs) {
  return PumpUntil(
      [&] {
        char buffer[512];
        // Bytes that arrive are discarded; only a recv result of 0, meaning an orderly close, ends
        // the wait.
        return ::recv(socket_, buffer, sizeof buffer, 0) == 0;
      },
      timeoutMs);
}

void GameClient::Close() {
  // Resetting the socket makes a second Close, including the destructor's, do nothing.
  if (socket_ != INVALID_SOCKET) ::closesocket(socket_);
  socket_ = INVALID_SOCKET;
}

std::string Show(const std::vector<std::u16string>& lines) {
  std::string out;
  for (const auto& l : lines) out += "  " + Utf8(l) + "\n";
  return out;
}

std::u16string Base(const Servers& servers) {
  return u"http://127.0.0.1:" + U16(std::to_string(servers.nginxPort).c_str()) + u"/";
}

std::vector<std::u16string> Config(const Servers& servers, const std::vector<std::u16string>& extra,
                                   std::u16string stats) {
  std::u16string base = Base(servers);
  // An empty `stats` selects the nginx "stats/" path.
  if (stats.empty()) stats = base + u"stats/";
  std::vector<std::u16string> lines = {
      u"dirmode=local",
      u"apppath=Velmora\\",
      u"systeminfourl=" + stats,
      u"loginurl=" + base + u"platform/zonelist.html?",
      u"wanloginurl=" + base + u"platform/wan.html",
      u"newsurl=" + base + u"news/",
      u"resourceserveripandport=" + base + u"res/",
      u"gameresource_isdownload=1",
      u"threadnum=30",
      u"debug=0",
      u"launchname=vlm.exe",
      u"gamename=" + servers.game,
  };
  // The extra lines follow the defaults.
  lines.insert(lines.end(), extra.begin(), extra.end());
  return lines;
}

}  // namespace e2e
}  // namespace hm
