#include "haulmark/game_launch_win.h"

#include <shellapi.h>

#include <string>
#include <vector>

#include "app/configuration.h"
#include "app/home_directory.h"
#include "app/ini_file.h"
#include "app/state_files.h"
#include "client/game_launch.h"
#include "common/file_helpers.h"
#include "common/md5.h"
#include "common/processes.h"
#include "common/system_info.h"
#include "common/time_record.h"
#include "haulmark/windows/web_windows_win.h"

namespace hm {
namespace {

DualString Text(const DualString& s) { return s.HasText() ? s : DualString(u""); }

const wchar_t* W(const DualString& s) { return reinterpret_cast<const wchar_t*>(s.View().data()); }

// A request to a window that is not built yet, for the time record.
void Request(std::initializer_list<DualString> parts) {
  DualString line(u"request ");
  for (const DualString& p : parts) line += Text(p);
  RecordTime(line);
}


DualString Decimal(uint64_t value) { return DualString(std::to_string(value).c_str()); }

// The folder of a path, without its last "\".
DualString FolderOf(const DualString& path) {
  std::u16string_view text = path.View();
  size_t separator = text.find_last_of(u"\\/");
  if (separator == std::u16string_view::npos) return DualString();
  return DualString(std::u16string(text.substr(0, separator)).c_str());
}

struct TopLevelWindows {
  std::vector<HWND> windows;
  std::vector<uint32_t> threads;
};

BOOL CALLBACK CollectWindow(HWND window, LPARAM context) {
  auto* all = reinterpret_cast<TopLevelWindows*>(context);
  all->windows.push_back(window);
  all->threads.push_back(::GetWindowThreadProcessId(window, nullptr));
  return TRUE;
}

}  // namespace

void GameLaunch::LaunchClient(const DualString& id, const DualString& key) {
  GameInstance* current = instances_.Current();
  if (current == nullptr) return;
  // A desktop login gets the service chat page ready for the new client.
  if (web_ != nullptr && currentServer.loginType == u"desk") web_->PrepareServiceChat(current->PT, current->PFKey);
  const DualString launchName = ReadServerInfo(u"launchname");
  DualString launcher = HomeDirectory();
  launcher += launchName;
  // Held from the check until the process is created: nobody may change the
  // bytes between.
  HeldFile held(launcher);
  if (!LauncherVerified(launchName, launcher, held)) {
    RefuseLaunch();
    return;
  }

  LaunchContext context;
  context.mainWindow = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(host_.MainWindow()));
  context.listenerPort = host_.ListenerPort();
  context.programVersion = ProgramVersion();
  std::vector<DualString> fields = ClientFields(*current, currentServer, context);
  fields[0] = Text(id);
  fields[1] = Text(key);
  const DualString commandLine = ClientCommandLine(launcher, fields);

  if (host_.NewPlayer()) host_.ReportStage(6, DualString(u"FirstDownloadOver"));
  host_.ShowStatus(DualString(u"游戏启动中"));
  RecordTime(DualString(u"游戏在启动中"));
  RecordTime(DualString(u"entergame-4"));
  bool windowFound = false;
  HANDLE process = StartProcess(commandLine, DualString(), FolderOf(launcher), current, &windowFound);
  if (current->process != nullptr) ::CloseHandle(static_cast<HANDLE>(current->process));
  current->process = process;
  RecordTime(DualString(u"entergame-6"));
  host_.SendToPlugin(DualString(u"StartClient"));

  if (!windowFound) {
    host_.ShowStatus(DualString(u"启动超时"));
    RecordTime(DualString(u"游戏启动超时"));
    // Posted: the close runs once the scheduler's tick that got here returns.
    ::PostMessageW(host_.MainWindow(), WM_CLOSE, 0, 0);
    return;
  }
  host_.ShowStatus(DualString(u"前往霜岩大陆，降临中，请稍后"));
  currentServer.clientStarted = 1;
  RecordTime(DualString(u"客户端登录中"));
  RecordTime(DualString(u"进入游戏成功"));
}

bool GameLaunch::LauncherVerified(const DualString& launchName, const DualString& launcherPath, HeldFile& held) {
  DualString text;
  Md5Digest listed = host_.ManifestDigest(launchName);
  if (!held.Digests(nullptr, &text)) {
    // Missing, held open for writing by another process, or unreadable: what
    // cannot be checked is not started.
    host_.ShowStatus(DualString(u"游戏程序校验失败，未启动"));
    DualString line(u"启动程序无法读取，未启动：");
    line += launcherPath;
    RecordTime(line);
    return false;
  }
  Md5Digest onDisk(text);
  if (listed.HasText() && listed.Same(onDisk)) return true;
  host_.ShowStatus(DualString(u"游戏程序校验失败，未启动"));
  DualString line(listed.HasText() ? u"启动程序与清单的MD5不符，未启动：" : u"清单中没有启动程序的MD5，未启动：");
  line += launcherPath;
  RecordTime(line);
  return false;
}

// The start-up window would stand for ever without a close button: the
// launcher view comes back with the status saying why, for the player to
// read and close; the page, which waits for the start, hears of it as of a
// start that failed.
void GameLaunch::RefuseLaunch() {
  host_.SendToPlugin(DualString(u"StartClient"));
  host_.ShowStartupWindow(false);
  if (host_.HiddenStart()) return;
  HWND main = host_.MainWindow();
  ::ShowWindow(main, SW_SHOW);
  ::InvalidateRect(main, nullptr, FALSE);
}

HANDLE GameLaunch::StartProcess(const DualString& commandLine, const DualString& applicationName,
                                const DualString& workingDirectory, GameInstance* instance, bool* windowFound) {
  *windowFound = false;
  std::wstring line(W(commandLine), commandLine.View().size());
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION started = {};
  if (!::CreateProcessW(applicationName.HasText() ? W(applicationName) : nullptr, &line[0], nullptr, nullptr,
                        FALSE, CREATE_NO_WINDOW, nullptr,
                        workingDirectory.HasText() ? W(workingDirectory) : nullptr, &startup, &started)) {
    return nullptr;
  }
  // Bounded; the client's window is looked for once, when it first waits
  // for input. Meanwhile nothing posted to this thread runs (input, timers),
  // but what other threads and processes send to its windows is answered:
  // the new client's first commands, the page's questions. A thread that
  // does not look into its queue for seconds counts as hung, and senders
  // that will not wait for a hung window (the client, abort-if-hung) would
  // lose their texts.
  DWORD idle = WAIT_TIMEOUT;
  const DWORD waitStart = ::GetTickCount();
  for (;;) {
    MSG sent;
    ::PeekMessageW(&sent, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    idle = ::WaitForInputIdle(started.hProcess, kInputIdleSliceMs);
    if (idle != WAIT_TIMEOUT || ::GetTickCount() - waitStart >= kInputIdleTimeoutMs) break;
  }
  if (instance != nullptr) instance->threadId = started.dwThreadId;
  if (idle == 0) {
    TopLevelWindows all;
    ::EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&all));
    int32_t found = FindClientWindow(all.threads, started.dwThreadId);
    if (found >= 0) {
      if (GameInstance* current = instances_.Current()) current->window = all.windows[found];
      *windowFound = true;
    }
  } else {
    DualString note(u"游戏未在时限内就绪：");
    note += static_cast<int32_t>(idle == WAIT_TIMEOUT ? WAIT_TIMEOUT : ::GetLastError());
    RecordTime(note);
  }
  ::CloseHandle(started.hThread);
  RecordTime(DualString(u"entergame-5"));
  return started.hProcess;
}

bool GameLaunch::LaunchProcess(const DualString& path, const DualString& arguments, GameInstance* instance) {
  DualString line(u"\"");
  line += Text(path);
  line += u"\"";
  if (Text(arguments).length > 0) {
    line += u" ";
    line += arguments;
  }
  DualString traced(u"LaunchProcess ");
  traced += line;
  RecordTime(traced);
  bool windowFound = false;
  HANDLE process = StartProcess(line, DualString(), FolderOf(path), instance, &windowFound);
  if (process == nullptr) {
    DualString failed(u"LaunchProcess failed ");
    failed += static_cast<int32_t>(::GetLastError());
    RecordTime(failed);
    return false;
  }
  if (instance != nullptr) {
    if (instance->process != nullptr) ::CloseHandle(static_cast<HANDLE>(instance->process));
    instance->process = process;
  } else {
    ::CloseHandle(process);
  }
  return true;
}

void GameLaunch::Terminate(GameInstance& instance) {
  HANDLE process = static_cast<HANDLE>(instance.process);
  if (process == nullptr) return;
  DWORD code = 0;
  if (::GetExitCodeProcess(process, &code) && code == STILL_ACTIVE) {
    bool ended = false;
    for (int attempt = 0; attempt < kTerminateAttempts && !ended; ++attempt) {
      if (attempt > 0) ::Sleep(kTerminateRetryMs);
      ended = ::TerminateProcess(process, 0) != FALSE;
    }
    if (!ended) {
      DualString line(u"游戏进程无法结束，错误码：");
      line += static_cast<int32_t>(::GetLastError());
      RecordTime(line);
    }
  }
  ::CloseHandle(process);
  instance.process = nullptr;
}

void GameLaunch::EndAllClients() {
  for (GameInstance* instance : instances_.All()) Terminate(*instance);
}

void GameLaunch::KillProcessByName(const DualString& exeName) {
  // Only this micro-client's own game: another one's, from another home
  // directory, keeps running.
  KillResult result = hm::KillProcessByName(exeName, HomeDirectory());
  DualString line(u"KillProcessByName ");
  line += Text(exeName);
  line += result == KillResult::kKilled ? u" ended" : result == KillResult::kNotFound ? u" not running" : u" refused";
  RecordTime(line);
}

void GameLaunch::ShowGameView(bool toStartupWindow, bool showGame) {
  HWND main = host_.MainWindow();
  host_.CentreStartupWindow();
  if (toStartupWindow) {
    if (web_ != nullptr) web_->HideServerChoice();
    ::ShowWindow(main, SW_HIDE);
    if (!host_.HiddenStart()) host_.ShowStartupWindow(true);
    return;
  }
  gameShown_ = showGame;
  if (showGame) {
    // The login page stays behind: nothing covers the game.
    if (web_ != nullptr) web_->HideServerChoice();
    host_.UsePlainStyle();
    host_.ShowStartupWindow(false);
    RestoreGameSize();
  } else {
    if (GameInstance* current = instances_.Current()) current->window = nullptr;
    KillProcessByName(DualString(u"vlm.exe"));
    host_.ShowStartupWindow(false);
  }
  ::ShowWindow(main, SW_SHOW);
}

void GameLaunch::RestoreGameSize() {
  int32_t width = -1, height = -1;
  DualString config = StateFilePath(u"config.ini");
  if (FileExists(config)) ParseScreenSize(ReadIniValue(config, u"ScreenSize", u"size"), &width, &height);
  RECT work = {};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  Rect area{work.left, work.top, work.right - work.left, work.bottom - work.top};
  Rect view = GameViewRect(width, height, area);
  ::MoveWindow(host_.MainWindow(), view.left, view.top, view.width, view.height, TRUE);
}

void GameLaunch::LayoutClient() {
  HWND main = host_.MainWindow();
  GameInstance* current = instances_.Current();
  HWND client = current != nullptr ? static_cast<HWND>(current->window) : nullptr;
  if (client != nullptr) {
    ::SetParent(client, main);
    if (!::IsIconic(main)) {
      RECT area = {};
      ::GetClientRect(main, &area);
      Rect r = EmbeddedClientRect(area.right - area.left, area.bottom - area.top, ::GetSystemMetrics(SM_CXFRAME),
                                  ::GetSystemMetrics(SM_CYFRAME), ::GetSystemMetrics(SM_CYSIZE));
      ::MoveWindow(client, r.left, r.top, r.width, r.height, FALSE);
    }
  } else if (web_ != nullptr) {
    web_->MainWindowMoved(main);
  }
  host_.LayoutButtons();
}

void GameLaunch::BringClientToFront() {
  HWND main = host_.MainWindow();
  DualString handle(u"GHwnd=");
  handle += Decimal(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(main)));
  host_.SendToPlugin(handle);
  host_.SendToPlugin(DualString(u"ClassName=Velmora"));
  GameInstance* current = instances_.Current();
  HWND client = current != nullptr ? static_cast<HWND>(current->window) : nullptr;
  if (client != nullptr) {
    host_.ShowLauncherButtons(false);
    host_.StopLauncherAnimation();
    ShowGameView(false, true);
    ::ShowWindow(client, SW_SHOW);
    LayoutClient();
  }
  ::SetForegroundWindow(main);
  ::BringWindowToTop(main);
  if (web_ != nullptr) web_->EndServerChoice();
}

void GameLaunch::ReturnToServerChoice() {
  if (host_.HiddenStart()) return;
  if (web_ != nullptr) web_->CloseServiceChat();
  if (GameInstance* current = instances_.Current()) {
    current->window = nullptr;
    Terminate(*current);
  }
  host_.ShowStartupWindow(false);
  HWND main = host_.MainWindow();
  ::ShowWindow(main, SW_SHOW);
  host_.UseLayeredStyle();
  // The launcher view is drawn once the window is layered again.
  gameShown_ = false;
  host_.ShowLauncherButtons(true);
  int32_t width = 1300, height = 950;
  int32_t x = (::GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  int32_t y = (::GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  ::MoveWindow(main, x, y, width, height, TRUE);
  if (web_ != nullptr) web_->ShowLoginPage();
  DualString status(u"服务器【");
  status += Text(currentServer.serverName);
  status += u"】工作正常";
  host_.ShowStatus(status);
  ::UpdateWindow(main);
}

void GameLaunch::SendToInstance(GameInstance& instance, const DualString& text) {
  if (writer_) writer_(instance, text);
}

void GameLaunch::ShowInstanceWindow(GameInstance& instance, bool show) {
  if (instance.window != nullptr) ::ShowWindow(static_cast<HWND>(instance.window), show ? SW_SHOW : SW_HIDE);
}

void GameLaunch::CreateTab(GameInstance& instance) { host_.CreateInstanceTab(instance.ownerKey); }

// The windows of the shop, the invitations and the server choice come with
// their own code; until then they are asked for in the time record.

void GameLaunch::OpenShopWindow(bool useUrl, int32_t width, int32_t height, const DualString& url,
                                const DualString& command, const DualString& title) {
  DualString trimmedTitle = Text(title);
  trimmedTitle.Trim();
  if (web_ != nullptr) web_->OpenShopWindow(useUrl, width, height, Text(url), Text(command), trimmedTitle);
}

void GameLaunch::OpenInviteWindow() {
  if (web_ != nullptr) web_->OpenInviteWindow();
}
void GameLaunch::OpenParameterPage() {
  if (web_ != nullptr) web_->OpenParameterPage();
}
void GameLaunch::ShowStartupWindow() { host_.ShowStartupWindow(true); }
void GameLaunch::ShowServerChoice(const DualString& address) {
  DualString line(u"server choice page ");
  line += Text(address);
  RecordTime(line);
  if (web_ != nullptr) web_->ShowServerChoice(Text(address));
}

void GameLaunch::OpenWithShell(const DualString& target) {
  Request({u"OpenWithShell ", target});
  DualString t = Text(target);
  ::ShellExecuteW(nullptr, L"open", W(t), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace hm
