// Haulmark.exe end to end under Wine: started from a plug-in style command
// line, it downloads the first-download set of the published sample game,
// reports its stages, answers the game commands, and shuts down in order.
// The driver plays the plug-in window; the game client is the sample client
// the program starts (scripted, its log read), and the driver's own
// connections are those of a stranger. It observes the program through what
// reaches those peers, the status line (WM_GETTEXT on the window's status
// control), the files of its home directory and its trace file.
#include <gtest/gtest.h>

#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "haulmark_driver.h"

namespace hm {
namespace e2e {
namespace {

std::u16string Num(long long n) { return U16(std::to_string(n).c_str()); }

// The operator services of the hm_services fixture: the statistics address
// and the log in which they keep every report that arrived.
struct OperatorServices {
  std::u16string statsBase;
  std::wstring reportLog;
};

bool FindOperatorServices(OperatorServices* services) {
  const char* binary = std::getenv("HAULMARK_BINARY_DIR");
  if (binary == nullptr) return false;
  std::wstring ports = L"Z:" + std::wstring(binary, binary + std::strlen(binary)) + L"/demo/services/run/ports.txt";
  for (wchar_t& c : ports) c = c == L'/' ? L'\\' : c;
  std::ifstream file(ports.c_str());
  std::string line;
  while (std::getline(file, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    std::string name = line.substr(0, space), value = line.substr(space + 1);
    if (name == "stats") services->statsBase = u"http://127.0.0.1:" + U16(value.c_str()) + u"/";
    if (name == "reportlog") {
      services->reportLog = L"Z:" + std::wstring(value.begin(), value.end());
      for (wchar_t& c : services->reportLog) c = c == L'/' ? L'\\' : c;
    }
  }
  return !services->statsBase.empty() && !services->reportLog.empty();
}

// The lines of the report log (one JSON object each).
std::vector<std::string> ReportLogLines(const OperatorServices& services) {
  std::vector<std::string> lines;
  std::ifstream file(services.reportLog.c_str(), std::ios::binary);
  std::string line;
  while (std::getline(file, line)) lines.push_back(line);
  return lines;
}

// The stage types of `account`'s reports among the log's lines from `from` on.
std::vector<int> StagesArrived(const OperatorServices& services, const std::string& account, size_t from) {
  std::vector<int> stages;
  std::vector<std::string> lines = ReportLogLines(services);
  const std::string who = "\"account\": \"" + account + "\"";
  const std::string type = "\"stage_type\": ";
  for (size_t i = from; i < lines.size(); ++i) {
    size_t at = lines[i].find(type);
    if (lines[i].find(who) == std::string::npos || at == std::string::npos) continue;
    stages.push_back(std::atoi(lines[i].c_str() + at + type.size()));
  }
  return stages;
}

std::u16string CommandLine(const Servers& s, const std::u16string& extra = u"") {
  std::u16string cdn = Base(s) + u"cdn/";
  return u"ID=p1,Key=k1,Ip=127.0.0.1,Port=8001,RectID=7,Servername=S,cdnurl=" + cdn + u",resurl=" + cdn +
         u",version=v1,charIndex=3" + extra;
}

std::vector<std::u16string> PluginTextsSince(size_t from) {
  auto& texts = PluginWindow::Instance().texts;
  return std::vector<std::u16string>(texts.begin() + std::min(from, texts.size()), texts.end());
}

bool FileThere(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string ReadFileBytes(const std::wstring& path) {
  std::string out;
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return out;
  char buffer[4096];
  DWORD n = 0;
  while (::ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0) out.append(buffer, n);
  ::CloseHandle(file);
  return out;
}

bool WriteFileBytes(const std::wstring& path, const std::string& bytes) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
            written == bytes.size();
  return ::CloseHandle(file) && ok;
}

// The trace lines written since `from` lines.
std::vector<std::u16string> NewLines(HaulmarkRun& run, size_t from) {
  auto lines = TraceLines(run.Trace());
  return std::vector<std::u16string>(lines.begin() + std::min(from, lines.size()), lines.end());
}


BOOL CALLBACK CollectClientWindow(HWND window, LPARAM found) {
  wchar_t name[64] = L"";
  ::GetClassNameW(window, name, 64);
  if (std::wstring(name) == L"HmSampleClient") reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
  return TRUE;
}

// The sample client's windows (class "HmSampleClient"): top-level ones, and
// those moved into `parent`.
std::vector<HWND> ClientWindows(HWND parent = nullptr) {
  std::vector<HWND> found;
  if (parent != nullptr) {
    ::EnumChildWindows(parent, CollectClientWindow, reinterpret_cast<LPARAM>(&found));
  } else {
    ::EnumWindows(CollectClientWindow, reinterpret_cast<LPARAM>(&found));
  }
  return found;
}

struct StartupSearch {
  DWORD process;
  HWND found;
};

BOOL CALLBACK MatchStartupWindow(HWND window, LPARAM parameter) {
  auto* s = reinterpret_cast<StartupSearch*>(parameter);
  DWORD process = 0;
  ::GetWindowThreadProcessId(window, &process);
  RECT r;
  ::GetWindowRect(window, &r);
  if (process == s->process && (::GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_LAYERED) != 0 &&
      r.right - r.left == 370 && r.bottom - r.top == 99) {
    s->found = window;
    return FALSE;
  }
  return TRUE;
}

// The start-up window of the program that owns `main` (layered, 370 x 99),
// shown or not; null when none.
HWND StartupWindowOf(HWND main) {
  StartupSearch search = {0, nullptr};
  ::GetWindowThreadProcessId(main, &search.process);
  ::EnumWindows(MatchStartupWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Every expected line occurs in `lines` in this order (others may come between).
bool InOrder(const std::vector<std::u16string>& lines, const std::vector<std::u16string>& expected) {
  int at = 0;
  for (const auto& e : expected) {
    at = FindLine(lines, e, at);
    if (at < 0) return false;
    ++at;
  }
  return true;
}

TEST(HaulmarkE2E, DownloadsTheFirstSetAnswersEveryCommandAndShutsDownInOrder) {
  Servers servers;
  ASSERT_TRUE(FindServers("fast", &servers)) << "run through ctest (haulmark_e2e_servers fixture)";
  // The stage reports go to the operator services, where their arrival is checked.
  OperatorServices services;
  ASSERT_TRUE(FindOperatorServices(&services)) << "run through ctest (hm_services fixture)";
  const size_t reportsBefore = ReportLogLines(services).size();
  HaulmarkRun run(L"main", Config(servers, {}, services.statsBase));
  // The sample client connects once started; the replies that reach it are
  // in its log.
  ClientScript script(run.directory(), "connect\n");
  // What reached the game client so far: its "reply TEXT" lines, each with
  // the ";" that ended it.
  auto replies = [&] {
    std::string bytes;
    for (const std::string& line : script.Lines()) {
      if (line.compare(0, 6, "reply ") == 0) bytes += line.substr(6) + ";";
    }
    return bytes;
  };
  size_t pluginStart = PluginWindow::Instance().texts.size();
  ASSERT_TRUE(run.Start(CommandLine(servers, u",AutoStart=1")));
  // A stranger (the driver) connecting before any game client runs: closed
  // at once, with a trace line.
  {
    GameClient stranger;
    ASSERT_TRUE(stranger.Connect(run.ListenerPort()));
    EXPECT_TRUE(stranger.WaitForClose(10000));
    EXPECT_TRUE(run.WaitForTrace(u"connection refused: not from a game client", 5000)) << Show(TraceLines(run.Trace()));
  }

  // The download runs on the program's own timers.
  auto finished = [&] {
    for (const auto& t : PluginTextsSince(pluginStart))
      if (t == u"DownloadFinished") return true;
    return false;
  };
  ASSERT_TRUE(PumpUntil(finished, 120000)) << Show(TraceLines(run.Trace()));
  auto texts = PluginTextsSince(pluginStart);
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts.front(), u"DownloadStart");
  for (size_t i = 1; i + 1 < texts.size(); ++i) EXPECT_EQ(texts[i].substr(0, 8), u"Percent=") << Utf8(texts[i]);
  EXPECT_TRUE(FileThere(run.home() + L"data\\GameResources\\FirstScene\\FirstScene.tresource"));
  EXPECT_TRUE(FileThere(run.home() + L"data\\xml\\AdvLoadSceneObjects.xml"));
  EXPECT_TRUE(run.WaitForTrace(u"进入游戏成功", 30000)) << Show(TraceLines(run.Trace()));
  auto startLines = TraceLines(run.Trace());
  EXPECT_TRUE(InOrder(startLines, {u"firewall authorise zrexe ", u"character slot 3", u"crash handler installed",
                                   u"browser emulation set", u"begin getstate", u"end getstate", u"Lach程序启动",
                                   u"listener port ", u"server choice page " + Base(servers) +
                                       u"platform/zonelist.html?",
                                   u"游戏开始下载", u"start-up window prepared", u"start-up window shown",
                                   u"游戏在启动中", u"entergame-4", u"entergame-5", u"entergame-6", u"客户端登录中",
                                   u"进入游戏成功"}))
      << Show(startLines);

  // The game client connects; the link is up once a reply reaches it.
  ASSERT_TRUE(script.WaitFor("connected " + std::to_string(run.ListenerPort()), 30000)) << script.Show();
  PumpUntil([&] {
    run.Send(u"WebShow:");
    return PumpUntil([&] { return !replies().empty(); }, 100);
  }, 10000);
  ASSERT_EQ(replies().substr(0, 10), "webhide,0;") << script.Show();
  PumpUntil([] { return false; }, 300);  // the replies of the other tries
  // A stranger connecting while the client runs is closed at once too, and
  // takes nothing from it: the replies below still reach the client.
  const size_t refusedBefore = [&] {
    size_t n = 0;
    for (const auto& line : TraceLines(run.Trace())) n += line.rfind(u"connection refused: not from a game client", 0) == 0;
    return n;
  }();
  GameClient stranger;
  ASSERT_TRUE(stranger.Connect(run.ListenerPort()));
  EXPECT_TRUE(stranger.WaitForClose(10000));
  EXPECT_TRUE(PumpUntil([&] {
    size_t n = 0;
    for (const auto& line : TraceLines(run.Trace())) n += line.rfind(u"connection refused: not from a game client", 0) == 0;
    return n > refusedBefore;
  }, 5000)) << Show(TraceLines(run.Trace()));
  stranger.Close();

  const std::u16string stats = u" to " + services.statsBase;
  const std::u16string mainWindow = Num(reinterpret_cast<intptr_t>(run.window()));
  std::u16string tooLong = u"cmd_lighticon:" + std::u16string(600, u'x');
  struct Row {
    std::u16string command;
    std::vector<std::u16string> trace;   // new trace lines, in order (prefixes)
    std::string reply;                   // bytes that reached the game client
    std::vector<std::u16string> plugin;  // texts to the plug-in window
    std::u16string status;               // the status line afterwards (empty: not checked)
    bool quiet = false;                  // no trace line, reply, text or status change at all
    bool startupShown = false;           // the start-up window is on the screen afterwards
  };
  std::vector<Row> rows = {
      {u"cmd_startlogin:", {u"p开始登录", u"report stage 9 " + stats}, "", {}, u""},
      {u"cmd_loginsuccess:", {u"p登录成功", u"report stage 10 "}, "", {}, u""},
      {u"cmd_createrolepage:", {u"p角色创建界面", u"report stage 11 "}, "", {}, u""},
      {u"cmd_clickcreaterole:", {u"p点击创建角色按钮", u"report stage 12 "}, "", {}, u""},
      {u"cmd_sendcreaterole:",
       {u"p发送创建角色信息", u"report stage 4 ", u"report stage 5 ", u"report stage 6 ", u"report stage 7 ",
        u"report stage 8 ", u"report stage 9 ", u"report stage 10 ", u"report stage 11 ", u"report stage 12 ",
        u"report stage 101 ", u"report stage 13 "},
       "", {}, u""},
      {u"cmd_createrolesuccess:", {u"p角色创建成功", u"report stage 14 "}, "", {}, u""},
      {u"cmd_loadsceneover:",
       {u"p进入场景", u"report stage 11 ", u"report stage 12 ", u"report stage 13 ", u"report stage 14 ",
        u"report stage 15 "},
       "", {}, u""},
      {u"cmd_finishfirsttask:", {u"p完成第一个任务", u"report stage 16 "}, "", {}, u""},
      {u"cmd_level3:", {u"达到3级", u"report stage 17 "}, "", {}, u""},
      {u"cmd_startconnectserver:", {u"p链接服务器", u"report stage 5 ", u"report stage 6 ", u"report stage 7 "}, "", {}, u""},
      {u"cmd_connectserversuccess:", {u"p链接服务器成功", u"report stage 8 "}, "", {}, u""},
      {u"cmd_showvipgs:", {}, "", {}, u"", true},
      // No launch.exe beside the program here: the start fails, and says so.
      {u"cmd_startsinglelaunch:", {u"LaunchProcess \"", u"LaunchProcess failed "}, "", {}, u""},
      {u"show:1", {}, "", {}, u"未知的命令show:1"},
      {u"WebHide:", {}, "webhide,1;", {}, u""},
      {u"WebShow:", {}, "webhide,0;", {}, u""},
      // The shop pop-up's page addresses, decided where the web control
      // reports the navigation: a key for every client, the way back after
      // a VIP page for the current one (sent without ";", which the reading
      // of the client's log adds), an account and key for every client.
      {u"cmd_buygoodspay:pfkey:K1", {}, "b,K1;", {}, u""},
      {u"cmd_openvip:tcommand:back", {}, "brushlz,0;", {}, u""},
      {u"cmd_lanzuan:pram:p1_k1", {}, "idandkey,p1|k1;", {}, u""},
      {u"cmd_resetdownload:", {u"开始加载地图"}, "", {}, u""},
      {u"cmd_downloadover:", {u"地图加载完毕"}, "", {}, u""},
      {u"cmd_appquite:", {u"start-up window hidden", u"launcher buttons shown"},
       "", {}, u"服务器【S】工作正常"},
      // The start-up window, hidden by the return to the server choice, is
      // shown again.
      {u"show:", {}, "", {}, u"", false, true},
      {u"cmd_msg:正在进入游戏", {}, "", {}, u"正在进入游戏"},
      {u"cmd_invatefriend:", {}, "", {}, u""},
      {u"cmd_gameplaying:1", {}, "", {}, u""},
      {u"cmd_getpfkey:", {}, "", {}, u""},
      {u"cmd_buygoodspay:http://pay/x?a=1", {}, "", {}, u""},
      {u"cmd_paybox:C:\\windows\\notepad.exe", {u"cmd_paybox: not an http address: C:\\windows\\notepad.exe"}, "", {}, u""},
      {u"cmd_errorid:5", {}, "", {}, u"", true},
      {u"cmd_lanzuan:http://l/", {}, "", {}, u""},
      {u"cmd_lighticon:http://i/|300|200|标题|x", {}, "", {}, u""},
      {u"cmd_lighticon:a|1|2", {u"cmd格式错误"}, "", {}, u""},
      {tooLong, {u"strurl.Length()>=150"}, "", {}, u""},
      {u"cmd_openvip:http://v/", {}, "", {}, u""},
      {u"cmd_playchange:", {u"report stage 11 ", u"report stage 12 ", u"report stage 13 ", u"report stage 14 ",
                            u"report stage 15 "}, "", {}, u""},
      // The client was ended by "cmd_appquite:": only the plug-in is told.
      {u"cmd_brigtclient:", {}, "", {u"GHwnd=" + mainWindow, u"ClassName=Velmora"}, u""},
      {u"cmd_relogin:", {}, "", {}, u""},
      {u"cmd_downloadfile:data/Plain/Readme.txt", {}, "", {}, u""},
      {u"cmd_nosuch:1", {}, "", {}, u"未知的命令cmd_nosuch:1"},
      {u"cmd_msg:", {}, "", {}, u""},
  };
  for (const Row& row : rows) {
    size_t traceStart = TraceLines(run.Trace()).size();
    size_t pluginAt = PluginWindow::Instance().texts.size();
    const std::u16string statusBefore = run.Status();
    const size_t replyAt = replies().size();
    ASSERT_TRUE(run.Send(row.command)) << Utf8(row.command);
    // The reply reaches the client's log through its reader: the expected
    // one is waited for, then a moment more for anything beyond it.
    PumpUntil([&] { return !row.reply.empty() && replies().size() >= replyAt + row.reply.size(); },
              row.reply.empty() ? 0 : 5000);
    PumpUntil([&] { return PluginTextsSince(pluginAt).size() >= row.plugin.size(); }, 5000);
    PumpUntil([] { return false; }, 300);
    std::string reply = replies().substr(replyAt);
    auto lines = NewLines(run, traceStart);
    EXPECT_TRUE(InOrder(lines, row.trace)) << Utf8(row.command).substr(0, 60) << "\n" << Show(lines);
    EXPECT_EQ(reply, row.reply) << Utf8(row.command);
    EXPECT_EQ(PluginTextsSince(pluginAt), row.plugin) << Utf8(row.command);
    if (!row.status.empty()) {
      EXPECT_EQ(Utf8(run.Status()), Utf8(row.status)) << Utf8(row.command);
    }
    if (row.startupShown) {
      HWND startup = StartupWindowOf(run.window());
      EXPECT_TRUE(startup != nullptr && ::IsWindowVisible(startup)) << Utf8(row.command);
    }
    if (row.quiet) {
      EXPECT_TRUE(lines.empty()) << Utf8(row.command) << "\n" << Show(lines);
      EXPECT_EQ(Utf8(run.Status()), Utf8(statusBefore)) << Utf8(row.command);
    }
    // The client ended with "cmd_appquite:": its connection leaves the list
    // (before the quiet rows that follow).
    if (row.command == u"cmd_appquite:") {
      EXPECT_TRUE(run.WaitForTrace(u"game client connection closed", 10000)) << Show(TraceLines(run.Trace()));
    }
  }
  // The stages the commands reported arrived at the operator services, in
  // order (each report is sent before its command returns). Not a first run
  // (the home directory is the program's own): nothing is sent until the
  // player creates a character, though every report is traced.
  const std::vector<int> reported = {4, 5, 6, 7, 8, 9, 10, 11, 12, 101, 13, 14, 11, 12, 13, 14, 15,
                                     16, 17, 5, 6, 7, 8, 11, 12, 13, 14, 15};
  EXPECT_TRUE(PumpUntil([&] { return StagesArrived(services, "p1", reportsBefore).size() >= reported.size(); }, 10000));
  EXPECT_EQ(StagesArrived(services, "p1", reportsBefore), reported);
  // "cmd_gameplaying:1" stopped the status-message watchdog: six more status
  // messages only change the status line; the watchdog would have switched
  // the windows (the start-up window hidden, the main window moved to the
  // game view's size and drawn plainly, or the game ended).
  {
    RECT before = {}, after = {};
    ::GetWindowRect(run.window(), &before);
    const LONG_PTR styleBefore = ::GetWindowLongPtrW(run.window(), GWL_EXSTYLE);
    size_t traceStart = TraceLines(run.Trace()).size();
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(run.Send(u"cmd_msg:" + Num(i)));
    EXPECT_EQ(run.Status(), u"5");
    ::GetWindowRect(run.window(), &after);
    EXPECT_TRUE(::EqualRect(&before, &after)) << "the main window was moved";
    EXPECT_EQ(::GetWindowLongPtrW(run.window(), GWL_EXSTYLE), styleBefore);
    auto lines = NewLines(run, traceStart);
    EXPECT_EQ(FindLine(lines, u"start-up window hidden"), -1) << Show(lines);
    EXPECT_EQ(FindLine(lines, u"KillProcessByName"), -1) << Show(lines);
    ASSERT_TRUE(run.Send(u"cmd_msg:"));
  }
  // "cmd_msg:" with nothing after it clears the status line.
  EXPECT_EQ(run.Status(), u"");
  // The file asked for on demand arrives.
  EXPECT_TRUE(PumpUntil([&] { return FileThere(run.home() + L"data\\Plain\\Readme.txt"); }, 30000));

  // Private messages: the window size request, and account pointers from
  // another process, which are refused.
  DWORD_PTR result = 9;
  ASSERT_TRUE(::SendMessageTimeoutW(run.window(), WM_USER + 6, 400, 300, SMTO_NORMAL, 5000, &result));
  EXPECT_EQ(result, 1u);
  RECT rect;
  ::GetWindowRect(run.window(), &rect);
  EXPECT_EQ(rect.right - rect.left, 400);
  EXPECT_EQ(rect.bottom - rect.top, 300);
  // The size the window has is no change. In the launcher view the layered
  // painting gives the window its background's size again once it repaints,
  // so the size is asked again until the window has settled.
  EXPECT_TRUE(PumpUntil(
      [&] {
        RECT now;
        ::GetWindowRect(run.window(), &now);
        return ::SendMessageTimeoutW(run.window(), WM_USER + 6, now.right - now.left, now.bottom - now.top,
                                     SMTO_NORMAL, 5000, &result) != 0 &&
               result == 0u;
      },
      10000));
  ::SendMessageTimeoutW(run.window(), WM_USER + 12, 0x1000, 0x2000, SMTO_NORMAL, 5000, &result);
  EXPECT_TRUE(run.WaitForTrace(u"WM_USER+12 refused: not sent from this process", 5000));
  ::PostMessageW(run.window(), WM_USER + 12, 0x1000, 0x2000);
  EXPECT_TRUE(PumpUntil([&] {
    auto lines = TraceLines(run.Trace());
    int first = FindLine(lines, u"WM_USER+12 refused");
    return first >= 0 && FindLine(lines, u"WM_USER+12 refused", first + 1) >= 0;
  }, 5000));

  // Shutdown: downloads stopped, no connection left to drain (the client's
  // went with it), "GameOver" to the plug-in window, exit code 0.
  size_t pluginAtClose = PluginWindow::Instance().texts.size();
  ::PostMessageW(run.window(), WM_CLOSE, 0, 0);
  DWORD code = 1;
  ASSERT_TRUE(run.WaitForExit(30000, &code));
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(PluginTextsSince(pluginAtClose), std::vector<std::u16string>{u"GameOver"});
  auto endLines = TraceLines(run.Trace());
  EXPECT_TRUE(InOrder(endLines, {u"closing", u"downloads stopped", u"game clients closed 0", u"GameOver sent"}))
      << Show(endLines);
}

// Many strangers at the listener when the program closes: each is refused,
// the game client keeps its connection to the end, and the exit and
// "GameOver" come within a bound (the drain is bounded in total).
TEST(HaulmarkE2E, StrangersAtTheListenerNeitherTakeTheLinkNorHoldTheExit) {
  Servers servers;
  ASSERT_TRUE(FindServers("fast", &servers));
  HaulmarkRun run(L"strangers", Config(servers));
  ClientScript script(run.directory(), "connect\nwait-reply webhide,1 60000\nlog replied\n");
  ASSERT_TRUE(run.Start(CommandLine(servers, u",AutoStart=1")));
  ASSERT_TRUE(run.WaitForTrace(u"进入游戏成功", 120000)) << Show(TraceLines(run.Trace()));
  const int port = run.ListenerPort();
  ASSERT_TRUE(script.WaitFor("connected " + std::to_string(port), 30000)) << script.Show();

  // 200 connections, not waited for (the listener's backlog is short).
  std::vector<SOCKET> strangers;
  for (int i = 0; i < 200; ++i) {
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    u_long nonBlocking = 1;
    ::ioctlsocket(s, FIONBIO, &nonBlocking);
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<u_short>(port));
    ::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to);
    strangers.push_back(s);
  }
  // Some are refused while the client's replies still arrive.
  EXPECT_TRUE(run.WaitForTrace(u"connection refused: not from a game client", 20000)) << Show(TraceLines(run.Trace()));
  ASSERT_TRUE(run.Send(u"WebHide:"));
  EXPECT_TRUE(script.WaitFor("note replied", 10000)) << script.Show();

  size_t pluginAtClose = PluginWindow::Instance().texts.size();
  const DWORD start = ::GetTickCount();
  ::PostMessageW(run.window(), WM_CLOSE, 0, 0);
  DWORD code = 1;
  ASSERT_TRUE(run.WaitForExit(30000, &code)) << "not within 30 s";
  std::printf("exit %lu ms after WM_CLOSE with 200 strangers at the listener\n",
              static_cast<unsigned long>(::GetTickCount() - start));
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(PluginTextsSince(pluginAtClose), std::vector<std::u16string>{u"GameOver"});
  auto lines = TraceLines(run.Trace());
  EXPECT_TRUE(InOrder(lines, {u"closing", u"downloads stopped", u"game clients closed 1", u"GameOver sent"}))
      << Show(lines);
  // Nothing ever reached a stranger.
  for (SOCKET s : strangers) {
    char buffer[64];
    EXPECT_LE(::recv(s, buffer, sizeof buffer, 0), 0);
    ::closesocket(s);
  }
}

TEST(HaulmarkE2E, HiddenStartReportsThreeTimesAndStaysOutOfSight) {
  Servers servers;
  ASSERT_TRUE(FindServers("fast", &servers));
  HaulmarkRun run(L"hidden", Config(servers));
  size_t pluginStart = PluginWindow::Instance().texts.size();
  ASSERT_TRUE(run.Start(CommandLine(servers, u",ShowFlag=1")));
  ASSERT_TRUE(run.WaitForTrace(u"report stage 101", 10000));
  auto lines = TraceLines(run.Trace());
  const std::u16string stats = u" DownloadStart to " + Base(servers) + u"stats/";
  EXPECT_TRUE(InOrder(lines, {u"report stage 1" + stats, u"report stage 2" + stats, u"report stage 101" + stats}))
      << Show(lines);
  EXPECT_EQ(FindLine(lines, u"server choice page"), -1) << Show(lines);
  EXPECT_EQ(FindLine(lines, u"news not downloaded"), -1) << Show(lines);
  RECT rect;
  // The window is made zero-sized, then taken off the taskbar, once the
  // reports are sent (each takes the round trip to the statistics service).
  PumpUntil([&] {
    ::GetWindowRect(run.window(), &rect);
    LONG exStyle = ::GetWindowLongW(run.window(), GWL_EXSTYLE);
    return rect.right - rect.left == 0 && rect.bottom - rect.top == 0 && (exStyle & WS_EX_TOOLWINDOW) != 0;
  }, 10000);
  ::GetWindowRect(run.window(), &rect);
  EXPECT_EQ(rect.right - rect.left, 0);
  EXPECT_EQ(rect.bottom - rect.top, 0);
  LONG style = ::GetWindowLongW(run.window(), GWL_EXSTYLE);
  EXPECT_NE(style & WS_EX_TOOLWINDOW, 0);
  EXPECT_EQ(style & WS_EX_APPWINDOW, 0);

  // In plug-in mode "cmd_appquite:" ends the program.
  ASSERT_TRUE(run.Send(u"cmd_appquite:"));
  DWORD code = 1;
  ASSERT_TRUE(run.WaitForExit(30000, &code));
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(PluginTextsSince(pluginStart), (std::vector<std::u16string>{u"GameOver", u"GameOver"}));
  lines = TraceLines(run.Trace());
  EXPECT_TRUE(InOrder(lines, {u"KillProcessByName vlm.exe ", u"GameOver sent"})) << Show(lines);
}

TEST(HaulmarkE2E, HiddenStartEndsWhenThePluginWindowGoes) {
  Servers servers;
  ASSERT_TRUE(FindServers("fast", &servers));
  HWND page = ::CreateWindowExW(0, L"STATIC", L"page", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(page, nullptr);
  HaulmarkRun run(L"hidden_parent", Config(servers));
  ASSERT_TRUE(run.Start(CommandLine(servers, u",ShowFlag=1,PHWND=" + Num(reinterpret_cast<intptr_t>(page))), true,
                        false));
  PumpUntil([] { return false; }, 1500);
  EXPECT_TRUE(run.Running());
  ::DestroyWindow(page);
  DWORD code = 1;
  EXPECT_TRUE(run.WaitForExit(15000, &code));
  EXPECT_EQ(code, 0u);
  auto lines = TraceLines(run.Trace());
  EXPECT_TRUE(InOrder(lines, {u"game clients closed 0", u"GameOver sent"})) << Show(lines);
}

// A page window on a thread of its own that, once armed, stops answering
// inside the handler of the next text it gets, for 20 s or until released.
class HangingPage {
 public:
  HangingPage() {
    release_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE ready = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    thread_ = std::thread([this, ready] {
      WNDCLASSW c = {};
      c.lpfnWndProc = &HangingPage::Procedure;
      c.hInstance = ::GetModuleHandleW(nullptr);
      c.lpszClassName = L"HaulmarkTestHangingPage";
      ::RegisterClassW(&c);
      window_ = ::CreateWindowExW(0, c.lpszClassName, L"page", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                  c.hInstance, nullptr);
      ::SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
      ::SetEvent(ready);
      MSG m;
      while (::GetMessageW(&m, nullptr, 0, 0) > 0) ::DispatchMessageW(&m);
    });
    ::WaitForSingleObject(ready, 10000);
    ::CloseHandle(ready);
  }
  ~HangingPage() {
    ::SetEvent(release_);
    ::PostMessageW(window_, WM_QUIT, 0, 0);
    thread_.join();
    ::CloseHandle(release_);
  }
  HWND handle() const { return window_; }
  void Arm() { armed_ = true; }
  bool Hung() const { return hung_; }
  bool Woke() const { return woke_; }

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<HangingPage*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_COPYDATA && self != nullptr) {
      if (self->armed_ && !self->hung_) {
        self->hung_ = true;
        ::WaitForSingleObject(self->release_, 20000);
        self->woke_ = true;
      }
      return TRUE;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
  }

  HANDLE release_ = nullptr;
  std::thread thread_;
  HWND window_ = nullptr;
  std::atomic<bool> armed_{false};
  std::atomic<bool> hung_{false};
  std::atomic<bool> woke_{false};
};

// The page's browser thread stops answering while the download runs: the
// program's own window keeps answering, the text it could not give is
// traced, and WM_CLOSE ends it while the page is still hung ("GameOver"
// included, it waits for the page no longer than its own bound).
TEST(HaulmarkE2E, AHungPageNeitherFreezesTheProgramNorHoldsUpItsExit) {
  Servers servers;
  ASSERT_TRUE(FindServers("slow", &servers));
  HangingPage page;
  HaulmarkRun run(L"hung page", Config(servers));
  ASSERT_TRUE(run.Start(CommandLine(servers, u",AutoStart=1,PHWND=" + Num(reinterpret_cast<intptr_t>(page.handle()))),
                        true, false));
  page.Arm();
  // "DownloadStart" and "Percent=" every second while the download runs.
  ASSERT_TRUE(PumpUntil([&] { return page.Hung(); }, 60000)) << Show(TraceLines(run.Trace()));
  ASSERT_TRUE(run.WaitForTrace(u"plug-in window text not taken: ", 15000)) << Show(TraceLines(run.Trace()));
  DWORD_PTR answer = 0;
  EXPECT_NE(::SendMessageTimeoutW(run.window(), WM_NULL, 0, 0, SMTO_NORMAL, 5000, &answer), 0);
  ::PostMessageW(run.window(), WM_CLOSE, 0, 0);
  DWORD code = 1;
  EXPECT_TRUE(run.WaitForExit(15000, &code)) << Show(TraceLines(run.Trace()));
  EXPECT_FALSE(page.Woke()) << "the exit waited for the page";
  EXPECT_EQ(code, 0u);
  auto lines = TraceLines(run.Trace());
  EXPECT_TRUE(InOrder(lines, {u"plug-in window text not taken: ", u"closing", u"downloads stopped", u"GameOver sent"}))
      << Show(lines);
}

TEST(HaulmarkE2E, StartUpEdgeCases) {
  Servers servers;
  ASSERT_TRUE(FindServers("fast", &servers));
  const std::u16string login = u"server choice page " + Base(servers) + u"platform/zonelist.html?";
  struct Case {
    const wchar_t* directory;
    std::vector<std::u16string> extraConfig;
    const char* qdText;                      // qd.txt content, or null
    std::u16string arguments;                // added to the command line
    std::vector<std::u16string> expected;    // trace lines in order
    std::vector<std::u16string> absent;      // trace line prefixes that must not occur
  } cases[] = {
      // A channel directory: the login address carries the position code.
      {L"abcq!37", {}, "first\r\nPOS7\r\n", u"", {login + u"&pos=POS7"}, {u"report install"}},
      // An ad directory: the install report at start-up and again when the
      // download starts.
      {L"x$ad7", {u"adreporturl=http://127.0.0.1:8098/b/ad/s/weiduan/"}, nullptr, u",AutoStart=1",
       {u"report install 0 $ad7 to http://127.0.0.1:8098/b/ad/s/weiduan/", u"report install 1 $ad7 to "}, {}},
      // A channel setting: the login address carries channel, machine code, first-time flag.
      {L"qudao", {u"qudao=abc"}, nullptr, u"", {u"shortcut Tharnis_abc", login + u"&channel=abc&mcode="}, {}},
      {L"plain", {}, nullptr, u"", {u"shortcut Tharnis", login}, {u"shortcut Tharnis_"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(std::u16string(c.directory, c.directory + wcslen(c.directory))));
    HaulmarkRun run(c.directory, Config(servers, c.extraConfig));
    if (c.qdText != nullptr) {
      HANDLE f = ::CreateFileW((run.directory() + L"qd.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
      DWORD n = 0;
      ::WriteFile(f, c.qdText, static_cast<DWORD>(strlen(c.qdText)), &n, nullptr);
      ::CloseHandle(f);
    }
    ASSERT_TRUE(run.Start(CommandLine(servers, c.arguments)));
    PumpUntil([&] { return InOrder(TraceLines(run.Trace()), c.expected); }, 10000);
    auto lines = TraceLines(run.Trace());
    EXPECT_TRUE(InOrder(lines, c.expected)) << Show(lines);
    for (const auto& a : c.absent) EXPECT_EQ(FindLine(lines, a), -1) << Utf8(a) << "\n" << Show(lines);
    EXPECT_EQ(run.Close(), 0);
  }

  // The ad marker: written on the first start, so the second sends nothing.
  HaulmarkRun first(L"x$ad8", Config(servers));
  ASSERT_TRUE(first.Start(CommandLine(servers)));
  EXPECT_EQ(first.Close(), 0);
  EXPECT_TRUE(FileThere(first.directory() + L"NX_ad.txt"));
  ASSERT_TRUE(first.Start(CommandLine(servers)));
  EXPECT_EQ(FindLine(TraceLines(first.Trace()), u"report install"), -1);
  EXPECT_EQ(first.Close(), 0);

  // Without "charIndex=" the slot is drawn from 1 to 4.
  HaulmarkRun slot(L"slot", Config(servers));
  ASSERT_TRUE(slot.Start(u"ID=p1"));
  auto slotLines = TraceLines(slot.Trace());
  int at = FindLine(slotLines, u"character slot ");
  ASSERT_GE(at, 0);
  std::u16string drawn = slotLines[at].substr(15);
  EXPECT_TRUE(drawn == u"1" || drawn == u"2" || drawn == u"3" || drawn == u"4") << Utf8(drawn);
  EXPECT_EQ(slot.Close(), 0);
}

TEST(HaulmarkE2E, DesktopShortcutNames) {
  Servers servers;
  ASSERT_TRUE(FindServers("fast", &servers));
  wchar_t desktop[MAX_PATH] = L"";
  ASSERT_EQ(::SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, 0, desktop), S_OK);
  std::wstring d = std::wstring(desktop) + L"\\";
  struct Case {
    const wchar_t* directory;
    std::vector<std::u16string> config;
    std::u16string arguments;
    const wchar_t* link;  // null: none
  } cases[] = {
      {L"link_plain", {}, u"", L"Tharnis.lnk"},
      {L"link_qudao", {u"qudao=abc"}, u"", L"Tharnis_abc.lnk"},
      {L"link_refused", {u"qudao=xyz"}, u",NoShortCut=1", nullptr},
      {L"webq!55", {}, u",LOGINTYPE=web", L"55-Tharnis.lnk"},
      {L"deskq!56", {}, u"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(std::u16string(c.directory, c.directory + wcslen(c.directory))));
    for (const wchar_t* name : {L"Tharnis.lnk", L"Tharnis_abc.lnk", L"Tharnis_xyz.lnk", L"55-Tharnis.lnk", L"56-Tharnis.lnk"})
      ::DeleteFileW((d + name).c_str());
    HaulmarkRun run(c.directory, Config(servers, c.config));
    ASSERT_TRUE(run.Start(CommandLine(servers, c.arguments)));
    if (c.link != nullptr) {
      EXPECT_TRUE(FileThere(d + c.link));
    } else {
      for (const wchar_t* name : {L"Tharnis.lnk", L"Tharnis_xyz.lnk", L"56-Tharnis.lnk"}) EXPECT_FALSE(FileThere(d + name));
    }
    EXPECT_EQ(run.Close(), 0);
  }
}

TEST(HaulmarkE2E, ListenerTakesTheNextPortWhenItsOwnIsBusy) {
  Servers servers;
  ASSERT_TRUE(FindServers("fast", &servers));
  // Holds 15151 (or finds it held by someone else already).
  SOCKET holder = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(15151);
  ::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(holder, 1);
  HaulmarkRun run(L"busy", Config(servers));
  ASSERT_TRUE(run.Start(CommandLine(servers)));
  int port = run.ListenerPort();
  EXPECT_GT(port, 15151);
  GameClient client;
  EXPECT_TRUE(client.Connect(port));
  ::closesocket(holder);
  client.Close();
  EXPECT_EQ(run.Close(), 0);
}

TEST(HaulmarkE2E, FullInstallerRunsOnlyWhenDownloadedWhole) {
  Servers servers;
  ASSERT_TRUE(FindServers("fast", &servers));
  std::wstring root(servers.root.begin(), servers.root.end());
  std::wstring served = root + L"\\www\\WebGame\\Plug\\";
  std::wstring installer = served + L"ReleaseFullZr.exe";
  std::wstring statement = installer + L".statement";
  ::DeleteFileW(installer.c_str());
  ::DeleteFileW(statement.c_str());

  // Not on the server: a normal start, nothing placed or run.
  HaulmarkRun missing(L"dp_missing", Config(servers));
  ASSERT_TRUE(missing.Start(CommandLine(servers, u",DP=1")));
  EXPECT_TRUE(missing.WaitForTrace(u"full installer not downloaded", 5000));
  EXPECT_FALSE(FileThere(missing.home() + L"dpp.exe"));
  EXPECT_EQ(missing.Close(), 0);

  // The stand-in installer as the fixture published it, with the operator's
  // signed statement (servers_fast/signed/).
  ::CreateDirectoryW((root + L"\\www\\WebGame").c_str(), nullptr);
  ::CreateDirectoryW(served.c_str(), nullptr);
  std::wstring signedCopy = root + L"\\signed\\ReleaseFullZr.exe";
  ASSERT_TRUE(::CopyFileW(signedCopy.c_str(), installer.c_str(), FALSE));
  std::string good = ReadFileBytes(signedCopy + L".statement");
  ASSERT_NE(good.find("\nsignature="), std::string::npos);
  std::string damaged = good;
  size_t digit = damaged.find("\nsignature=") + 30;
  damaged[digit] = damaged[digit] == '0' ? '1' : '0';

  // Served whole but unsigned, with a damaged signature, or with the
  // operator's statement of another file (the manifest's): refused,
  // nothing run or left, the normal start goes on.
  struct Refused {
    const wchar_t* run;
    std::string statement;  // empty: none served
    const char16_t* trace;
  } refused[] = {
      {L"dp_unsigned", "", u"full installer not signed, not started"},
      {L"dp_damaged", damaged, u"full installer signature invalid, not started"},
      {L"dp_other_file", ReadFileBytes(root + L"\\www\\cdn\\v1.zip.statement"),
       u"full installer statement names another file, not started"},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(Utf8(std::u16string(c.run, c.run + wcslen(c.run))));
    ::DeleteFileW(statement.c_str());
    if (!c.statement.empty()) {
      ASSERT_TRUE(WriteFileBytes(statement, c.statement));
    }
    HaulmarkRun run(c.run, Config(servers));
    ASSERT_TRUE(run.Start(CommandLine(servers, u",DP=1")));
    EXPECT_TRUE(run.WaitForTrace(c.trace, 10000)) << Show(TraceLines(run.Trace()));
    EXPECT_TRUE(run.WaitForTrace(u"Lach程序启动", 10000)) << Show(TraceLines(run.Trace()));
    EXPECT_FALSE(FileThere(run.home() + L"dpp.exe"));
    EXPECT_FALSE(FileThere(run.home() + L"installer_ran.txt"));
    // The tests run a demo-key build, which says so first (after the file's "begin" line).
    EXPECT_EQ(FindLine(TraceLines(run.Trace()), u"demo signing key: not for release"), 1);
    EXPECT_EQ(run.Close(), 0);
  }

  // Served with its own statement: downloaded, started, and the program
  // quits without its window; the statement's serial is remembered.
  ASSERT_TRUE(WriteFileBytes(statement, good));
  HaulmarkRun dp(L"dp_served", Config(servers));
  ASSERT_TRUE(dp.Start(CommandLine(servers, u",DP=1"), false));
  DWORD code = 1;
  EXPECT_TRUE(dp.WaitForExit(30000, &code));
  EXPECT_EQ(code, 0u);
  EXPECT_TRUE(FileThere(dp.home() + L"dpp.exe"));
  EXPECT_TRUE(PumpUntil([&] { return FileThere(dp.home() + L"installer_ran.txt"); }, 15000));
  auto lines = TraceLines(dp.Trace());
  EXPECT_EQ(FindLine(lines, u"Lach程序启动"), -1) << Show(lines);
  EXPECT_TRUE(InOrder(lines, {u"LaunchProcess \"", u"GameOver sent"})) << Show(lines);
  const size_t serialAt = good.find("\nserial=") + 8;
  const std::string serial = good.substr(serialAt, good.find('\n', serialAt) - serialAt);
  EXPECT_NE(ReadFileBytes(dp.home() + L"data\\system\\accepted_serials.txt").find("installer:Velmora-fast=" + serial),
            std::string::npos);
  ::DeleteFileW(installer.c_str());
  ::DeleteFileW(statement.c_str());
}

// The pause a demo-key build makes between checking a file and starting it
// (HM_PAUSE_POINT, HM_PAUSE_EVENT): this process, a second one beside the
// program, acts while the program waits there.
class PausePoint {
 public:
  explicit PausePoint(const wchar_t* point) {
    static int count = 0;
    name_ = L"HmPause-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(++count);
    reached_ = ::CreateEventW(nullptr, TRUE, FALSE, (name_ + L".reached").c_str());
    go_ = ::CreateEventW(nullptr, TRUE, FALSE, (name_ + L".go").c_str());
    ::SetEnvironmentVariableW(L"HM_PAUSE_POINT", point);
    ::SetEnvironmentVariableW(L"HM_PAUSE_EVENT", name_.c_str());
  }
  ~PausePoint() {
    Go();
    ::CloseHandle(reached_);
    ::CloseHandle(go_);
  }
  // The program started meanwhile took the variables; later ones must not.
  void Started() {
    ::SetEnvironmentVariableW(L"HM_PAUSE_POINT", nullptr);
    ::SetEnvironmentVariableW(L"HM_PAUSE_EVENT", nullptr);
  }
  bool WaitReached(int timeoutMs) {
    return PumpUntil([&] { return ::WaitForSingleObject(reached_, 0) == WAIT_OBJECT_0; }, timeoutMs);
  }
  void Go() { ::SetEvent(go_); }

 private:
  std::wstring name_;
  HANDLE reached_;
  HANDLE go_;
};

// Every way a second process could put other bytes at `path`: written over
// in place, renamed aside or deleted and replaced by `impostor`. The ways
// that were refused are named in `*refused`; true when the impostor got in.
bool SwapIn(const std::wstring& path, const std::wstring& impostor, std::vector<std::string>* refused) {
  HANDLE writer = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
  if (writer == INVALID_HANDLE_VALUE) {
    refused->push_back("write");
  } else {
    ::CloseHandle(writer);
  }
  if (::CopyFileW(impostor.c_str(), path.c_str(), FALSE)) return true;
  refused->push_back("copy over");
  if (::MoveFileExW(path.c_str(), (path + L".aside").c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return ::CopyFileW(impostor.c_str(), path.c_str(), FALSE) != 0;
  }
  refused->push_back("rename");
  if (::DeleteFileW(path.c_str())) return ::CopyFileW(impostor.c_str(), path.c_str(), FALSE) != 0;
  refused->push_back("delete");
  return false;
}

const std::vector<std::string> kEveryWayRefused{"write", "copy over", "rename", "delete"};

// Between the launcher's check and its start a second process tries to put
// other bytes in its place (the stand-in installer, which would leave its
// marker): the launcher is held without write or delete sharing from its
// hash to the process's creation, so every way is refused and the checked
// bytes are the ones that run.
TEST(HaulmarkE2E, ALauncherSwappedAfterItsCheckNeverRuns) {
  Servers servers;
  ASSERT_TRUE(FindServers("fast", &servers));
  const std::wstring root(servers.root.begin(), servers.root.end());
  const std::wstring impostor = root + L"\\signed\\ReleaseFullZr.exe";
  ASSERT_TRUE(FileThere(impostor));
  HaulmarkRun run(L"swapped launcher", Config(servers));
  ClientScript client(run.directory(), "log quiet\n");
  PausePoint pause(L"launcher");
  ASSERT_TRUE(run.Start(CommandLine(servers, u",AutoStart=1")));
  pause.Started();
  ASSERT_TRUE(pause.WaitReached(120000)) << Show(TraceLines(run.Trace()));
  const std::string checked = ReadFileBytes(run.home() + L"vlm.exe");
  ASSERT_FALSE(checked.empty());
  std::vector<std::string> refused;
  EXPECT_FALSE(SwapIn(run.home() + L"vlm.exe", impostor, &refused));
  EXPECT_EQ(refused, kEveryWayRefused);
  pause.Go();
  ASSERT_TRUE(run.WaitForTrace(u"进入游戏成功", 60000)) << Show(TraceLines(run.Trace()));
  EXPECT_TRUE(client.WaitFor("field 1=p1", 30000)) << "the checked launcher ran\n" << client.Show();
  EXPECT_FALSE(FileThere(run.home() + L"installer_ran.txt")) << "the impostor ran";
  EXPECT_EQ(ReadFileBytes(run.home() + L"vlm.exe") == checked, true);
  EXPECT_EQ(run.Close(), 0);
  EXPECT_TRUE(PumpUntil([] { return ClientWindows().empty(); }, 15000)) << "ended at exit";
}

// The same for the full installer ("dpp.exe"): between the check of its
// statement and its start, the sample game client (which would leave its
// log beside itself) cannot take its place.
TEST(HaulmarkE2E, AnInstallerSwappedAfterItsCheckNeverRuns) {
  Servers servers;
  ASSERT_TRUE(FindServers("fast", &servers));
  const std::wstring root(servers.root.begin(), servers.root.end());
  const std::wstring served = root + L"\\www\\WebGame\\Plug\\";
  const std::wstring installer = served + L"ReleaseFullZr.exe";
  const std::wstring signedCopy = root + L"\\signed\\ReleaseFullZr.exe";
  const std::wstring impostor = root + L"\\game\\vlm.exe";
  ASSERT_TRUE(FileThere(impostor));
  ::CreateDirectoryW((root + L"\\www\\WebGame").c_str(), nullptr);
  ::CreateDirectoryW(served.c_str(), nullptr);
  ASSERT_TRUE(::CopyFileW(signedCopy.c_str(), installer.c_str(), FALSE));
  ASSERT_TRUE(::CopyFileW((signedCopy + L".statement").c_str(), (installer + L".statement").c_str(), FALSE));
  ::SetEnvironmentVariableW(L"HM_SAMPLE_CLIENT_LOG", nullptr);  // an impostor that ran logs beside itself

  HaulmarkRun run(L"swapped installer", Config(servers));
  PausePoint pause(L"installer");
  ASSERT_TRUE(run.Start(CommandLine(servers, u",DP=1"), false));
  pause.Started();
  ASSERT_TRUE(pause.WaitReached(60000)) << Show(TraceLines(run.Trace()));
  std::vector<std::string> refused;
  EXPECT_FALSE(SwapIn(run.home() + L"dpp.exe", impostor, &refused));
  EXPECT_EQ(refused, kEveryWayRefused);
  pause.Go();
  DWORD code = 1;
  EXPECT_TRUE(run.WaitForExit(30000, &code));
  EXPECT_TRUE(PumpUntil([&] { return FileThere(run.home() + L"installer_ran.txt"); }, 15000))
      << "the checked installer ran";
  EXPECT_FALSE(FileThere(run.home() + L"sample_client.log")) << "the impostor ran";
  EXPECT_EQ(ReadFileBytes(run.home() + L"dpp.exe") == ReadFileBytes(signedCopy), true);
  ::DeleteFileW(installer.c_str());
  ::DeleteFileW((installer + L".statement").c_str());
}

// The transfers' partial files (".tmp") anywhere under `home`; with
// `withBytes`, only those that have received some of their body.
int PartialFiles(const std::wstring& home, bool withBytes) {
  int count = 0;
  std::vector<std::wstring> stack = {home};
  while (!stack.empty()) {
    std::wstring dir = stack.back();
    stack.pop_back();
    WIN32_FIND_DATAW found;
    HANDLE find = ::FindFirstFileW((dir + L"*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) continue;
    do {
      std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        stack.push_back(dir + name + L"\\");
      } else if (name.size() > 4 && name.substr(name.size() - 4) == L".tmp" &&
                 (!withBytes || found.nFileSizeLow > 0 || found.nFileSizeHigh > 0)) {
        ++count;
      }
    } while (::FindNextFileW(find, &found));
    ::FindClose(find);
  }
  return count;
}

TEST(HaulmarkE2E, CloseWhileTransfersRunWaitsForThem) {
  Servers servers;
  ASSERT_TRUE(FindServers("slow", &servers));
  HaulmarkRun run(L"slow_close", Config(servers));
  ASSERT_TRUE(run.Start(CommandLine(servers, u",AutoStart=1")));
  ASSERT_TRUE(run.WaitForTrace(u"游戏在下载中", 60000)) << Show(TraceLines(run.Trace()));
  // While the first download runs, the game asks for four more files; the
  // rate-limited server keeps them in flight together.
  for (const char16_t* name : {u"data/Plain/Readme.txt", u"data/kept/Packed.bin", u"res/Texture.dds", u"res/raw.bin"}) {
    ASSERT_TRUE(run.Send(std::u16string(u"cmd_downloadfile:") + name));
  }
  // Transfers in flight: partial files at the same time. (The engine starts
  // a download with room for two transfers and widens it only with each
  // success, so two is what the small sample game reaches.)
  auto partials = [&] { return PartialFiles(run.home(), false); };
  ASSERT_TRUE(PumpUntil([&] { return partials() >= 2; }, 60000)) << Show(TraceLines(run.Trace()));
  EXPECT_EQ(run.Close(60000), 0);
  auto lines = TraceLines(run.Trace());
  EXPECT_TRUE(InOrder(lines, {u"closing", u"downloads stopped", u"GameOver sent"})) << Show(lines);
  // The close waited for every transfer to stop instead of giving up on them.
  EXPECT_EQ(FindLine(lines, u"transfers still running at stop"), -1) << Show(lines);
  // Stopped transfers keep what they received for a later resume.
  EXPECT_GE(partials(), 1);
}

// The milliseconds of the day of a trace line's stamp (" = HH:MM:SS:ms",
// the milliseconds in at least two digits: "12:00:01:05" is 5 ms); -1 when
// the line has none.
long StampMs(const std::u16string& line) {
  size_t at = line.rfind(u" = ");
  if (at == std::u16string::npos) return -1;
  std::string t = Utf8(line.substr(at + 3));
  int h = 0, m = 0, sec = 0, ms = 0;
  if (std::sscanf(t.c_str(), "%d:%d:%d:%d", &h, &m, &sec, &ms) != 4) return -1;
  return ((h * 60L + m) * 60L + sec) * 1000L + ms;
}

// WM_CLOSE while every transfer is held by the CDN in the middle of its
// body (each would wait out its 10 s receive time-out): the downloads stop
// at once, "GameOver" reaches the plug-in window and the process ends well
// within that time-out. Prints the times and each step's share of them
// (scripts/bench-stop.sh runs this test for those figures).
TEST(HaulmarkE2E, CloseWithStalledTransfersStopsAtOnce) {
  Servers servers;
  ASSERT_TRUE(FindServers("stalling", &servers)) << "run through ctest (haulmark_e2e_servers fixture)";
  HaulmarkRun run(L"stalled_close", Config(servers));
  ASSERT_TRUE(run.Start(CommandLine(servers, u",AutoStart=1")));
  ASSERT_TRUE(run.WaitForTrace(u"游戏在下载中", 60000)) << Show(TraceLines(run.Trace()));
  // More transfers: the game asks for the files outside the first set.
  for (const char16_t* name : {u"data/Plain/Readme.txt", u"data/kept/Packed.bin", u"res/Texture.dds", u"res/raw.bin"}) {
    ASSERT_TRUE(run.Send(std::u16string(u"cmd_downloadfile:") + name));
  }
  // Transfers held mid-body: their partial files have bytes.
  auto stalled = [&] { return PartialFiles(run.home(), true); };
  ASSERT_TRUE(PumpUntil([&] { return stalled() >= 2; }, 60000)) << Show(TraceLines(run.Trace()));
  const int held = stalled();

  size_t pluginAtClose = PluginWindow::Instance().texts.size();
  const DWORD start = ::GetTickCount();
  DWORD gameOverAt = 0;
  ::PostMessageW(run.window(), WM_CLOSE, 0, 0);
  // A bound well under the 10 s a transfer waits for a stalled server.
  PumpUntil([&] {
    if (gameOverAt == 0 && !PluginTextsSince(pluginAtClose).empty()) gameOverAt = ::GetTickCount();
    return gameOverAt != 0;
  }, 6000);
  DWORD code = 1;
  ASSERT_TRUE(run.WaitForExit(6000, &code)) << "still running 6 s after WM_CLOSE\n" << Show(TraceLines(run.Trace()));
  const DWORD exitedAt = ::GetTickCount();
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(PluginTextsSince(pluginAtClose), std::vector<std::u16string>{u"GameOver"});

  // The steps, from the trace's own stamps.
  const std::u16string trace = run.Trace();
  const std::vector<std::u16string> raw = StampedTraceLines(trace);
  auto lines = TraceLines(trace);
  const std::vector<std::u16string> steps = {u"closing", u"web windows closed", u"downloads stopped",
                                             u"game clients closed", u"GameOver sent"};
  EXPECT_TRUE(InOrder(lines, steps)) << Show(lines);
  EXPECT_EQ(FindLine(lines, u"transfers still running at stop"), -1) << Show(lines);
  std::printf("stop with %d transfers stalled mid-body: WM_CLOSE to \"GameOver\" %lu ms, to the end of the process %lu ms\n",
              held, static_cast<unsigned long>(gameOverAt != 0 ? gameOverAt - start : 0),
              static_cast<unsigned long>(exitedAt - start));
  long previous = -1;
  std::u16string previousName;
  int from = FindLine(lines, u"closing");
  for (const std::u16string& step : steps) {
    int at = FindLine(lines, step, from);
    if (at < 0) continue;
    long ms = StampMs(raw[at]);
    if (previous >= 0 && ms >= 0) {
      std::printf("  %-22s %5ld ms after \"%s\"\n", Utf8(step).c_str(), ms - previous, Utf8(previousName).c_str());
    }
    previous = ms;
    previousName = step;
    from = at;
  }
}

// The published game's own client is downloaded, started with its twenty
// fields, found, embedded in the main window and driven through a scenario:
// its commands arrive, the replies and files it waits for reach it, and
// "cmd_appquite:" ends it. The run's home directory has a blank in its name.
TEST(HaulmarkE2E, TheSampleClientIsStartedEmbeddedAndDriven) {
  Servers servers;
  ASSERT_TRUE(FindServers("fast", &servers));
  HaulmarkRun run(L"sample client", Config(servers));
  ClientScript script(run.directory(),
                      "connect\n"
                      "send cmd_startlogin:\n"
                      "send cmd_loginsuccess:\n"
                      "send cmd_resetdownload:\n"
                      "send cmd_downloadfile:data/Plain/Readme.txt\n"
                      "wait-file data/Plain/Readme.txt 30000\n"
                      // A name the manifest does not know comes as a full address.
                      "send cmd_downloadfile:" + Utf8(Base(servers)) + "cdn/data/nosuch/Missing.bin\n"
                      "wait-file data/nosuch/Missing.bin 10000\n"
                      "send cmd_downloadover:\n"
                      "send WebHide:\n"
                      "wait-reply webhide,1 10000\n"
                      "send cmd_brigtclient:\n"
                      "message 7\n"
                      "send cmd_gameplaying:1\n"
                      "log scenario-done\n");
  size_t pluginStart = PluginWindow::Instance().texts.size();
  ASSERT_TRUE(run.Start(CommandLine(servers, u",AutoStart=1")));
  ASSERT_TRUE(run.WaitForTrace(u"进入游戏成功", 120000)) << Show(TraceLines(run.Trace()));
  ASSERT_TRUE(script.WaitFor("note scenario-done", 60000)) << script.Show() << Show(TraceLines(run.Trace()));

  // Its command line: the account, the main window, the listener, the server.
  const std::string mainWindow = std::to_string(reinterpret_cast<uintptr_t>(run.window()));
  for (const std::string& line :
       {std::string("field 1=p1"), std::string("field 2=k1"), "field 3=" + mainWindow, std::string("field 4=127.0.0.1"),
        std::string("field 5=8001"), std::string("field 6=7"), "field 7=" + std::to_string(run.ListenerPort()),
        std::string("field 9=S"), std::string("field 14=v1"), std::string("field 18=3"),
        "connected " + std::to_string(run.ListenerPort()), std::string("file data/Plain/Readme.txt"),
        std::string("marker data/nosuch/Missing.bin n"), std::string("reply webhide,1")}) {
    EXPECT_TRUE(script.Has(line)) << line << "\n" << script.Show();
  }
  auto lines = TraceLines(run.Trace());
  // The client's commands may arrive while the launch still waits for it
  // (the wait answers what is sent to the window); none is lost.
  EXPECT_TRUE(InOrder(lines, {u"游戏在启动中", u"entergame-4", u"entergame-5", u"entergame-6", u"客户端登录中",
                              u"进入游戏成功"}))
      << Show(lines);
  EXPECT_TRUE(InOrder(lines, {u"entergame-4", u"p开始登录", u"p登录成功", u"开始加载地图", u"地图加载完毕"})) << Show(lines);
  for (const std::string& line : script.Lines()) EXPECT_NE(line.rfind("send-failed", 0), 0u) << script.Show();
  auto texts = PluginTextsSince(pluginStart);
  auto told = [&](const std::u16string& text) { return std::find(texts.begin(), texts.end(), text) != texts.end(); };
  EXPECT_TRUE(told(u"DownloadFinished"));
  EXPECT_TRUE(told(u"StartClient"));
  EXPECT_TRUE(told(u"GHwnd=" + U16(mainWindow.c_str())));
  EXPECT_TRUE(told(u"ClassName=Velmora"));

  // Embedded: the client's window is a visible child of the main window, its
  // own frame and caption outside the main window's client area, and the
  // main window is drawn plainly (not layered) in the game view.
  std::vector<HWND> embedded = ClientWindows(run.window());
  ASSERT_EQ(embedded.size(), 1u);
  HWND client = embedded[0];
  EXPECT_EQ(::GetAncestor(client, GA_PARENT), run.window());
  EXPECT_TRUE(::IsWindowVisible(client));
  EXPECT_TRUE(::IsWindowVisible(run.window()));
  RECT area, placed;
  ::GetClientRect(run.window(), &area);
  ::GetWindowRect(client, &placed);
  ::MapWindowPoints(HWND_DESKTOP, run.window(), reinterpret_cast<POINT*>(&placed), 2);
  const int frameX = ::GetSystemMetrics(SM_CXFRAME), frameY = ::GetSystemMetrics(SM_CYFRAME);
  const int caption = ::GetSystemMetrics(SM_CYSIZE);
  EXPECT_EQ(placed.left, -(frameX + 1));
  EXPECT_EQ(placed.top, -(frameY + caption + 1));
  EXPECT_EQ(placed.right - placed.left, area.right + 2 * frameX + 1);
  EXPECT_EQ(placed.bottom - placed.top, area.bottom + 2 * frameY + caption + 1);
  EXPECT_EQ(::GetWindowLongPtrW(run.window(), GWL_EXSTYLE) & WS_EX_LAYERED, 0);

  // Back to the server choice: the client is ended.
  ASSERT_TRUE(run.Send(u"cmd_appquite:"));
  EXPECT_TRUE(PumpUntil([&] { return !::IsWindow(client); }, 15000));
  EXPECT_EQ(run.Status(), u"服务器【S】工作正常");
  EXPECT_EQ(run.Close(), 0);
}

// Every client ends with the program; a launcher whose bytes are no longer
// the ones the manifest names, though the local list calls it current, is
// fetched again with the first-download set before anything starts: the
// altered bytes never run.
TEST(HaulmarkE2E, ClientsEndWithTheProgramAndAnAlteredLauncherIsFetchedAgain) {
  Servers servers;
  ASSERT_TRUE(FindServers("fast", &servers));
  HaulmarkRun run(L"altered launcher", Config(servers));
  ClientScript script(run.directory(), "log quiet\n");
  ASSERT_TRUE(run.Start(CommandLine(servers, u",AutoStart=1")));
  ASSERT_TRUE(run.WaitForTrace(u"进入游戏成功", 120000)) << Show(TraceLines(run.Trace()));
  EXPECT_EQ(ClientWindows().size(), 1u) << "started, not embedded yet";
  EXPECT_EQ(run.Close(), 0);
  EXPECT_TRUE(PumpUntil([] { return ClientWindows().empty(); }, 15000)) << "ended at exit";

  auto launcherBytes = [&] {
    std::ifstream file((run.home() + L"vlm.exe").c_str(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  };
  const std::string intact = launcherBytes();
  ASSERT_FALSE(intact.empty());
  // One byte more in the launcher; the local list still says it is current.
  HANDLE launcher = ::CreateFileW((run.home() + L"vlm.exe").c_str(), FILE_APPEND_DATA, 0, nullptr, OPEN_EXISTING, 0,
                                  nullptr);
  ASSERT_NE(launcher, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  ::WriteFile(launcher, "x", 1, &n, nullptr);
  ::CloseHandle(launcher);
  ASSERT_TRUE(run.Start(CommandLine(servers, u",AutoStart=1")));
  const bool started = run.WaitForTrace(u"进入游戏成功", 120000);
  auto lines = TraceLines(run.Trace());
  EXPECT_TRUE(started) << Show(lines);
  EXPECT_TRUE(InOrder(lines, {u"程序文件与清单的MD5不符，重新下载：vlm.exe", u"游戏在下载中", u"entergame-4"}))
      << Show(lines);
  EXPECT_EQ(FindLine(lines, u"启动程序与清单的MD5不符"), -1) << Show(lines);
  EXPECT_EQ(launcherBytes() == intact, true) << "the manifest's bytes are what started";
  EXPECT_EQ(run.Close(), 0);
  EXPECT_TRUE(PumpUntil([] { return ClientWindows().empty(); }, 15000)) << "ended at exit";
}

// A client that never shows a window of its primary thread when it first
// waits for input, or never waits for input at all, is a start that timed
// out: the program says so and closes, and the client is ended with it.
TEST(HaulmarkE2E, AClientWithoutItsWindowTimesOut) {
  Servers servers;
  ASSERT_TRUE(FindServers("fast", &servers));
  for (const wchar_t* mode : {L"second-thread", L"never-idle"}) {
    SCOPED_TRACE(Utf8(std::u16string(mode, mode + wcslen(mode))));
    HaulmarkRun run(std::wstring(L"timeout ") + mode, Config(servers));
    ClientScript script(run.directory(), "log quiet\n", mode);
    size_t pluginStart = PluginWindow::Instance().texts.size();
    ASSERT_TRUE(run.Start(CommandLine(servers, u",AutoStart=1")));
    DWORD code = 1;
    ASSERT_TRUE(run.WaitForExit(150000, &code)) << Show(TraceLines(run.Trace()));
    EXPECT_EQ(code, 0u);
    auto lines = TraceLines(run.Trace());
    EXPECT_TRUE(InOrder(lines, {u"entergame-4", u"entergame-6", u"游戏启动超时", u"closing", u"GameOver sent"}))
        << Show(lines);
    EXPECT_EQ(FindLine(lines, u"进入游戏成功"), -1) << Show(lines);
    auto texts = PluginTextsSince(pluginStart);
    EXPECT_NE(std::find(texts.begin(), texts.end(), u"StartClient"), texts.end());
    EXPECT_TRUE(PumpUntil([] { return ClientWindows().empty(); }, 15000)) << "ended with the program";
  }
}

}  // namespace
}  // namespace e2e
}  // namespace hm
