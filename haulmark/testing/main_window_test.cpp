// The main window's frame and the start-up window end to end under Wine,
// driven from outside as a player would: the launcher view is really
// layered and falls back to plain drawing once when layered drawing fails;
// "addclient" refuses while no game runs; with the sample client embedded,
// the painted caption's "addclient" adds an instance whose client starts
// with the pay page's account, and the instance tabs switch between the two
// clients ("hide,1;" to the one left, "hide,0;" to the one shown), minimising and
// restoring tell the client and store the window size, and "close" goes
// back to the server choice. The start-up window is a layered 370 x 99
// window while the client starts.
//
// With HM_SCREENSHOT_DIR set (scripts/screenshots.sh), the tests stop at
// their sights: they write NAME.ready there and wait (bounded) for NAME.done,
// which the script writes once it has captured the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "haulmark_driver.h"

namespace hm {
namespace e2e {
namespace {

std::u16string Server(const Servers& s) {
  std::u16string cdn = Base(s) + u"cdn/";
  return u"Ip=127.0.0.1,Port=8001,RectID=7,Servername=S,cdnurl=" + cdn + u",resurl=" + cdn + u",version=v1";
}

std::wstring Wide(const std::u16string& s) { return std::wstring(s.begin(), s.end()); }

// The fixture's configuration with one [ServerInfo] line changed (the
// first of a key is the one read).
std::vector<std::u16string> ConfigWith(const Servers& servers, const std::u16string& key, const std::u16string& value) {
  std::vector<std::u16string> lines = Config(servers);
  for (std::u16string& line : lines) {
    if (line.compare(0, key.size() + 1, key + u"=") == 0) line = key + u"=" + value;
  }
  return lines;
}

size_t CountLines(const std::vector<std::u16string>& lines, const std::u16string& prefix) {
  return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::u16string& l) {
    return l.compare(0, prefix.size(), prefix) == 0;
  }));
}

// A sight for scripts/screenshots.sh, when it watches.
void Sight(const wchar_t* name) {
  const wchar_t* dir = _wgetenv(L"HM_SCREENSHOT_DIR");
  if (dir == nullptr || *dir == 0) return;
  std::wstring base = std::wstring(dir) + L"\\" + name;
  HANDLE ready = ::CreateFileW((base + L".ready").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ::CloseHandle(ready);
  PumpUntil([&] { return ::GetFileAttributesW((base + L".done").c_str()) != INVALID_FILE_ATTRIBUTES; }, 30000);
}


// A press of the left button at `x`, `y` of the window's painted caption
// (relative to the window's top-left corner), as the system reports it.
void ClickCaption(HWND window, int x, int y) {
  RECT placed;
  ::GetWindowRect(window, &placed);
  ::PostMessageW(window, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(placed.left + x, placed.top + y));
}

// A visible top-level window of `process` other than `exclude` with the
// layered style and the size given; null when none.
struct LayeredSearch {
  DWORD process;
  HWND exclude;
  int width, height;
  HWND found;
};

BOOL CALLBACK MatchLayered(HWND window, LPARAM parameter) {
  auto* s = reinterpret_cast<LayeredSearch*>(parameter);
  DWORD owner = 0;
  ::GetWindowThreadProcessId(window, &owner);
  RECT r;
  ::GetWindowRect(window, &r);
  if (owner == s->process && window != s->exclude && ::IsWindowVisible(window) &&
      (::GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_LAYERED) != 0 && r.right - r.left == s->width &&
      r.bottom - r.top == s->height) {
    s->found = window;
    return FALSE;
  }
  return TRUE;
}

HWND LayeredWindowOf(DWORD process, HWND exclude, int width, int height) {
  LayeredSearch search = {process, exclude, width, height, nullptr};
  ::EnumWindows(MatchLayered, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// A message box of `process` showing `text`; null when none.
struct BoxSearch {
  DWORD process;
  std::wstring text;
  HWND found;
};

BOOL CALLBACK MatchBox(HWND window, LPARAM parameter) {
  auto* s = reinterpret_cast<BoxSearch*>(parameter);
  DWORD owner = 0;
  ::GetWindowThreadProcessId(window, &owner);
  wchar_t className[64] = L"";
  ::GetClassNameW(window, className, 64);
  if (owner != s->process || std::wstring(className) != L"#32770" || !::IsWindowVisible(window)) return TRUE;
  HWND child = nullptr;
  while ((child = ::FindWindowExW(window, child, L"Static", nullptr)) != nullptr) {
    wchar_t shown[256] = L"";
    ::GetWindowTextW(child, shown, 256);
    if (s->text == shown) {
      s->found = window;
      return FALSE;
    }
  }
  return TRUE;
}

HWND MessageBoxOf(DWORD process, const std::u16string& text) {
  BoxSearch search = {process, Wide(text), nullptr};
  ::EnumWindows(MatchBox, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

DWORD ProcessOf(HWND window) {
  DWORD process = 0;
  ::GetWindowThreadProcessId(window, &process);
  return process;
}

// The launcher view without a game: the window is layered; "addclient"
// says that no client runs; layered drawing that fails for real (the
// layered style taken away from outside) is recorded once, and the window
// goes on drawn plainly.
TEST(MainWindow, LauncherIsLayeredAndFallsBackToPlainDrawingOnce) {
  Servers servers;
  ASSERT_TRUE(FindServers("fast", &servers)) << "run through ctest (haulmark_e2e_servers fixture)";
  HaulmarkRun run(L"launcher view", Config(servers));
  ASSERT_TRUE(run.Start(Server(servers)));
  HWND window = run.window();
  ASSERT_TRUE(PumpUntil([&] { return ::IsWindowVisible(window) != FALSE; }, 15000));
  EXPECT_NE(::GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_LAYERED, 0);
  EXPECT_NE(::GetWindowLongPtrW(window, GWL_STYLE) & WS_CAPTION, 0);
  Sight(L"launcher");

  // "addclient" while no client runs: a message box, answered.
  ClickCaption(window, 512 + 45, 12);
  HWND box = nullptr;
  ASSERT_TRUE(PumpUntil([&] { return (box = MessageBoxOf(ProcessOf(window), u"当前客户端未启动，不能添加")) != nullptr; },
                        10000));
  ::PostMessageW(box, WM_COMMAND, IDOK, 0);
  EXPECT_TRUE(PumpUntil([&] { return !::IsWindow(box); }, 10000));

  // The layered style goes: the next paint's UpdateLayeredWindow fails.
  ::SetWindowLongPtrW(window, GWL_EXSTYLE, ::GetWindowLongPtrW(window, GWL_EXSTYLE) & ~WS_EX_LAYERED);
  ::InvalidateRect(window, nullptr, FALSE);
  const std::u16string failure = u"UpdateLayeredWindow error code:";
  ASSERT_TRUE(run.WaitForTrace(failure, 15000)) << Show(TraceLines(run.Trace()));
  // The animation repaints five times a second: later failures are not
  // recorded, and the window stays without the layered style.
  PumpUntil([] { return false; }, 1500);
  auto lines = TraceLines(run.Trace());
  EXPECT_EQ(CountLines(lines, failure), 1u) << Show(lines);
  EXPECT_EQ(lines[FindLine(lines, failure)], failure + u"87");
  EXPECT_EQ(::GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_LAYERED, 0);
  EXPECT_TRUE(::IsWindowVisible(window));
  EXPECT_EQ(run.Close(), 0);
}

// The window of `process` owned by `owner` with the size given, shown or
// not; null when none.
struct OwnedSearch {
  DWORD process;
  HWND owner;
  int width, height;
  HWND found;
};

BOOL CALLBACK MatchOwned(HWND window, LPARAM parameter) {
  auto* s = reinterpret_cast<OwnedSearch*>(parameter);
  DWORD process = 0;
  ::GetWindowThreadProcessId(window, &process);
  RECT r;
  ::GetWindowRect(window, &r);
  if (process == s->process && ::GetWindow(window, GW_OWNER) == s->owner && r.right - r.left == s->width &&
      r.bottom - r.top == s->height) {
    s->found = window;
    return FALSE;
  }
  return TRUE;
}

HWND OwnedWindowOf(DWORD process, HWND owner, int width, int height) {
  OwnedSearch search = {process, owner, width, height, nullptr};
  ::EnumWindows(MatchOwned, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// With "debug=1" the first download goes straight to the game view: the
// login page's window (650 x 400 beside the launcher view until then) is
// hidden with the switch and does not cover the game.
TEST(MainWindow, TheGameViewHidesTheServerChoice) {
  Servers servers;
  ASSERT_TRUE(FindServers("fast", &servers));
  HaulmarkRun run(L"debug game view", ConfigWith(servers, u"debug", u"1"));
  ClientScript client(run.directory(), "log quiet\n");
  ASSERT_TRUE(run.Start(u"ID=p1,Key=k1,charIndex=3,AutoStart=1," + Server(servers)));
  HWND window = run.window();
  HWND server = OwnedWindowOf(ProcessOf(window), window, 650, 400);
  ASSERT_NE(server, nullptr) << "no server choice window";
  ASSERT_TRUE(run.WaitForTrace(u"进入游戏成功", 120000)) << Show(TraceLines(run.Trace()));
  EXPECT_TRUE(::IsWindowVisible(window));
  EXPECT_EQ(::GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_LAYERED, 0) << "not the game view";
  EXPECT_FALSE(::IsWindowVisible(server)) << "the login page covers the game view";
  EXPECT_EQ(run.Close(), 0);
}

// A launcher the manifest does not vouch for is refused after the first
// download: the start-up window goes, the launcher view comes back with the
// status saying why (the player reads it and closes the window), and the
// page, waiting for the start, is told as for a start that failed.
TEST(MainWindow, ARefusedLauncherBringsBackTheLauncherViewWithWhy) {
  Servers servers;
  ASSERT_TRUE(FindServers("fast", &servers));
  HaulmarkRun run(L"refused launcher", ConfigWith(servers, u"launchname", u"unlisted.exe"));
  // A program in the home directory that the signed manifest does not list.
  ::CreateDirectoryW(run.home().c_str(), nullptr);
  HANDLE file = ::CreateFileW((run.home() + L"unlisted.exe").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                              nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  ::WriteFile(file, "MZ", 2, &n, nullptr);
  ::CloseHandle(file);
  size_t pluginStart = PluginWindow::Instance().texts.size();
  ASSERT_TRUE(run.Start(u"ID=p1,Key=k1,charIndex=3,AutoStart=1," + Server(servers)));
  HWND window = run.window();
  ASSERT_TRUE(run.WaitForTrace(u"清单中没有启动程序的MD5，未启动：", 120000)) << Show(TraceLines(run.Trace()));
  ASSERT_TRUE(PumpUntil([&] { return ::IsWindowVisible(window) != FALSE; }, 10000)) << Show(TraceLines(run.Trace()));
  EXPECT_EQ(LayeredWindowOf(ProcessOf(window), window, 370, 99), nullptr) << "the start-up window is still up";
  EXPECT_NE(::GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_LAYERED, 0);
  EXPECT_EQ(run.Status(), u"游戏程序校验失败，未启动");
  auto& texts = PluginWindow::Instance().texts;
  EXPECT_TRUE(PumpUntil([&] {
    return std::find(texts.begin() + pluginStart, texts.end(), u"StartClient") != texts.end();
  }, 10000));
  auto lines = TraceLines(run.Trace());
  EXPECT_EQ(FindLine(lines, u"entergame-4"), -1) << Show(lines);
  Sight(L"refused-launcher");
  EXPECT_EQ(run.Close(), 0);
}

// The game view with the sample client: the start-up window while it
// starts; then the painted caption, where "addclient" adds an instance
// beside it and the tabs switch between them; minimised and restored; and
// "close" back to the server choice.
TEST(MainWindow, GameViewCaptionAddsAndSwitchesInstances) {
  Servers servers;
  ASSERT_TRUE(FindServers("fast", &servers));
  HaulmarkRun run(L"game view", Config(servers));
  ClientScript client(run.directory(),
                      "connect\n"
                      "wait-reply webhide,1 90000\n"
                      "send cmd_resetdownload:\n"
                      "send cmd_brigtclient:\n"
                      "log embedded\n");
  ASSERT_TRUE(run.Start(u"ID=p1,Key=k1,charIndex=3,AutoStart=1," + Server(servers)));
  HWND window = run.window();
  const DWORD process = ProcessOf(window);
  ASSERT_TRUE(run.WaitForTrace(u"进入游戏成功", 120000)) << Show(TraceLines(run.Trace()));

  // The start-up window: layered, 370 x 99, in the middle of the screen.
  HWND startup = LayeredWindowOf(process, window, 370, 99);
  ASSERT_NE(startup, nullptr) << Show(TraceLines(run.Trace()));
  RECT r;
  ::GetWindowRect(startup, &r);
  EXPECT_EQ(r.left, (::GetSystemMetrics(SM_CXSCREEN) - 370) / 2);
  EXPECT_EQ(r.top, (::GetSystemMetrics(SM_CYSCREEN) - 99) / 2);
  Sight(L"startup");

  // The client asks to be brought to the front: the game view.
  ASSERT_TRUE(PumpUntil([&] {
    run.Send(u"WebHide:");
    return client.Count("note embedded") > 0;
  }, 90000)) << client.Show();
  HWND game = nullptr;
  ASSERT_TRUE(PumpUntil([&] {
    game = ::FindWindowExW(window, nullptr, L"HmSampleClient", nullptr);
    return game != nullptr && ::IsWindowVisible(game) && !::IsWindowVisible(startup) &&
           (::GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_LAYERED) == 0;
  }, 15000)) << Show(TraceLines(run.Trace()));

  // Replies so far: the game view's first size change says "hide,0". Both
  // clients write to the one log: what reached them is counted there.
  ASSERT_TRUE(client.WaitForCount("reply hide,0", 1, 10000)) << client.Show();
  size_t hidden = client.Count("reply hide,1"), shown = client.Count("reply hide,0");

  // "addclient": the running instance is hidden and told so; a second
  // instance with a tab of its own is current.
  ClickCaption(window, 512 + 45, 12);
  ASSERT_TRUE(run.WaitForTrace(u"game instance added 1", 10000)) << Show(TraceLines(run.Trace()));
  EXPECT_TRUE(client.WaitForCount("reply hide,1", hidden + 1, 10000)) << client.Show();
  EXPECT_TRUE(PumpUntil([&] { return !::IsWindowVisible(game); }, 5000));
  // While the added instance waits for its client, the frame stays the game
  // view: a paint now draws the caption, not the launcher (whose layered
  // drawing would fail on the plain window and be given up for the run).
  ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_UPDATENOW);
  EXPECT_EQ(::GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_LAYERED, 0);
  EXPECT_EQ(FindLine(TraceLines(run.Trace()), u"UpdateLayeredWindow error code:"), -1) << Show(TraceLines(run.Trace()));
  Sight(L"added-instance");

  // The pay page hands over the new instance's account (an address with
  // "pram:", here opened by the game's own shop command): the second
  // client starts with it and is brought to the front.
  ASSERT_TRUE(run.Send(u"cmd_lanzuan:pram:p2_k2"));
  ASSERT_TRUE(client.WaitForCount("field 1=p2", 1, 60000)) << client.Show() << Show(TraceLines(run.Trace()));
  ASSERT_TRUE(PumpUntil([&] {
    run.Send(u"WebHide:");
    return client.Count("note embedded") >= 2;
  }, 90000)) << client.Show();
  HWND second = nullptr;
  ASSERT_TRUE(PumpUntil([&] {
    second = ::FindWindowExW(window, game, L"HmSampleClient", nullptr);
    if (second == nullptr) second = ::FindWindowExW(window, nullptr, L"HmSampleClient", nullptr);
    return second != nullptr && second != game && ::IsWindowVisible(second) && !::IsWindowVisible(game);
  }, 15000)) << Show(TraceLines(run.Trace()));
  hidden = client.Count("reply hide,1");
  shown = client.Count("reply hide,0");

  // The first instance's tab: "hide,1;" to the second client, "hide,0;" to
  // the first, and their windows change places.
  ClickCaption(window, 512 + 45, 12);
  ASSERT_TRUE(run.WaitForTrace(u"game instance current 0", 10000)) << Show(TraceLines(run.Trace()));
  EXPECT_TRUE(client.WaitForCount("reply hide,1", hidden + 1, 10000)) << client.Show();
  EXPECT_TRUE(client.WaitForCount("reply hide,0", shown + 1, 10000)) << client.Show();
  EXPECT_TRUE(PumpUntil([&] { return ::IsWindowVisible(game) && !::IsWindowVisible(second); }, 5000));
  Sight(L"game-caption");
  // The current tab again: nobody is told anything.
  ClickCaption(window, 512 + 45, 12);
  PumpUntil([] { return false; }, 1000);
  EXPECT_EQ(client.Count("reply hide,1"), hidden + 1) << client.Show();
  EXPECT_EQ(client.Count("reply hide,0"), shown + 1) << client.Show();

  // Minimised and restored: both clients are told, the size is stored.
  ::ShowWindow(window, SW_MINIMIZE);
  EXPECT_TRUE(client.WaitForCount("reply hide,1", hidden + 3, 10000)) << client.Show();
  ::ShowWindow(window, SW_RESTORE);
  EXPECT_TRUE(client.WaitForCount("reply hide,0", shown + 3, 10000)) << client.Show();
  ::GetWindowRect(window, &r);
  wchar_t size[64] = L"";
  ::GetPrivateProfileStringW(L"ScreenSize", L"size", L"", size, 64, (run.home() + L"config.ini").c_str());
  EXPECT_EQ(std::wstring(size), std::to_wstring(r.right - r.left) + L"x" + std::to_wstring(r.bottom - r.top));

  // "close" without an exit request from the client: back to the server
  // choice, the client ended, the launcher view layered again.
  ::GetWindowRect(window, &r);
  ClickCaption(window, (r.right - r.left) - 45 + 20, 10);
  EXPECT_TRUE(PumpUntil([&] { return !::IsWindow(game); }, 15000)) << Show(TraceLines(run.Trace()));
  EXPECT_TRUE(PumpUntil([&] { return run.Status() == u"服务器【S】工作正常"; }, 10000)) << Utf8(run.Status());
  EXPECT_NE(::GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_LAYERED, 0);
  // Back in the launcher view, layered drawing still works.
  ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  EXPECT_EQ(FindLine(TraceLines(run.Trace()), u"UpdateLayeredWindow error code:"), -1) << Show(TraceLines(run.Trace()));
  EXPECT_EQ(run.Close(), 0);
}

}  // namespace
}  // namespace e2e
}  // namespace hm
