// The sample client run as the micro-client runs it: a twenty-field command
// line whose third field is a window of this test (message-only: it receives
// the client's WM_COPYDATA texts and WM_USER messages), a loopback listener on
// a port the system chose, and the client's log read back. Every wait pumps
// this thread's messages (the client sends synchronously) and is bounded.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// One record per message the peer window handled, kept in arrival order so tests can check both
// order and content.
struct Received {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  std::wstring text;  // WM_COPYDATA only
};
// Cleared by each ClientRun constructor, so a test sees only the messages from its own run.
std::vector<Received> received;

// Runs on the test thread, and only while PumpUntil dispatches messages. The client's
// SendMessageTimeoutW blocks until then, so every wait in these tests must pump. Only WM_COPYDATA
// and WM_USER+1 to WM_USER+16 are recorded.
LRESULT CALLBACK PeerProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COPYDATA) {
    auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    // The length comes from cbData, so a text "abc" sent with cbData 8 gives four characters, the
    // last of which is the NUL.
    std::wstring text(static_cast<const wchar_t*>(data->lpData), data->cbData / sizeof(wchar_t));
    // The client counts the terminating NUL in cbData.
    EXPECT_TRUE(!text.empty() && text.back() == L'\0');
    EXPECT_EQ(data->dwData, 0u);
    if (!text.empty() && text.back() == L'\0') text.pop_back();
    received.push_back({message, wParam, lParam, text});
    return TRUE;
  }
  // The script's "message 6 …" arrives as WM_USER+6. A "message 0" would be WM_USER itself, which
  // is not recorded and goes to DefWindowProcW.
  if (message > WM_USER && message <= WM_USER + 16) {
    received.push_back({message, wParam, lParam, std::wstring()});
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// The window is created once per test process on first use, as a function-local static, and
// parented to HWND_MESSAGE. Its handle, written in decimal, becomes field 3 of every client
// command line.
HWND PeerWindow() {
  static HWND window = [] {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = PeerProcedure;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"HmSampleClientPeer";
    RegisterClassExW(&wc);
    return CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
  }();
  return window;
}

// All pending messages are dispatched before done() is checked, so a WM_COPYDATA the client is
// blocked on is handled before the condition is judged. Between checks the thread sleeps at most
// 50 ms, and MsgWaitForMultipleObjects wakes it early on any new input. The result is false only
// once the deadline has passed.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
  ULONGLONG deadline = GetTickCount64() + timeoutMs;
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (done()) return true;
    ULONGLONG now = GetTickCount64();
    if (now >= deadline) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 50)),
                              QS_ALLINPUT);
  }
}

// Prepends "Z:" and turns slashes into backslashes, so "/a/b.exe" becomes "Z:\a\b.exe". Bytes are
// widened one at a time, so only ASCII paths come out right.
std::wstring WindowsPath(const char* unixPath) {
  std::wstring out = L"Z:";
  for (const char* p = unixPath; *p; ++p) out += *p == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(*p));
  return out;
}

// Uses two passes: the first call measures and the second converts. The tests use code page 936
// for listener replies, which matches what the client decodes them with.
std::string Encode(UINT codePage, const std::wstring& text) {
  int n = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
  return out;
}

void WriteFileBytes(const std::wstring& path, const std::string& bytes) {
  FILE* f = _wfopen(path.c_str(), L"wb");
  // An ASSERT failure here returns only from this helper; the calling test then goes on.
  ASSERT_NE(f, nullptr);
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

// Only lines ended by '\n' are returned, and a trailing piece without one is dropped. A missing
// file gives an empty vector, which the never-idle test polls for.
std::vector<std::wstring> ReadLog(const std::wstring& path) {
  std::vector<std::wstring> lines;
  FILE* f = _wfopen(path.c_str(), L"rb");
  if (f == nullptr) return lines;
  std::string bytes;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
  fclose(f);
  size_t start = 0;
  for (size_t end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = bytes.substr(start, end - start);
    int n = MultiByteToWideChar(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), &wide[0], n);
    lines.push_back(wide);
  }
  return lines;
}

// True when `wanted` appear in `lines` in this order (others in between).
bool InOrder(const std::vector<std::wstring>& lines, const std::vector<std::wstring>& wanted) {
  size_t at = 0;
  for (const std::wstring& line : lines) {
    if (at < wanted.size() && line == wanted[at]) ++at;
  }
  return at == wanted.size();
}

std::wstring Show(const std::vector<std::wstring>& lines) {
  std::wstring out;
  for (const std::wstring& line : lines) out += line + L"\n";
  return out;
}

// Formats a handle the same way the client's log does, so window handles can be compared as text.
std::wstring Decimal(const void* handle) { return std::to_wstring(reinterpret_cast<intptr_t>(handle)); }

// A loopback listener on a port the system chose, standing in for the
// micro-client's.
class Listener {
 public:
  // The address leaves sin_port at zero, so bind lets the system pick a free loopback port, and
  // getsockname then reads that port back.
  Listener() {
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    socket_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    listen(socket_, 4);
    int size = sizeof address;
    getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
  }
  // If the client is still running, closing the accepted socket makes its reader log
  // "disconnected".
  ~Listener() {
    if (peer_ != INVALID_SOCKET) closesocket(peer_);
    closesocket(socket_);
  }
  int port() const { return port_; }
  // Pumps messages until the client has connected.
  bool Accept(DWORD timeoutMs) {
    return PumpUntil(
        [this] {
          fd_set ready;
          FD_ZERO(&ready);
          FD_SET(socket_, &ready);
          timeval none = {0, 0};
          // A zero timeval makes select a poll. A readable listening socket means a connection is
          // waiting, so the accept that follows does not block.
          if (select(0, &ready, nullptr, nullptr, &none) != 1) return false;
          peer_ = accept(socket_, nullptr, nullptr);
          return peer_ != INVALID_SOCKET;
        },
        timeoutMs);
  }
  // The bytes go out in one write; the client itself splits them on ";" and on quiet gaps.
  void Send(const std::string& bytes) { send(peer_, bytes.data(), static_cast<int>(bytes.size()), 0); }

 private:
  SOCKET socket_ = INVALID_SOCKET;
  SOCKET peer_ = INVALID_SOCKET;
  int port_ = 0;
};

// One run of the client in a fresh directory with a space in its path (the
// home directory is the program's own).
class ClientRun {
 public:
  // Each run gets "sample client runs\NAME\" under the current directory, removed first so that
  // files from an earlier run cannot satisfy a wait-file. The program is copied in as vlm.exe,
  // which makes this directory the client's home directory.
  explicit ClientRun(const std::wstring& name) {
    wchar_t current[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, current);
    std::wstring runs = std::wstring(current) + L"\\sample client runs";
    CreateDirectoryW(runs.c_str(), nullptr);
    dir = runs + L"\\" + name + L"\\";
    // Removes the trailing backslash, because RemoveTree appends its own separators.
    RemoveTree(dir.substr(0, dir.size() - 1));
    CreateDirectoryW(dir.c_str(), nullptr);
    exe = dir + L"vlm.exe";
    CopyFileW(WindowsPath(HM_SAMPLE_CLIENT_EXE).c_str(), exe.c_str(), FALSE);
    received.clear();
  }
  // A client still running when the test ends, for example after a failed assertion, is killed
  // with exit code 99.
  ~ClientRun() {
    if (process.hProcess != nullptr) {
      if (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(process.hProcess, 99);
      CloseHandle(process.hProcess);
      CloseHandle(process.hThread);
    }
  }
  // Deletes depth-first: files and subdirectories go before the directory itself. A path that does
  // not exist is left alone.
  static void RemoveTree(const std::wstring& path) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
      std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(path + L"\\" + name);
      } else {
        DeleteFileW((path + L"\\" + name).c_str());
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    RemoveDirectoryW(path.c_str());
  }
  // The environment the micro-client would pass on (empty: unset).
  static void Env(const wchar_t* name, const std::wstring& value) {
    // A null value removes the variable. The child inherits the test's environment, so a setting
    // carries over to later runs; for that reason each test sets all three variables.
    SetEnvironmentVariableW(name, value.empty() ? nullptr : value.c_str());
  }
  // The command line is the quoted program path, one blank, then the fields joined by ";", which
  // is the shape the client's splitter expects. The quotes protect the space in "sample client
  // runs".
  bool Start(const std::vector<std::wstring>& fields) {
    std::wstring commandLine = L"\"" + exe + L"\" ";
    for (size_t i = 0; i < fields.size(); ++i) commandLine += (i ? L";" : L"") + fields[i];
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    return CreateProcessW(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, dir.c_str(), &startup,
                          &process) != 0;
  }
  // Pumps while waiting, because the client may be blocked sending to the peer window and could
  // not otherwise finish.
  bool Ended(DWORD timeoutMs) {
    return PumpUntil([this] { return WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0; }, timeoutMs);
  }
  // Meaningful only after Ended has returned true.
  DWORD ExitCode() {
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    return code;
  }
  std::wstring dir;
  std::wstring exe;
  PROCESS_INFORMATION process = {};
};

// Holds twenty values. Field 3 is the peer window, field 7 is the port the client connects to, and
// fields 1 and 9 appear in the client's window. Field 12 is empty, to show that empty fields keep
// their places.
std::vector<std::wstring> Fields(int port) {
  return {L"acc 42", L"key-xyz", Decimal(PeerWindow()), L"127.0.0.1", L"8001", L"3", std::to_wstring(port),
          L"1.0.0", L"\u6f14\u793a server", L"pf", L"win7", L"", L"1", L"2.0", L"http://cdn/", L"http://res/",
          L"sig", L"2", L"0", L"sid9"};
}

bool ReceivedText(const std::wstring& text) {
  return std::any_of(received.begin(), received.end(),
                     [&](const Received& r) { return r.message == WM_COPYDATA && r.text == text; });
}

TEST(SampleClient, RunsItsScriptAgainstTheListenerAndTheMainWindow) {
  Listener listener;
  ClientRun run(L"script");
  std::wstring script = run.dir + L"scenario.txt";
  std::wstring log = run.dir + L"elsewhere.log";
  // The "send" line keeps its double blank and trailing blank, because send takes the rest
  // verbatim after one blank; only the final "\r" is stripped.
  WriteFileBytes(script, Encode(CP_UTF8,
                                L"# a comment, then a blank line\n"
                                L"\n"
                                L"connect\n"
                                L"wait-reply hello 20000\n"
                                L"send got hello; \u6f14\u793a  text \r\n"
                                L"wait-file data/Key Map.ini 20000\n"
                                L"wait-file data/missing.bin 20000\n"
                                L"wait-file never-there 100\n"
                                L"message 6 800 600\n"
                                L"wait-reply nothing-like-this 100\n"
                                L"exit 7\n"
                                L"send not reached\n"));
  ClientRun::Env(L"HM_SAMPLE_CLIENT_SCRIPT", script);
  ClientRun::Env(L"HM_SAMPLE_CLIENT_LOG", log);
  // An empty value unsets the mode, so the client runs as "normal".
  ClientRun::Env(L"HM_SAMPLE_CLIENT_MODE", L"");
  std::vector<std::wstring> fields = Fields(listener.port());
  ASSERT_TRUE(run.Start(fields));

  // The client connects only after its input-idle wait and its "connect" line.
  ASSERT_TRUE(listener.Accept(20000)) << Show(ReadLog(log));
  // Two replies with their ";", and one without that ends with the quiet line.
  listener.Send(Encode(936, L"hello \u4e16\u754c;two;half"));
  // The text is sent only after "wait-reply hello" has matched the first reply; pumping here also
  // lets that WM_COPYDATA through.
  ASSERT_TRUE(PumpUntil([] { return ReceivedText(L"got hello; \u6f14\u793a  text "); }, 20000)) << Show(ReadLog(log));
  // These files appear while the script sits in its 20000 ms wait-file. Key Map.ini is found as a
  // file, missing.bin is reported through its .temp marker with the content "temp", and
  // never-there times out after 100 ms.
  CreateDirectoryW((run.dir + L"data").c_str(), nullptr);
  WriteFileBytes(run.dir + L"data\\Key Map.ini", "x");
  WriteFileBytes(run.dir + L"data\\missing.bin.temp", "temp");
  // "exit 7" posts the exit request to the client's window, and the program then ends with code 7.
  ASSERT_TRUE(run.Ended(30000)) << Show(ReadLog(log));
  EXPECT_EQ(run.ExitCode(), 7u);

  std::vector<std::wstring> lines = ReadLog(log);
  // Every field line must match exactly, so the space in field 1, the empty field 12 and the
  // non-ASCII field 9 must all survive splitting and UTF-8 logging.
  std::vector<std::wstring> wanted = {L"start " + std::to_wstring(run.process.dwProcessId) + L" mode=normal"};
  for (size_t i = 0; i < fields.size(); ++i) wanted.push_back(L"field " + std::to_wstring(i + 1) + L"=" + fields[i]);
  std::wstring window;
  for (const std::wstring& line : lines) {
    // The last "window " line carries the client's own window handle in decimal.
    if (line.compare(0, 7, L"window ") == 0) window = line.substr(7);
  }
  ASSERT_FALSE(window.empty()) << Show(lines);
  wanted.insert(wanted.end(), {L"connected " + std::to_wstring(listener.port()), L"reply hello \u4e16\u754c",
                               L"sent got hello; \u6f14\u793a  text ",
                               L"file data/Key Map.ini", L"marker data/missing.bin temp",
                               L"wait-timeout file never-there", L"message 6 800 600",
                               L"wait-timeout reply nothing-like-this", L"script-done", L"exit 7"});
  EXPECT_TRUE(InOrder(lines, wanted)) << Show(lines);
  // The reader logs the replies as they come, whatever the script is doing.
  EXPECT_TRUE(InOrder(lines, {L"reply hello \u4e16\u754c", L"reply two", L"reply half"})) << Show(lines);
  // Exactly one "sent " line is expected, because the "send not reached" line after "exit" never
  // runs.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::wstring& l) { return l.compare(0, 5, L"sent ") == 0; }),
            1) << Show(lines);

  // What reached the main window: the text with the client's window as
  // wParam, then the size message.
  ASSERT_EQ(received.size(), 2u);
  // The client passes its own window as the wParam of WM_COPYDATA.
  EXPECT_EQ(Decimal(reinterpret_cast<HWND>(received[0].wParam)), window);
  EXPECT_EQ(received[1].message, static_cast<UINT>(WM_USER + 6));
  EXPECT_EQ(received[1].wParam, 800u);
  EXPECT_EQ(received[1].lParam, 600);
}

struct FoundWindow {
  DWORD process;
  HWND window;
};

// Matches on both the process and the class name. Returning FALSE stops EnumWindows at the first
// hit.
BOOL CALLBACK FindClientWindow(HWND window, LPARAM found) {
  auto* search = reinterpret_cast<FoundWindow*>(found);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  wchar_t name[64];
  if (process == search->process && GetClassNameW(window, name, 64) && std::wstring(name) == L"HmSampleClient") {
    search->window = window;
    return FALSE;
  }
  return TRUE;
}

// Records the first window it is given and stops. It is used only to ask whether the primary
// thread owns any top-level window at all.
BOOL CALLBACK AnyWindow(HWND window, LPARAM found) {
  *reinterpret_cast<HWND*>(found) = window;
  return FALSE;
}

// The default scenario, and which thread owns the window: the micro-client
// looks for the window among the primary thread's.
struct ModeCase {
  const wchar_t* mode;
  bool primaryThreadOwnsWindow;
};

class SampleClientModes : public testing::TestWithParam<ModeCase> {};

// With the script and log unset, the client runs its built-in four-line scenario and logs to
// sample_client.log in its own directory.
TEST_P(SampleClientModes, DefaultScenarioThenClosedWithItsWindow) {
  Listener listener;
  ClientRun run(GetParam().mode);
  ClientRun::Env(L"HM_SAMPLE_CLIENT_SCRIPT", L"");
  ClientRun::Env(L"HM_SAMPLE_CLIENT_LOG", L"");
  ClientRun::Env(L"HM_SAMPLE_CLIENT_MODE", GetParam().mode);
  ASSERT_TRUE(run.Start(Fields(listener.port())));
  std::wstring log = run.dir + L"sample_client.log";

  ASSERT_TRUE(listener.Accept(20000)) << Show(ReadLog(log));
  ASSERT_TRUE(PumpUntil([] { return ReceivedText(L"cmd_gameplaying:1"); }, 20000)) << Show(ReadLog(log));
  // Exactly three texts are expected, which are the three "send" lines of the default scenario.
  ASSERT_EQ(received.size(), 3u);
  EXPECT_EQ(received[0].text, L"cmd_startlogin:");
  EXPECT_EQ(received[1].text, L"cmd_loginsuccess:");

  FoundWindow found = {run.process.dwProcessId, nullptr};
  EnumWindows(FindClientWindow, reinterpret_cast<LPARAM>(&found));
  ASSERT_NE(found.window, nullptr);
  EXPECT_TRUE(IsWindowVisible(found.window));
  // dwThreadId is the primary thread. In "second-thread" mode the window belongs to another
  // thread, so the comparison must come out false.
  EXPECT_EQ(GetWindowThreadProcessId(found.window, nullptr) == run.process.dwThreadId,
            GetParam().primaryThreadOwnsWindow);
  HWND onPrimary = nullptr;
  EnumThreadWindows(run.process.dwThreadId, AnyWindow, reinterpret_cast<LPARAM>(&onPrimary));
  EXPECT_EQ(onPrimary != nullptr, GetParam().primaryThreadOwnsWindow);

  // WM_CLOSE goes through DefWindowProcW to DestroyWindow and then WM_DESTROY. The default
  // scenario never sets an exit code, so the process ends with 0.
  PostMessageW(found.window, WM_CLOSE, 0, 0);
  ASSERT_TRUE(run.Ended(20000));
  EXPECT_EQ(run.ExitCode(), 0u);
  std::vector<std::wstring> lines = ReadLog(log);
  EXPECT_TRUE(InOrder(lines, {L"start " + std::to_wstring(run.process.dwProcessId) + L" mode=" + GetParam().mode,
                              L"window " + Decimal(found.window), L"sent cmd_startlogin:", L"sent cmd_loginsuccess:",
                              L"sent cmd_gameplaying:1", L"script-done", L"exit 0"}))
      << Show(lines);
}

INSTANTIATE_TEST_SUITE_P(Modes, SampleClientModes,
                         testing::Values(ModeCase{L"normal", true}, ModeCase{L"second-thread", false}),
                         [](const testing::TestParamInfo<ModeCase>& info) {
                           // Test names allow only letters, digits and underscores, so the name is
                           // chosen by the mode's first letter rather than copied from it.
                           return std::string(info.param.mode[0] == L'n' ? "normal" : "second_thread");
                         });

// The micro-client waits for its client's first idle moment: late by three
// seconds, or never (it then ends the client itself).
TEST(SampleClient, IdleComesLateOrNever) {
  Listener listener;
  ClientRun::Env(L"HM_SAMPLE_CLIENT_SCRIPT", L"");
  ClientRun::Env(L"HM_SAMPLE_CLIENT_LOG", L"");
  {
    // The inner scope ends this client, through the ClientRun destructor, before the never-idle
    // run starts.
    ClientRun run(L"slow-idle");
    ClientRun::Env(L"HM_SAMPLE_CLIENT_MODE", L"slow-idle");
    ULONGLONG started = GetTickCount64();
    ASSERT_TRUE(run.Start(Fields(listener.port())));
    EXPECT_EQ(WaitForInputIdle(run.process.hProcess, 20000), 0u);
    // The client sleeps 3000 ms before creating its window; 2900 ms leaves room for tick-count
    // granularity.
    EXPECT_GE(GetTickCount64() - started, 2900u);
  }
  ClientRun run(L"never-idle");
  ClientRun::Env(L"HM_SAMPLE_CLIENT_MODE", L"never-idle");
  ASSERT_TRUE(run.Start(Fields(listener.port())));
  // The primary thread never looks at messages, so the 1500 ms wait must time out, although the
  // client has still written its start line.
  EXPECT_EQ(WaitForInputIdle(run.process.hProcess, 1500), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_TRUE(PumpUntil([&] { return !ReadLog(run.dir + L"sample_client.log").empty(); }, 20000));
  EXPECT_EQ(ReadLog(run.dir + L"sample_client.log")[0],
            L"start " + std::to_wstring(run.process.dwProcessId) + L" mode=never-idle");
  // The client would otherwise keep sleeping for two minutes. The destructor then finds it ended
  // and only closes the handles.
  TerminateProcess(run.process.hProcess, 3);
}

}  // namespace
