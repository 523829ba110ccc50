// Haulmark.exe's web windows end to end under Wine: the server choice window
// with the login page beside the main window, the shop and invitation
// pop-ups the game commands open (captions, sizes, one window reused), and
// the download monitor of "debugmode" with its save button and its corner
// gesture. The pages themselves are not drawn here (no HTML engine), so what
// is checked is the windows' tree, captions, places and files.
#include <gtest/gtest.h>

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

  // The shop pop-up: one window, its caption and size by the command.
  const SIZE frame = FrameOf(main);
  struct Row {
    std::u16string command;
    std::wstring caption;
    int width, height;  // content size
  };
  const std::vector<Row> rows = {
      {u"cmd_getpfkey:", L"充值", 720, 480},
      {u"cmd_buygoodspay:" + base + u"platform/pay.html", L"购买道具", 720, 520},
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

// The login page hands a server over by navigating to a "client.html?"
// address: here the configured login address is one, so the first
// navigation of the server choice window is the hand-over. It is cancelled
// where the web control reports it, the server text is taken over, and the
// window goes on to the view page ("view.html" with the picture version:
// the home directory is the program's own here, so not a first run; no news
// file, so no version).
TEST(HaulmarkWebWindows, TheLoginPagesHandOverIsTakenWhereTheControlReportsIt) {
  Servers servers;
  ASSERT_TRUE(FindServers("fast", &servers)) << "run through ctest (haulmark_e2e_servers fixture)";
  const std::u16string base = Base(servers);
  // The CDN address leads nowhere: the download the hand-over starts fails
  // quietly.
  const std::u16string query = u"servername=S1&ip=127.0.0.1&rectid=7&pf=&key=p9&pwd=k9&os=w&wb=ie&isIE=1&copyurl=c"
                               u"&port=8001&resourceurl=" + base + u"none/&cdnurl=" + base + u"none/&version=v9&sign=";
  const std::u16string handOver = base + u"x/client.html?" + query;
  HaulmarkRun run(L"handover", {
      u"dirmode=local",
      u"apppath=Velmora\\",
      u"systeminfourl=" + base + u"stats/",
      u"loginurl=" + handOver,
      u"newsurl=" + base + u"news/",
      u"resourceserveripandport=" + base + u"res/",
      u"launchname=vlm.exe",
      u"debug=0",
  });
  const std::u16string cdn = base + u"cdn/";
  ASSERT_TRUE(run.Start(u"Ip=127.0.0.1,Port=8001,RectID=7,Servername=S,cdnurl=" + cdn + u",resurl=" + cdn +
                        u",version=v1,charIndex=3"));
  const std::vector<std::u16string> expected = {
      u"server choice page " + handOver, u"===1", u"===2", u"===5",
      u"server choice page " + base + u"x/view.html?" + query + u"&picver=", u"===6", u"游戏开始下载"};
  auto inOrder = [&] {
    auto lines = TraceLines(run.Trace());
    int at = 0;
    for (const auto& e : expected) {
      at = FindLine(lines, e, at);
      if (at < 0) return false;
      ++at;
    }
    return true;
  };
  EXPECT_TRUE(PumpUntil(inOrder, 15000)) << Utf8(run.Trace());
  // The server window shows the view page's place beside the main window.
  HWND server = nullptr;
  PumpUntil([&] { return (server = OwnedWithPage(run.window(), 1002, true)) != nullptr; }, 5000);
  EXPECT_NE(server, nullptr);
  EXPECT_EQ(run.Close(), 0);
}

}  // namespace
}  // namespace e2e
}  // namespace hm
