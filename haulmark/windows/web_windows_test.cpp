// The web windows under Wine, beside a stand-in main window: what their
// pages' navigations and titles turn into (through the real control's
// BeforeNavigate2 where a navigation is involved, through the event sink as
// the control calls it for titles), their sizes, captions and visibility,
// the service chat page's script object, and the download monitor's lists,
// lines, saves and corner gesture.
#include "haulmark/windows/web_windows_win.h"
#include "haulmark/windows/in_place_double_test_win.h"
#include "haulmark/windows/message_pump_test_win.h"

#include <gtest/gtest.h>
#include <exdispid.h>
#include <mshtmhst.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "download/file_task.h"
#include "download/scheduler.h"
#include "download/task_dump.h"
#include "download/task_table.h"
#include "haulmark/windows/download_monitor_win.h"
#include "haulmark/windows/web_host_win.h"

namespace hm {
namespace {

std::wstring W(const DualString& s) {
  std::u16string_view v = s.View();
  return std::wstring(reinterpret_cast<const wchar_t*>(v.data()), v.size());
}

// Records every call as one line.
struct FakeHost : WebWindowsHost {
  HWND main = nullptr;
  std::vector<std::wstring> calls;
  bool cancelServerNavigation = false;
  std::wstring platform = L"dodud";

  HWND MainWindow() override { return main; }
  bool ServerChoiceNavigate(const DualString& address) override {
    calls.push_back(L"navigate " + W(address));
    return cancelServerNavigation;
  }
  DualString LoginAddress() override { return DualString(u"http://127.0.0.1:9/login.html"); }
  void ServerTextFromPage(const DualString& text) override { calls.push_back(L"server " + W(text)); }
  void AccountFromPage(const AccountKey& a) override { calls.push_back(L"account " + W(a.id) + L" " + W(a.key)); }
  void ShowGameClient() override { calls.push_back(L"show client"); }
  void RecentLoginLine() override { calls.push_back(L"recent login"); }
  void PayPageKey(const DualString& address) override { calls.push_back(L"key " + W(address)); }
  void PayPageBack(const DualString& command) override { calls.push_back(L"back " + W(command)); }
  DualString PlatformText() override {
    std::u16string p(reinterpret_cast<const char16_t*>(platform.c_str()));
    return DualString(p.c_str());
  }
  DualString ServerInfo(const char16_t* key) override {
    if (std::u16string(key) == u"appframeurl") return DualString(u"http://127.0.0.1:9/frame.html");
    if (std::u16string(key) == u"gsurl") return DualString(u"http://127.0.0.1:9/gs.html");
    return DualString(u"");
  }
};

std::wstring Caption(HWND window) {
  wchar_t text[256] = {};
  ::GetWindowTextW(window, text, 256);
  return text;
}

SIZE SizeOf(HWND window) {
  RECT r = {};
  ::GetWindowRect(window, &r);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

void Title(WebHost* page, const wchar_t* title) {
  VARIANT text;
  ::VariantInit(&text);
  text.vt = VT_BSTR;
  text.bstrVal = ::SysAllocString(title);
  DISPPARAMS params = {&text, nullptr, 1, 0};
  page->EventSink()->Invoke(DISPID_TITLECHANGE, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
  ::VariantClear(&text);
}

class WebWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(::OleInitialize(nullptr)));
    host_.main = ::CreateWindowExW(0, L"STATIC", L"main", WS_POPUP | WS_VISIBLE, 40, 30, 1142, 794, nullptr, nullptr,
                                   nullptr, nullptr);
    ASSERT_NE(host_.main, nullptr);
    web_.reset(new WebWindows(host_, ::GetModuleHandleW(nullptr)));
    web_->CreateBeside(host_.main);
  }
  void TearDown() override {
    web_.reset();
    ::DestroyWindow(host_.main);
    ::OleUninitialize();
  }
  // The calls that follow a navigation of `page` to `address`.
  std::vector<std::wstring> NavigationCalls(const std::function<void()>& navigate, size_t expected) {
    host_.calls.clear();
    navigate();
    PumpUntil([&] { return host_.calls.size() >= expected; }, 5000);
    PumpUntil([] { return false; }, 100);
    return host_.calls;
  }

  FakeHost host_;
  std::unique_ptr<WebWindows> web_;
};

TEST_F(WebWindowsTest, ServerChoiceFollowsTheMainWindowAndHandsOverFromItsPage) {
  HWND server = web_->WindowOf(129);
  ASSERT_NE(server, nullptr);
  EXPECT_FALSE(::IsWindowVisible(server));
  EXPECT_NE(::GetWindowLongPtrW(server, GWL_EXSTYLE) & WS_EX_LAYERED, 0);
  RECT r;
  ::GetWindowRect(server, &r);
  EXPECT_EQ(r.left, 40 + 399);
  EXPECT_EQ(r.top, 30 + 292);
  EXPECT_EQ(SizeOf(server).cx, 650);
  EXPECT_EQ(SizeOf(server).cy, 400);
  EXPECT_EQ(::GetWindow(server, GW_OWNER), host_.main);

  // Every navigation of its page goes to the program, which decides.
  host_.cancelServerNavigation = true;
  const std::wstring handOver = L"http://127.0.0.1:9/x/client.html?servername=S1&ip=1.2.3.4";
  auto calls = NavigationCalls([&] { web_->ShowServerChoice(DualString(u"http://127.0.0.1:9/x/client.html?servername=S1&ip=1.2.3.4")); }, 1);
  EXPECT_EQ(calls, std::vector<std::wstring>{L"navigate " + handOver});
  EXPECT_TRUE(::IsWindowVisible(server));
  HWND page = ::GetDlgItem(server, 1002);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(SizeOf(page).cx, 650);
  EXPECT_EQ(SizeOf(page).cy, 400);

  ::MoveWindow(host_.main, 10, 20, 1142, 794, TRUE);
  web_->MainWindowMoved(host_.main);
  ::GetWindowRect(server, &r);
  EXPECT_EQ(r.left, 10 + 399);
  EXPECT_EQ(r.top, 20 + 292);

  struct Row {
    const wchar_t* title;
    std::vector<std::wstring> calls;
  };
  const Row rows[] = {
      {L"serverinfo:S1|1.2.3.4|7|youxi|||w|ie|1|c|r|d|9|8|", {L"server S1|1.2.3.4|7|youxi|||w|ie|1|c|r|d|9|8|"}},
      {L"setuserinfo:ID9|KEY9", {L"account ID9 KEY9", L"show client"}},
      {L"tcommand:back", {L"recent login"}},
      {L"tcommand:back2", {}},
      {L"a page", {}},
  };
  for (const Row& row : rows) {
    host_.calls.clear();
    Title(web_->Page(129), row.title);
    EXPECT_EQ(host_.calls, row.calls) << row.title;
  }
  // Enter and Escape leave it as it is.
  ::SendMessageW(server, WM_COMMAND, IDCANCEL, 0);
  EXPECT_TRUE(::IsWindowVisible(server));
  web_->HideServerChoice();
  EXPECT_FALSE(::IsWindowVisible(server));
  // Once the game shows, the window goes; the way back makes a new one,
  // placed beside the main window again.
  web_->EndServerChoice();
  EXPECT_FALSE(::IsWindow(server));
  EXPECT_EQ(web_->WindowOf(129), nullptr);
  web_->ShowLoginPage();
  HWND again = web_->WindowOf(129);
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(::IsWindowVisible(again));
  ::GetWindowRect(again, &r);
  EXPECT_EQ(r.left, 10 + 399);
  EXPECT_EQ(SizeOf(again).cx, 650);
}

TEST_F(WebWindowsTest, ShopPageAddressesBecomeRepliesAndTheWindowIsReused) {
  struct Row {
    const char16_t* command;
    const char16_t* address;
    std::vector<std::wstring> calls;
    bool visibleAfter;
    const wchar_t* caption;
  };
  const Row rows[] = {
      {u"cmd_buygoodspay:", u"pfkey:K1", {L"key pfkey:K1"}, true, L"购买道具"},
      {u"cmd_openvip:", u"pram:ID1_KEY1", {L"account ID1 KEY1", L"show client"}, false, L"开通蓝钻"},
      {u"cmd_openvip:", u"tcommand:back", {L"back cmd_openvip:", L"show client"}, false, L"开通蓝钻"},
      {u"cmd_lanzuan:", u"tcommand:back", {L"back cmd_lanzuan:", L"show client"}, false, L"开通蓝钻"},
      {u"cmd_lanzuan:", u"http://127.0.0.1:9/tcommand:back", {}, true, L"开通蓝钻"},
  };
  // The window opens on a page, which then navigates as the row says.
  HWND first = nullptr;
  for (const Row& row : rows) {
    auto opened = NavigationCalls([&] {
      web_->OpenShopWindow(true, 720, 590, DualString(u"http://127.0.0.1:9/shop.html"), DualString(row.command),
                           DualString(u""));
    }, 0);
    EXPECT_TRUE(opened.empty());
    auto calls = NavigationCalls([&] { web_->Page(165)->Navigate(W(DualString(row.address))); }, row.calls.size());
    EXPECT_EQ(calls, row.calls) << W(DualString(row.address));
    HWND shop = web_->WindowOf(165);
    ASSERT_NE(shop, nullptr);
    if (first == nullptr) first = shop;
    EXPECT_EQ(shop, first);
    EXPECT_EQ(::IsWindowVisible(shop) != FALSE, row.visibleAfter) << W(DualString(row.address));
    EXPECT_EQ(Caption(shop), row.caption);
    EXPECT_EQ(W(web_->CurrentCommand()), std::wstring(reinterpret_cast<const wchar_t*>(row.command)));
  }
  // Sizes: the content size plus the main window's frame (none here), less
  // 40 in height, centred on the main window; the page is pulled up and
  // left by (32, 35) and grown by as much.
  web_->OpenShopWindow(true, 720, 520, DualString(u"http://127.0.0.1:9/a"), DualString(u"cmd_buygoodspay:"),
                       DualString(u""));
  HWND shop = web_->WindowOf(165);
  EXPECT_EQ(SizeOf(shop).cx, 720);
  EXPECT_EQ(SizeOf(shop).cy, 480);
  RECT s, m;
  ::GetWindowRect(shop, &s);
  ::GetWindowRect(host_.main, &m);
  EXPECT_EQ(s.left, m.left + (1142 - 720) / 2);
  EXPECT_EQ(s.top, m.top + (794 - 480) / 2);
  RECT client;
  ::GetClientRect(shop, &client);
  HWND page = ::GetDlgItem(shop, 1018);
  ASSERT_NE(page, nullptr);
  RECT p;
  ::GetWindowRect(page, &p);
  POINT origin = {p.left, p.top};
  ::ScreenToClient(shop, &origin);
  EXPECT_EQ(origin.x, -32);
  EXPECT_EQ(origin.y, -35);
  EXPECT_EQ(p.right - p.left, client.right + 32);
  EXPECT_EQ(p.bottom - p.top, client.bottom + 35);

  // Titles: only a "pfkey" one counts.
  host_.calls.clear();
  Title(web_->Page(165), L"pfkey:K2");
  Title(web_->Page(165), L"my pfkey:K3");
  EXPECT_EQ(host_.calls, std::vector<std::wstring>{L"key pfkey:K2"});

  // The key page without an address: the app-frame page with getpfkey and
  // a cache breaker, the caption as it was.
  auto calls = NavigationCalls([&] {
    web_->OpenShopWindow(false, 720, 480, DualString(u""), DualString(u""), DualString(u""));
  }, 0);
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(::IsWindowVisible(shop));
  EXPECT_EQ(Caption(shop), L"购买道具");
  // On a "qzone" platform the VIP caption is the yellow one; a light-icon
  // command takes its own.
  host_.platform = L"qzone_x";
  web_->OpenShopWindow(true, 720, 590, DualString(u"http://127.0.0.1:9/v"), DualString(u"cmd_openvip:"), DualString(u""));
  EXPECT_EQ(Caption(shop), L"开通黄钻");
  web_->OpenShopWindow(true, 300, 200, DualString(u"http://127.0.0.1:9/i"), DualString(u"cmd_lighticon:"),
                       DualString(u"活动"));
  EXPECT_EQ(Caption(shop), L"活动");
  EXPECT_EQ(SizeOf(shop).cx, 300);
  EXPECT_EQ(SizeOf(shop).cy, 160);
  // Escape closes it (hidden, not destroyed).
  ::SendMessageW(shop, WM_COMMAND, IDCANCEL, 0);
  EXPECT_FALSE(::IsWindowVisible(shop));
  EXPECT_TRUE(::IsWindow(shop));
}

// A key in a hosted page reaches the page before the window's dialog
// navigation: Escape that the page takes (closing a list of its own) leaves
// the shop window open; Escape that it leaves closes the window, as the
// window's own key does. The page's control is a double that records what
// it is given.
TEST_F(WebWindowsTest, KeysInAPageReachThePageBeforeTheWindowsNavigation) {
  for (HRESULT answer : {S_OK, S_FALSE}) {
    SCOPED_TRACE(answer == S_OK ? "taken by the page" : "left to the window");
    web_->OpenShopWindow(true, 720, 520, DualString(u"http://127.0.0.1:9/a"), DualString(u"cmd_buygoodspay:"),
                         DualString(u""));
    HWND shop = web_->WindowOf(165);
    WebHost* page = web_->Page(165);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(::IsWindowVisible(shop));
    InPlaceDouble control;
    control.answer = answer;
    ASSERT_TRUE(NameActiveObject(page->ClientSite(), &control));
    MSG escape = {page->Window(), WM_KEYDOWN, VK_ESCAPE, 0};
    EXPECT_TRUE(DialogBase::RouteDialogMessage(&escape));
    ASSERT_EQ(control.keys.size(), 1u);
    EXPECT_EQ(control.keys[0], std::make_pair(static_cast<UINT>(WM_KEYDOWN), static_cast<WPARAM>(VK_ESCAPE)));
    EXPECT_EQ(::IsWindowVisible(shop) != FALSE, answer == S_OK);
    ASSERT_TRUE(NameActiveObject(page->ClientSite(), nullptr));
  }
}

TEST(ShopTitles, ByOpeningCommand) {
  struct Row {
    const char16_t* command;
    const char16_t* platform;
    const char16_t* title;  // null: unchanged
  };
  const Row rows[] = {
      {u"cmd_paybox:http://p/", u"dodud", u"充值"},   {u"cmd_openvip:", u"qzone", u"开通黄钻"},
      {u"cmd_openvip:", u"dodud", u"开通蓝钻"},       {u"cmd_buygoodspay:", u"dodud", u"购买道具"},
      {u"cmd_relogin:", u"dodud", u"登录"},           {u"cmd_lighticon:", u"dodud", u"灯"},
      {u"cmd_lanzuan:", u"dodud", nullptr},           {u"", u"dodud", nullptr},
  };
  for (const Row& row : rows) {
    DualString title = ShopTitle(DualString(row.command), DualString(row.platform), DualString(u"灯"));
    if (row.title == nullptr) {
      EXPECT_FALSE(title.HasText()) << W(DualString(row.command));
    } else {
      EXPECT_EQ(W(title), W(DualString(row.title)));
    }
  }
  EXPECT_EQ(W(AppFramePage(DualString(u"http://f/a.html"), DualString(u""), u"getparam")),
            L"http://f/a.html?param=getparam");
  EXPECT_EQ(W(AppFramePage(DualString(u"http://f/a.html?x=1"), DualString(u"77"), u"invitebox")),
            L"http://f/a.html?x=1&appid=77&param=invitebox");
}

TEST_F(WebWindowsTest, InvitationOpensCentredAndGoesBack) {
  web_->OpenInviteWindow();
  HWND invite = web_->WindowOf(2000);
  ASSERT_NE(invite, nullptr);
  EXPECT_TRUE(::IsWindowVisible(invite));
  EXPECT_EQ(Caption(invite), L"邀请好友");
  EXPECT_EQ(SizeOf(invite).cx, 900);
  EXPECT_EQ(SizeOf(invite).cy, 830);
  web_->Page(2000)->Navigate(L"tcommand:back");
  EXPECT_TRUE(PumpUntil([&] { return !::IsWindowVisible(invite); }, 5000));
  web_->OpenInviteWindow();
  EXPECT_EQ(web_->WindowOf(2000), invite);
  EXPECT_TRUE(::IsWindowVisible(invite));
}

TEST_F(WebWindowsTest, ServiceChatShowsOnlyOnceThePageNamedTheService) {
  HWND service = web_->WindowOf(208);
  ASSERT_NE(service, nullptr);
  EXPECT_FALSE(::IsWindowVisible(service));
  EXPECT_NE(::GetWindowLongPtrW(service, GWL_EXSTYLE) & WS_EX_APPWINDOW, 0);
  web_->ShowServiceWindow(true);
  EXPECT_FALSE(::IsWindowVisible(service));

  // The page's window.external is the chat's own object.
  IDocHostUIHandler* ui = nullptr;
  ASSERT_EQ(web_->Page(208)->ClientSite()->QueryInterface(IID_IDocHostUIHandler, reinterpret_cast<void**>(&ui)), S_OK);
  IDispatch* external = nullptr;
  ASSERT_EQ(ui->GetExternal(&external), S_OK);
  ui->Release();
  auto call = [&](const wchar_t* method, const wchar_t* argument) {
    LPOLESTR name = const_cast<LPOLESTR>(method);
    DISPID id = 0;
    EXPECT_EQ(external->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK) << method;
    VARIANT text;
    ::VariantInit(&text);
    DISPPARAMS params = {nullptr, nullptr, 0, 0};
    if (argument != nullptr) {
      text.vt = VT_BSTR;
      text.bstrVal = ::SysAllocString(argument);
      params = {&text, nullptr, 1, 0};
    }
    EXPECT_EQ(external->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_OK);
    ::VariantClear(&text);
  };
  call(L"getGsName", L"");
  EXPECT_FALSE(web_->serviceConnected);
  web_->ShowServiceWindow(true);
  EXPECT_FALSE(::IsWindowVisible(service));

  call(L"getGsName", L"小雪");
  EXPECT_TRUE(web_->serviceConnected);
  web_->newServiceMessage = true;
  web_->ShowServiceWindow(true);
  EXPECT_FALSE(web_->newServiceMessage);
  EXPECT_TRUE(::IsWindowVisible(service));
  EXPECT_EQ(Caption(service), L"小雪正在和您通话");
  EXPECT_EQ(SizeOf(service).cx, 436);
  EXPECT_EQ(SizeOf(service).cy, 409);
  RECT work, r;
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  ::GetWindowRect(service, &r);
  EXPECT_EQ(r.left, ((work.right - work.left) - 436) / 2);
  EXPECT_EQ(r.top, ((work.bottom - work.top) - 409) / 2);

  // A new message while it is shown only flashes; while hidden it is marked.
  call(L"getNewMsg", nullptr);
  EXPECT_FALSE(web_->newServiceMessage);
  web_->ShowServiceWindow(false);
  EXPECT_FALSE(::IsWindowVisible(service));
  EXPECT_EQ(SizeOf(service).cx, 0);
  call(L"getNewMsg", nullptr);
  EXPECT_TRUE(web_->newServiceMessage);

  // The player's close mark keeps it hidden on restore; the caption button
  // clears the mark.
  web_->serviceClosed = true;
  web_->ShowServiceChatUnlessClosed();
  EXPECT_FALSE(::IsWindowVisible(service));
  web_->OpenServiceChat();
  EXPECT_FALSE(web_->serviceClosed);
  EXPECT_TRUE(::IsWindowVisible(service));
  // Escape hides it.
  ::SendMessageW(service, WM_COMMAND, IDCANCEL, 0);
  EXPECT_FALSE(::IsWindowVisible(service));
  // Back to the server choice: marked closed, shrunk and hidden.
  web_->OpenServiceChat();
  web_->CloseServiceChat();
  EXPECT_TRUE(web_->serviceClosed);
  EXPECT_FALSE(::IsWindowVisible(service));
  EXPECT_EQ(SizeOf(service).cx, 0);
  external->Release();

  // A desktop client's chat page: the window at 436 x 409 and its page at
  // (0, 24), still hidden.
  web_->PrepareServiceChat(DualString(u"dodud"), DualString(u"PK"));
  EXPECT_FALSE(::IsWindowVisible(service));
  EXPECT_EQ(SizeOf(service).cx, 436);
  HWND page = ::GetDlgItem(service, 1002);
  ASSERT_NE(page, nullptr);
  RECT p;
  ::GetWindowRect(page, &p);
  POINT origin = {p.left, p.top};
  ::ScreenToClient(service, &origin);
  EXPECT_EQ(origin.y, 24);
}

// The monitor over two small task tables.
TEST_F(WebWindowsTest, MonitorListsCountsSavesAndFollowsTheCornerGesture) {
  wchar_t temp[MAX_PATH];
  ::GetTempPathW(MAX_PATH, temp);
  std::wstring home = std::wstring(temp) + L"hm_monitor_" + std::to_wstring(::GetCurrentProcessId()) + L"\\";
  ::CreateDirectoryW(home.c_str(), nullptr);

  FileTask running, waiting;
  running.filename = u"data/a.pak";
  running.binthread = 1;
  running.filectime = 255;
  waiting.filename = u"data/b.pak";
  TaskTable index, active, progress;
  index.Insert("data/a.pak", &running);
  index.Insert("data/b.pak", &waiting);
  active.Insert("data/a.pak", &running);
  active.Insert("data/b.pak", &waiting);
  SchedulerCounters counters;
  counters.firstTotal = 4;
  counters.doneCount = 1;
  counters.toDecompress = 2;
  counters.queuedCount = 3;
  counters.downloadedBytes = 3 * 1048576 + 5;
  counters.totalBytes = 10 * 1048576;
  MonitorSource source;
  source.taskIndex = &index;
  source.activeTasks = &active;
  source.progressTasks = &progress;
  source.counters = &counters;
  source.decompressedCount = [] { return 1; };
  source.downloadStartTick = [] { return 0u; };
  std::u16string home16(reinterpret_cast<const char16_t*>(home.c_str()));
  source.home = home16.c_str();
  web_->SetMonitorSource(&source);

  EXPECT_EQ(web_->WindowOf(171), nullptr);
  web_->MainWindowDoubleClick(900, 700);
  web_->MainWindowDoubleClick(10, 10);
  HWND monitor = web_->WindowOf(171);
  ASSERT_NE(monitor, nullptr);
  EXPECT_TRUE(::IsWindowVisible(monitor));
  EXPECT_EQ(Caption(monitor), L"Dialog");

  auto items = [&](int id) {
    std::vector<std::wstring> texts;
    HWND list = ::GetDlgItem(monitor, id);
    LRESULT n = ::SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
      wchar_t text[256] = {};
      ::SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text));
      texts.push_back(text);
    }
    return texts;
  };
  auto line = [&](int id) {
    wchar_t text[512] = {};
    ::GetDlgItemTextW(monitor, id, text, 512);
    return std::wstring(text);
  };
  EXPECT_EQ(items(1000), std::vector<std::wstring>{L"data/a.pak"});
  EXPECT_EQ(items(1009), std::vector<std::wstring>{L"data/b.pak"});
  EXPECT_EQ(line(1001), L"下载：25.00%下载文件大小：3M已下载：10M 共需要下载文件:4个已下载1个");
  EXPECT_EQ(line(1002), L"下载时间:0");
  EXPECT_EQ(line(1003), L"解压比例:50.00%已解压1个，总共需解压2个");
  EXPECT_EQ(line(1004), L"添加到列表3all=2");

  // A refresh follows the tables.
  active.Remove("data/b.pak");
  web_->RefreshMonitor();
  EXPECT_TRUE(items(1009).empty());

  // The saves: the whole index, and the (empty) progress set.
  ::SendMessageW(monitor, WM_COMMAND, MAKEWPARAM(1006, BN_CLICKED), 0);
  ::SendMessageW(monitor, WM_COMMAND, MAKEWPARAM(1017, BN_CLICKED), 0);
  auto read = [](const std::wstring& path) {
    std::ifstream file(path.c_str(), std::ios::binary);
    std::stringstream all;
    all << file.rdbuf();
    return std::make_pair(file.is_open() || !all.str().empty(), all.str());
  };
  auto saved = read(home + L"log_flist.txt");
  std::string expected = std::string(DescribeTask(running).Narrow()) + "\r\n" + DescribeTask(waiting).Narrow() + "\r\n";
  EXPECT_EQ(saved.second, expected);
  EXPECT_NE(saved.second.find("filectime = ff;"), std::string::npos);
  auto progressSaved = read(home + L"download_filelist.txt");
  EXPECT_TRUE(progressSaved.first);
  EXPECT_EQ(progressSaved.second, "");

  // The gesture the other way hides it, without destroying it.
  web_->MainWindowDoubleClick(10, 10);
  web_->MainWindowDoubleClick(900, 700);
  EXPECT_FALSE(::IsWindowVisible(monitor));
  EXPECT_EQ(web_->WindowOf(171), monitor);
  // The close button hides it too.
  web_->ShowMonitor(true);
  ::SendMessageW(monitor, WM_COMMAND, MAKEWPARAM(1, BN_CLICKED), 0);
  EXPECT_FALSE(::IsWindowVisible(monitor));

  web_->DestroyAll();
  ::DeleteFileW((home + L"log_flist.txt").c_str());
  ::DeleteFileW((home + L"download_filelist.txt").c_str());
  ::RemoveDirectoryW(home.c_str());
}

}  // namespace
}  // namespace hm
