// The end-to-end driver's peers of Haulmark.exe: a window standing in for the
// plug-in window (its handle goes in ",PHWND="), a game client on the TCP
// listener, and the program's run directory with its configuration, home
// directory and trace file. Every wait pumps this thread's messages (the
// program sends its texts to the plug-in window synchronously) and is bounded.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace hm {
namespace e2e {

struct Servers {
  int nginxPort = 0;
  std::string root;  // the fixture directory, "\" separators
  // The game its releases are signed for ("Velmora-" + kind): each fixture
  // is a release line of its own, so the serials one run accepts from one
  // fixture never hold back another's.
  std::u16string game;
};
// The servers of fixture `kind` ("fast" or "slow"); false when not running.
bool FindServers(const char* kind, Servers* servers);

// The texts that reached the stand-in plug-in window, in order.
class PluginWindow {
 public:
  static PluginWindow& Instance();
  HWND handle() const { return window_; }
  std::vector<std::u16string> texts;

 private:
  PluginWindow();
  static LRESULT CALLBACK Procedure(HWND, UINT, WPARAM, LPARAM);
  HWND window_ = nullptr;
};

// Pumps messages until `done` or `timeoutMs`; returns done().
bool PumpUntil(const std::function<bool()>& done, int timeoutMs);

// The script and the log of the sample game client (the published vlm.exe)
// for the runs started while this object lives: Haulmark.exe hands its
// environment on to the clients it starts. `mode` is HM_SAMPLE_CLIENT_MODE
// (none when null).
class ClientScript {
 public:
  ClientScript(const std::wstring& directory, const std::string& script, const wchar_t* mode = nullptr);
  ~ClientScript();
  ClientScript(const ClientScript&) = delete;
  ClientScript& operator=(const ClientScript&) = delete;

  // The clients' log lines so far (UTF-8).
  std::vector<std::string> Lines() const;
  bool Has(const std::string& line) const { return Count(line) > 0; }
  size_t Count(const std::string& line) const;
  // Until `line` is in the log, or `count` times.
  bool WaitFor(const std::string& line, int timeoutMs) const;
  bool WaitForCount(const std::string& line, size_t count, int timeoutMs) const;
  // The log, a line each, for failure messages.
  std::string Show() const;

 private:
  std::wstring script_;
  std::wstring log_;
};

class HaulmarkRun {
 public:
  // A fresh directory `name` under runs/ with Haulmark.exe and a
  // "config.ini" of these [ServerInfo] lines (UTF-8 here, written in code
  // page 936).
  HaulmarkRun(const std::wstring& name, const std::vector<std::u16string>& serverInfo);
  ~HaulmarkRun();

  std::wstring directory() const { return directory_; }
  std::wstring home() const { return directory_ + L"velmora\\"; }

  // Starts the program with `arguments` (",PHWND=" added unless `withPlugin`
  // is false); waits for its "Velmora" window unless `waitForWindow` is false.
  bool Start(const std::u16string& arguments, bool waitForWindow = true, bool withPlugin = true);
  HWND window() const { return window_; }
  // WM_COPYDATA with one text, as the game client and the plug-in send it.
  bool Send(const std::u16string& text);
  // Posts WM_CLOSE and waits for the process to end; its exit code or -1.
  int Close(int timeoutMs = 30000);
  bool WaitForExit(int timeoutMs, DWORD* exitCode = nullptr);
  bool Running() const;

  std::u16string Trace() const;  // TimeRecord.txt, widened
  bool WaitForTrace(const std::u16string& text, int timeoutMs);
  std::u16string Status() const;  // the status line's text

  // The port from the "listener port N" trace line (waited for); 0 when none.
  int ListenerPort() const;

 private:
  std::wstring directory_;
  HANDLE process_ = nullptr;
  DWORD processId_ = 0;
  HWND window_ = nullptr;
};

// A game client's connection to the listener.
class GameClient {
 public:
  ~GameClient();
  bool Connect(int port);
  // Bytes until `timeoutMs` passes without any (pumping in between).
  std::string Receive(int timeoutMs);
  // True when the other side closed (recv returned 0) within `timeoutMs`.
  bool WaitForClose(int timeoutMs);
  void Close();
  SOCKET socket() const { return socket_; }

 private:
  SOCKET socket_ = INVALID_SOCKET;
};

std::u16string U16(const char* utf8);
std::string Utf8(const std::u16string& text);
// Lines of `trace` as written, each with its " = time" suffix.
std::vector<std::u16string> StampedTraceLines(const std::u16string& trace);
// Lines of `trace` without their " = time" suffix.
std::vector<std::u16string> TraceLines(const std::u16string& trace);
// Index of the first line starting with `prefix` at or after `from`; -1 when none.
int FindLine(const std::vector<std::u16string>& lines, const std::u16string& prefix, int from = 0);
// The lines, one each, for failure messages.
std::string Show(const std::vector<std::u16string>& lines);

// The root address of the fixture's nginx ("http://127.0.0.1:PORT/").
std::u16string Base(const Servers& servers);
// The [ServerInfo] lines of a run against the fixture's servers, `extra`
// after them; the stage reports go to `stats` (by default a path of the
// fixture's nginx, where they are sent but not kept).
std::vector<std::u16string> Config(const Servers& servers, const std::vector<std::u16string>& extra = {},
                                   std::u16string stats = u"");

}  // namespace e2e
}  // namespace hm
