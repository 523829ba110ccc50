// The web host under Wine: the control is created in place, a navigation
// reaches BeforeNavigate2 (cancelled or let through as the owner says), the
// site's page look and the script objects answer through their COM
// interfaces, and title changes delivered as the control sends them reach
// the owner.
#include "haulmark/windows/web_host_win.h"
#include "haulmark/windows/in_place_double_test_win.h"
#include "haulmark/windows/message_pump_test_win.h"

#include <gtest/gtest.h>
#include <exdispid.h>
#include <mshtmhst.h>

#include <string>
#include <vector>

namespace hm {
namespace {

// Records every address and title in the order they arrive. `cancel` is the answer given to each
// BeforeNavigate, and it defaults to cancelling every navigation.
struct Recorder : WebHostEvents {
  std::vector<std::wstring> addresses;
  std::vector<std::wstring> titles;
  bool cancel = true;
  bool OnBeforeNavigate(const std::wstring& address) override {
    addresses.push_back(address);
    return cancel;
  }
  void OnTitleChange(const std::wstring& title) override { titles.push_back(title); }
};

// OLE is initialized for each test because WebHost creates a COM control. The parent is a 400 x
// 300 top-level STATIC window.
class WebHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(::OleInitialize(nullptr)));
    parent_ = ::CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr,
                                nullptr, nullptr);
    ASSERT_NE(parent_, nullptr);
  }
  void TearDown() override {
    if (parent_ != nullptr) ::DestroyWindow(parent_);
    ::OleUninitialize();
  }
  HWND parent_ = nullptr;
};

// The caller owns the BSTR and frees it with VariantClear.
VARIANT Text(const wchar_t* text) {
  VARIANT v;
  ::VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = ::SysAllocString(text);
  return v;
}

TEST_F(WebHostTest, NavigationReachesBeforeNavigateAndIsCancelledOrLetThrough) {
  Recorder events;
  WebHost host(events);
  // The host is created at (10, 20) with size 300 x 200 and control id 1002, which GetDlgItem then
  // finds.
  ASSERT_TRUE(host.Create(parent_, 1002, 10, 20, 300, 200));
  ASSERT_TRUE(host.ControlCreated()) << "the web browser control could not be created";
  EXPECT_EQ(::GetDlgItem(parent_, 1002), host.Window());
  RECT r;
  ::GetWindowRect(host.Window(), &r);
  EXPECT_EQ(r.right - r.left, 300);
  EXPECT_EQ(r.bottom - r.top, 200);
  EXPECT_TRUE(host.SetSilent(true));

  // A cancelled navigation is seen once, with its address.
  ASSERT_TRUE(host.Navigate(L"http://127.0.0.1:9/x/client.html?servername=S1"));
  // The event arrives through the message loop, so messages are pumped until the first address is
  // recorded.
  EXPECT_TRUE(PumpUntil([&] { return !events.addresses.empty(); }, 5000));
  ASSERT_EQ(events.addresses.size(), 1u);
  // Because the Recorder cancels, nothing loads and the address is seen exactly once.
  EXPECT_EQ(events.addresses[0], L"http://127.0.0.1:9/x/client.html?servername=S1");
  // A pseudo-address.
  ASSERT_TRUE(host.Navigate(L"pfkey:K1"));
  // An address that is not http still reaches BeforeNavigate unchanged.
  EXPECT_TRUE(PumpUntil([&] { return events.addresses.size() >= 2; }, 5000));
  ASSERT_GE(events.addresses.size(), 2u);
  EXPECT_EQ(events.addresses[1], L"pfkey:K1");

  // Move must resize both the window and the control's rectangles.
  host.Move(0, 0, 650, 400);
  ::GetWindowRect(host.Window(), &r);
  EXPECT_EQ(r.right - r.left, 650);
  host.Destroy();
  // Destroy removes the child window, so the id finds nothing.
  EXPECT_EQ(::GetDlgItem(parent_, 1002), nullptr);
}

// The event sink as the control calls it: the address by reference, the
// cancel flag by reference; the title as a plain text.
TEST_F(WebHostTest, EventSinkAnswersAsTheControlCallsIt) {
  Recorder events;
  WebHost host(events);
  IDispatch* sink = host.EventSink();
  // The flag starts as the opposite of the expected answer. For cancel = true it starts
  // VARIANT_FALSE and must end VARIANT_TRUE, which shows the sink wrote it.
  for (bool cancel : {true, false}) {
    events.cancel = cancel;
    VARIANT address = Text(L"tcommand:back");
    // Seven arguments in reverse order, with the address at index 5 as a variant reference and the
    // cancel flag at index 0. The other slots stay VT_EMPTY.
    VARIANT args[7];
    for (VARIANT& a : args) ::VariantInit(&a);
    args[5].vt = VT_BYREF | VT_VARIANT;
    args[5].pvarVal = &address;
    VARIANT_BOOL flag = cancel ? VARIANT_FALSE : VARIANT_TRUE;
    args[0].vt = VT_BYREF | VT_BOOL;
    args[0].pboolVal = &flag;
    DISPPARAMS params = {args, nullptr, 7, 0};
    EXPECT_EQ(sink->Invoke(DISPID_BEFORENAVIGATE2, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(flag, cancel ? VARIANT_TRUE : VARIANT_FALSE);
    ::VariantClear(&address);
  }
  // Both calls are recorded whatever answer was given.
  EXPECT_EQ(events.addresses, (std::vector<std::wstring>{L"tcommand:back", L"tcommand:back"}));

  VARIANT title = Text(L"serverinfo:S1|1.2.3.4");
  // One argument and no named arguments, the way the control sends TitleChange.
  DISPPARAMS params = {&title, nullptr, 1, 0};
  EXPECT_EQ(sink->Invoke(DISPID_TITLECHANGE, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_OK);
  ::VariantClear(&title);
  EXPECT_EQ(events.titles, std::vector<std::wstring>{L"serverinfo:S1|1.2.3.4"});
}

// No Create is needed, because the site and its page-look handler exist from construction.
TEST_F(WebHostTest, SiteGivesEveryPageTheSameLook) {
  Recorder events;
  WebHost host(events);
  IDocHostUIHandler* ui = nullptr;
  ASSERT_EQ(host.ClientSite()->QueryInterface(IID_IDocHostUIHandler, reinterpret_cast<void**>(&ui)), S_OK);
  // Queries go back to the site.
  IOleClientSite* site = nullptr;
  // A query through the nested handler returns the site's own IOleClientSite pointer, so they
  // share one identity.
  ASSERT_EQ(ui->QueryInterface(IID_IOleClientSite, reinterpret_cast<void**>(&site)), S_OK);
  EXPECT_EQ(site, host.ClientSite());
  site->Release();

  DOCHOSTUIINFO info = {};
  info.cbSize = sizeof info;
  EXPECT_EQ(ui->GetHostInfo(&info), S_OK);
  // 12 is NO3DBORDER (4) | SCROLL_NO (8).
  EXPECT_EQ(info.dwFlags, 12u);
  EXPECT_EQ(info.dwDoubleClick, static_cast<DWORD>(DOCHOSTUIDBLCLK_DEFAULT));
  POINT at = {1, 1};
  struct Answer {
    const char* method;
    HRESULT got;
    HRESULT want;
  };
  RECT border = {};
  LPOLESTR key = nullptr;
  IDropTarget* drop = nullptr;
  LPWSTR translated = nullptr;
  IDataObject* filtered = nullptr;
  MSG message = {};
  // Each call is made while the array is built, in the order listed, and checked afterwards by
  // name.
  const Answer answers[] = {
      {"ShowContextMenu", ui->ShowContextMenu(0, &at, nullptr, nullptr), S_OK},
      {"ShowUI", ui->ShowUI(0, nullptr, nullptr, nullptr, nullptr), S_OK},
      {"HideUI", ui->HideUI(), S_OK},
      {"UpdateUI", ui->UpdateUI(), S_OK},
      {"EnableModeless", ui->EnableModeless(TRUE), E_NOTIMPL},
      {"OnDocWindowActivate", ui->OnDocWindowActivate(TRUE), E_NOTIMPL},
      {"OnFrameWindowActivate", ui->OnFrameWindowActivate(TRUE), E_NOTIMPL},
      {"ResizeBorder", ui->ResizeBorder(&border, nullptr, TRUE), E_NOTIMPL},
      {"TranslateAccelerator", ui->TranslateAccelerator(&message, nullptr, 0), S_FALSE},
      {"GetOptionKeyPath", ui->GetOptionKeyPath(&key, 0), E_NOTIMPL},
      {"GetDropTarget", ui->GetDropTarget(nullptr, &drop), E_NOTIMPL},
      {"TranslateUrl", ui->TranslateUrl(0, const_cast<LPWSTR>(L"http://a/"), &translated), E_NOTIMPL},
      {"FilterDataObject", ui->FilterDataObject(nullptr, &filtered), E_NOTIMPL},
  };
  for (const Answer& a : answers) EXPECT_EQ(a.got, a.want) << a.method;

  // window.external: the process's script object, one reference added.
  CImpIDispatch* script = CImpIDispatch::Instance();
  ULONG before = script->References();
  IDispatch* external = nullptr;
  EXPECT_EQ(ui->GetExternal(&external), S_OK);
  EXPECT_EQ(external, static_cast<IDispatch*>(script));
  EXPECT_EQ(script->References(), before + 1);
  external->Release();
  EXPECT_EQ(script->References(), before);
  // Releases the reference that the first QueryInterface added.
  ui->Release();
}

// Key messages for the page's windows go to the in-place active object the
// control named, through the dialog layer's routing, before any dialog
// navigation; other messages and other windows' keys never reach it.
TEST_F(WebHostTest, KeysForThePageGoToItsActiveObjectFirst) {
  Recorder events;
  WebHost host(events);
  // The host is created at its size, and the edit window made inside it stands for the page's
  // field with the focus.
  ASSERT_TRUE(host.Create(parent_, 1002, 0, 0, 300, 200));
  // A window of the control's inside the host: the page's field with the focus.
  HWND field = ::CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE, 0, 0, 100, 20, host.Window(), nullptr,
                                 nullptr, nullptr);
  ASSERT_NE(field, nullptr);
  InPlaceDouble page;
  ASSERT_TRUE(NameActiveObject(host.ClientSite(), &page));
  // The count rises to 2 once the host holds its reference to the named object.
  EXPECT_EQ(page.references, 2u) << "held by the host";
  struct Case {
    const char* what;
    HWND to;
    UINT message;
    WPARAM key;
    HRESULT answer;
    bool reaches;
    bool taken;
  };
  // `answer` is what the page's object replies. `reaches` says whether it was asked, and `taken`
  // whether routing swallowed the message. S_FALSE, as for Enter, is asked but not taken.
  const Case cases[] = {
      {"Tab between the page's fields", field, WM_KEYDOWN, VK_TAB, S_OK, true, true},
      {"Enter the page leaves to its container", field, WM_KEYDOWN, VK_RETURN, S_FALSE, true, false},
      {"Delete in a field", field, WM_KEYDOWN, VK_DELETE, S_OK, true, true},
      {"Ctrl+V's key", field, WM_KEYDOWN, 'V', S_OK, true, true},
      {"a character", field, WM_CHAR, 'a', S_OK, true, true},
      {"a key for the host window itself", host.Window(), WM_KEYUP, VK_TAB, S_OK, true, true},
      {"a key for a window outside the page", parent_, WM_KEYDOWN, VK_TAB, S_OK, false, false},
      {"a mouse message", field, WM_LBUTTONDOWN, 0, S_OK, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    page.keys.clear();
    page.answer = c.answer;
    // The fields are hwnd, message, wParam and lParam.
    MSG m = {c.to, c.message, c.key, 0};
    EXPECT_EQ(DialogBase::RouteDialogMessage(&m), c.taken);
    ASSERT_EQ(page.keys.size(), c.reaches ? 1u : 0u);
    if (c.reaches) {
      EXPECT_EQ(page.keys[0].first, c.message);
      EXPECT_EQ(page.keys[0].second, c.key);
    }
  }
  // The control clears its active object (UI deactivation): the control's
  // own in-place object is asked instead, never the stale one.
  ASSERT_TRUE(NameActiveObject(host.ClientSite(), nullptr));
  EXPECT_EQ(page.references, 1u);
  page.keys.clear();
  MSG tab = {field, WM_KEYDOWN, VK_TAB, 0};
  host.TakeKey(&tab);
  EXPECT_TRUE(page.keys.empty());
  // Named again and then gone with the control: released, asked no more.
  ASSERT_TRUE(NameActiveObject(host.ClientSite(), &page));
  HWND window = host.Window();
  host.Destroy();
  EXPECT_EQ(page.references, 1u);
  MSG late = {window, WM_KEYDOWN, VK_TAB, 0};
  // The host is no longer a keyboard taker and its window is gone, so a key for the old handle is
  // not taken.
  EXPECT_FALSE(DialogBase::RouteDialogMessage(&late));
  EXPECT_TRUE(page.keys.empty());
}

TEST(ScriptObjects, ProcessObjectAnswersItsOneProperty) {
  IDispatch* script = CImpIDispatch::Instance();
  IUnknown* unknown = nullptr;
  // IID_IUnknown is refused and the out pointer cleared, while IID_IDispatch below succeeds.
  EXPECT_EQ(script->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), E_NOINTERFACE);
  EXPECT_EQ(unknown, nullptr);
  IDispatch* again = nullptr;
  ASSERT_EQ(script->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&again)), S_OK);
  again->Release();
  UINT count = 9;
  EXPECT_EQ(script->GetTypeInfoCount(&count), E_NOTIMPL);

  // The first three characters decide, full-width forms too.
  struct Case {
    const wchar_t* name;
    DISPID id;
  };
  // The fourth name uses the full-width forms of the same first three letters. "ic" and "" are too
  // short, and "ICH" differs in case.
  const Case cases[] = {
      {L"ichxge", 12345}, {L"ich", 12345}, {L"ichanything", 12345}, {L"\xFF49\xFF43\xFF48xge", 12345},
      {L"xxy", DISPID_UNKNOWN}, {L"ic", DISPID_UNKNOWN}, {L"", DISPID_UNKNOWN}, {L"ICH", DISPID_UNKNOWN},
  };
  for (const Case& c : cases) {
    LPOLESTR name = const_cast<LPOLESTR>(c.name);
    DISPID id = 0;
    HRESULT result = script->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id);
    // On failure the first character's code is printed to identify the case.
    EXPECT_EQ(id, c.id) << static_cast<int>(c.name[0]);
    EXPECT_EQ(result, c.id == 12345 ? S_OK : DISP_E_UNKNOWNNAME);
  }
  // Two names, one unknown: each gets its id, the call fails.
  LPOLESTR two[] = {const_cast<LPOLESTR>(L"ichxge"), const_cast<LPOLESTR>(L"other")};
  DISPID ids[2] = {};
  // The known name still gets its id even though the call fails.
  EXPECT_EQ(script->GetIDsOfNames(IID_NULL, two, 2, LOCALE_USER_DEFAULT, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], 12345);
  EXPECT_EQ(ids[1], DISPID_UNKNOWN);

  VARIANT result;
  ::VariantInit(&result);
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  // A property get with no arguments returns a new BSTR, which the test clears.
  ASSERT_EQ(script->Invoke(12345, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), S_OK);
  ASSERT_EQ(result.vt, VT_BSTR);
  EXPECT_STREQ(result.bstrVal, L"Gstqyj");
  ::VariantClear(&result);
  // Anything else: S_OK, nothing done.
  EXPECT_EQ(script->Invoke(12345, IID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(result.vt, VT_EMPTY);
  EXPECT_EQ(script->Invoke(7, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(result.vt, VT_EMPTY);
}

TEST(ScriptObjects, ServiceChatObjectTakesItsTwoCalls) {
  // Records the names passed to GetGsName and counts the GetNewMsg calls.
  struct Calls : ClientCall::Calls {
    std::vector<std::wstring> names;
    int newMessages = 0;
    void GetGsName(const std::wstring& name) override { names.push_back(name); }
    void GetNewMsg() override { ++newMessages; }
  } calls;
  ClientCall object(calls);
  struct Case {
    const wchar_t* name;
    DISPID id;
  };
  // Names must match exactly, so the lower-case and capitalised variants fail, as does the process
  // object's name.
  for (const Case& c : {Case{L"getGsName", 100}, Case{L"getNewMsg", 101}, Case{L"getgsname", DISPID_UNKNOWN},
                        Case{L"GetNewMsg", DISPID_UNKNOWN}, Case{L"ichxge", DISPID_UNKNOWN}}) {
    LPOLESTR name = const_cast<LPOLESTR>(c.name);
    DISPID id = 0;
    EXPECT_EQ(object.GetIDsOfNames(IID_NULL, &name, 1, 0, &id), c.id == DISPID_UNKNOWN ? DISP_E_UNKNOWNNAME : S_OK);
    EXPECT_EQ(id, c.id);
  }
  // A Chinese text passes through unchanged as the single argument.
  VARIANT name = Text(L"小雪");
  DISPPARAMS one = {&name, nullptr, 1, 0};
  EXPECT_EQ(object.Invoke(100, IID_NULL, 0, DISPATCH_METHOD, &one, nullptr, nullptr, nullptr), S_OK);
  ::VariantClear(&name);
  VARIANT number;
  ::VariantInit(&number);
  number.vt = VT_I4;
  number.lVal = 42;
  // A VT_I4 argument of 42 arrives at GetGsName as the text "42".
  DISPPARAMS numeric = {&number, nullptr, 1, 0};
  EXPECT_EQ(object.Invoke(100, IID_NULL, 0, DISPATCH_METHOD, &numeric, nullptr, nullptr, nullptr), S_OK);
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  // With no arguments, GetGsName still runs with an empty name.
  EXPECT_EQ(object.Invoke(100, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(object.Invoke(101, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr), S_OK);
  // An unknown id fails with DISP_E_MEMBERNOTFOUND and records nothing.
  EXPECT_EQ(object.Invoke(102, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(calls.names, (std::vector<std::wstring>{L"小雪", L"42", L""}));
  EXPECT_EQ(calls.newMessages, 1);
}

}  // namespace
}  // namespace hm
