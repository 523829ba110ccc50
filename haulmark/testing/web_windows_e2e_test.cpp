// Haulmark.exe's web windows end to end under Wine: the server choice window
// with the login page beside the main window, the shop and invitation
// pop-ups the game commands open (captions, sizes, one window reused), and
// the download monitor of "debugmode" with its save button and its corner
// gesture. The pages themselves are not drawn here (no HTML engine), so what
// is checked is the windows' tree, captions, places and files.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "haulmark_driver.h"

namespace hm {
namespace e2e {
namespace {

struct Owned {
  HWND owner;
  std::vector<HWND> windows;
};

BOOL CALLBACK CollectOwned(HWND window, LPARAM context) {
  auto* owned = reinterpret_cast<Owned*>(context);
  if (::GetWindow(window, GW_OWNER) == owned->owner) owned->windows.push_back(window);
  return TRUE;
}

// The windows the main window owns (the web windows and the monitor).
std::vector<HWND> OwnedBy(HWND main) {
  Owned owned{main, {}};
  ::EnumWindows(CollectOwned, reinterpret_cast<LPARAM>(&owned));
  return owned.windows;
}

std::wstring CaptionOf(HWND window) {
  wchar_t text[256] = {};
  ::GetWindowTextW(window, text, 256);
  return text;
}

// The owned window with this caption; null when none.
HWND OwnedWithCaption(HWND main, const std::wstring& caption) {
  for (HWND w : OwnedBy(main)) {
    if (CaptionOf(w) == caption) return w;
  }
  return nullptr;
}

// The owned window that hosts a page in a child of this id and class.
HWND OwnedWithPage(HWND main, int pageId, bool visible) {
  for (HWND w : OwnedBy(main)) {
    HWND page = ::GetDlgItem(w, pageId);
    wchar_t name[64] = {};
    if (page != nullptr) ::GetClassNameW(page, name, 64);
    if (std::wstring(name) == L"HaulmarkWebView" && (::IsWindowVisible(w) != FALSE) == visible) return w;
  }
  return nullptr;
}

SIZE SizeOf(HWND window) {
  RECT r = {};
  ::GetWindowRect(window, &r);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

// The main window's frame: its outer size less its client size.
SIZE FrameOf(HWND main) {
  RECT outer = {}, inner = {};
  ::GetWindowRect(main, &outer);
  ::GetClientRect(main, &inner);
  return SIZE{(outer.right - outer.left) - inner.right, (outer.bottom - outer.top) - inner.bottom};
}

TEST(HaulmarkWebWindows, LoginPageShopInvitationAndMonitor) {
  Servers servers;
  ASSERT_TRUE(FindServers("fast", &servers)) << "run through ctest (haulmark_e2e_servers fixture)";
  const std::u16string base = Base(servers);
  HaulmarkRun run(L"webwindows", {
      u"dirmode=local",
      u"apppath=Velmora\\",
      u"systeminfourl=" + base + u"stats/",
      u"loginurl=" + base + u"platform/zonelist.html?",
      u"newsurl=" + base + u"news/",
      u"resourceserveripandport=" + base + u"res/",
      u"appframeurl=" + base + u"platform/frame.html",
      u"gsurl=" + base + u"platform/gs.html",
      u"launchname=vlm.exe",
      u"debug=0",
      u"debugmode=1",
  });
  // No account: nothing downloads, the login page waits for the player.
  const std::u16string cdn = base + u"cdn/";
  ASSERT_TRUE(run.Start(u"Ip=127.0.0.1,Port=8001,RectID=7,Servername=S,cdnurl=" + cdn + u",resurl=" + cdn +
                        u",version=v1,charIndex=3"));
  ASSERT_TRUE(run.WaitForTrace(u"server choice page " + base + u"platform/zonelist.html?", 15000));
  HWND main = run.window();

  // The server choice window: shown beside the main window with its page.
  HWND server = nullptr;
  PumpUntil([&] { return (server = OwnedWithPage(main, 1002, true)) != nullptr; }, 5000);
  ASSERT_NE(server, nullptr);
  RECT m, r;
  ::GetWindowRect(main, &m);
  ::GetWindowRect(server, &r);
  EXPECT_EQ(r.left, m.left + 399);
  EXPECT_EQ(r.top, m.top + 292);
  EXPECT_EQ(SizeOf(server).cx, 650);
  EXPECT_EQ(SizeOf(server).cy, 400);
  EXPECT_NE(::GetWindowLongPtrW(server, GWL_EXSTYLE) & WS_EX_LAYERED, 0);
  // The service chat window exists from the start, hidden.
  EXPECT_NE(OwnedWithPage(main, 1002, false), nullptr);

  // The monitor of "debugmode": shown, its lines filled, its save button
  // writes the task index.
  HWND monitor = OwnedWithCaption(main, L"Dialog");
  ASSERT_NE(monitor, nullptr);
  EXPECT_TRUE(::IsWindowVisible(monitor));
  ::SendMessageW(::GetDlgItem(monitor, 1006), BM_CLICK, 0, 0);
  EXPECT_TRUE(PumpUntil([&] {
    return ::GetFileAttributesW((run.home() + L"log_flist.txt").c_str()) != INVALID_FILE_ATTRIBUTES;
  }, 5000));
  // The corner gesture: top-left then bottom-right hides it, the other way
  // shows it again.
  auto doubleClick = [&](int x, int y) {
    ::SendMessageW(main, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(x, y));
  };
  doubleClick(10, 10);
  doubleClick(900, 700);
  EXPECT_FALSE(::IsWindowVisible(monitor));
  doubleClick(10, 10);
  EXPECT_TRUE(::IsWindowVisible(monitor));
  EXPECT_EQ(OwnedWithCaption(main, L"Dialog"), monitor);

  // The shop pop-up: one window, its caption and size by the command. The
  // first caption is one a command sets (the window's own is "充值"); the
  // key page and the re-login page leave the caption as it was.
  const SIZE frame = FrameOf(main);
  struct Row {
    std::u16string command;
    std::wstring caption;
    int width, height;  // content size
  };
  const std::vector<Row> rows = {
      {u"cmd_buygoodspay:" + base + u"platform/pay.html", L"购买道具", 720, 520},
      {u"cmd_getpfkey:", L"购买道具", 720, 480},
      {u"cmd_openvip:" + base + u"platform/vip.html", L"开通蓝钻", 720, 590},
      {u"cmd_lighticon:" + base + u"i|300|200|活动|x", L"活动", 300, 200},
      {u"cmd_relogin:", L"活动", 720, 480},
  };
  HWND shop = nullptr;
  for (const Row& row : rows) {
    SCOPED_TRACE(Utf8(row.command));
    ASSERT_TRUE(run.Send(row.command));
    HWND now = nullptr;
    PumpUntil([&] { return (now = OwnedWithCaption(main, row.caption)) != nullptr && ::IsWindowVisible(now); }, 5000);
    ASSERT_NE(now, nullptr);
    if (shop == nullptr) shop = now;
    EXPECT_EQ(now, shop);
    EXPECT_TRUE(::IsWindowVisible(shop));
    EXPECT_EQ(SizeOf(shop).cx, row.width + frame.cx);
    EXPECT_EQ(SizeOf(shop).cy, row.height + frame.cy - 40);
    EXPECT_NE(::GetDlgItem(shop, 1018), nullptr);
  }

  // The invitation pop-up.
  ASSERT_TRUE(run.Send(u"cmd_invatefriend:"));
  HWND invite = nullptr;
  PumpUntil([&] { return (invite = OwnedWithCaption(main, L"邀请好友")) != nullptr; }, 5000);
  ASSERT_NE(invite, nullptr);
  EXPECT_TRUE(::IsWindowVisible(invite));
  EXPECT_EQ(SizeOf(invite).cx, 900 + frame.cx);
  EXPECT_EQ(SizeOf(invite).cy, 830);

  EXPECT_EQ(run.Close(), 0);
}

// The requests the fixture's nginx has logged so far.
std::string AccessLog(const Servers& servers) {
  std::string path = servers.root + "\\nginx\\access.log";
  HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::string();
  std::string bytes;
  char buffer[65536];
  DWORD n = 0;
  while (::ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0) bytes.append(buffer, n);
  ::CloseHandle(file);
  return bytes;
}

// The login page hands a server over by navigating to a "client.html?"
// address: here the configured login address is one, so the first
// navigation of the server choice window is the hand-over. Checked by what
// follows from it: the navigation is cancelled where the control reports it
// (that address is never requested), the window goes on to the view page
// ("view.html" with the picture version: the home directory is the
// program's own here, so not a first run; no news file, so no version), and
// the page's values are the ones the game runs with: the CDN address and
// version the first download comes from (the command line's lead nowhere),
// and the
// account, key and server in the game client's twenty fields. The client's
// desktop login also points the service chat at its page for the platform
// and the page key.
TEST(HaulmarkWebWindows, TheLoginPagesHandOverIsWhatTheGameRunsWith) {
  Servers servers;
  ASSERT_TRUE(FindServers("fast", &servers)) << "run through ctest (haulmark_e2e_servers fixture)";
  const std::u16string base = Base(servers);
  const std::u16string cdn = base + u"cdn/";
  const std::u16string query = u"servername=S1&ip=127.0.0.1&rectid=7&pf=&key=p9&pwd=k9&os=w&wb=ie&isIE=1&copyurl=c"
                               u"&port=8009&resourceurl=" + cdn + u"&cdnurl=" + cdn + u"&version=v1&sign=";
  const std::u16string handOver = base + u"handover/client.html?" + query;
  HaulmarkRun run(L"handover", {
      u"dirmode=local",
      u"apppath=Velmora\\",
      u"systeminfourl=" + base + u"stats/",
      u"loginurl=" + handOver,
      u"newsurl=" + base + u"news/",
      u"resourceserveripandport=" + base + u"res/",
      u"gsurl=" + base + u"platform/gs.html",
      u"launchname=vlm.exe",
      u"debug=0",
      u"gamename=" + servers.game,
  });
  ClientScript client(run.directory(), "log quiet\n");
  // The fixture's log holds the requests of earlier runs too: only what
  // comes after this point counts.
  const size_t logStart = AccessLog(servers).size();
  auto requests = [&] { return AccessLog(servers).substr(std::min(logStart, AccessLog(servers).size())); };
  const std::u16string nowhere = base + u"none/";
  ASSERT_TRUE(run.Start(u"Ip=127.0.0.2,Port=8001,RectID=1,Servername=S,cdnurl=" + nowhere + u",resurl=" + nowhere +
                        u",version=v0,charIndex=3,PFKey=PK7"));
  ASSERT_TRUE(run.WaitForTrace(u"进入游戏成功", 120000)) << Show(TraceLines(run.Trace()));
  ASSERT_TRUE(client.WaitFor("field 20=-1", 30000)) << client.Show();
  for (const std::string& field : {"field 1=p9", "field 2=k9", "field 4=127.0.0.1", "field 5=8009", "field 6=7",
                                   "field 9=S1", "field 10=dodud", "field 11=w", "field 12=ie", "field 14=v1"}) {
    EXPECT_TRUE(client.Has(field)) << field << "\n" << client.Show();
  }
  EXPECT_TRUE(client.Has("field 15=" + Utf8(cdn))) << client.Show();
  EXPECT_TRUE(client.Has("field 16=" + Utf8(cdn))) << client.Show();

  // What the pages asked of the server: the view page, never the cancelled
  // hand-over address; the service chat page with its platform's query.
  const std::string view = "GET /handover/view.html?" + Utf8(query) + "&picver=";
  const std::string chat = "GET /platform/gs.html?gkey=zr&skey=PK7 ";
  EXPECT_TRUE(PumpUntil([&] {
    std::string log = requests();
    return log.find(view) != std::string::npos && log.find(chat) != std::string::npos;
  }, 15000)) << requests().substr(0, 4000);
  EXPECT_EQ(requests().find("GET /handover/client.html"), std::string::npos);
  auto lines = TraceLines(run.Trace());
  EXPECT_EQ(FindLine(lines, u"server choice page " + base + u"handover/view.html?" + query + u"&picver="),
            FindLine(lines, u"===5") + 1)
      << Show(lines);
  EXPECT_EQ(run.Close(), 0);
}

}  // namespace
}  // namespace e2e
}  // namespace hm
