#include "haulmark/windows/web_windows_win.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include <objidl.h>
using std::max;
using std::min;
#include <gdiplus.h>

#include "common/time_record.h"
#include "haulmark/windows/dialog_base_win.h"
#include "haulmark/windows/download_monitor_win.h"
#include "haulmark/windows/skin_ids.h"
#include "haulmark/windows/skin_win.h"
#include "haulmark/windows/web_host_win.h"

namespace hm {
namespace {

constexpr int kServerTemplate = 129;
constexpr int kShopTemplate = 165;
constexpr int kServiceTemplate = 208;
constexpr int kInviteTemplate = 2000;
constexpr int kBrowserId = 1002;
constexpr int kPopupBrowserId = 1018;
constexpr int kServerWidth = 650, kServerHeight = 400;
constexpr int kServiceWidth = 436, kServiceHeight = 409;
constexpr UINT_PTR kCaptionTimer = 7;

std::wstring Wide(const DualString& text) {
  std::u16string_view view = text.View();
  return std::wstring(reinterpret_cast<const wchar_t*>(view.data()), view.size());
}

DualString Dual(const std::wstring& text) {
  std::u16string copy(reinterpret_cast<const char16_t*>(text.c_str()), text.size());
  return DualString(copy.c_str());
}

bool StartsWith(const std::wstring& text, const wchar_t* prefix) { return text.rfind(prefix, 0) == 0; }
bool Contains(const std::wstring& text, const wchar_t* part) { return text.find(part) != std::wstring::npos; }

// The text after the first ":" (empty without one).
std::wstring AfterColon(const std::wstring& text) {
  size_t colon = text.find(L':');
  return colon == std::wstring::npos ? std::wstring() : text.substr(colon + 1);
}

SIZE FrameExtra(HWND main) {
  RECT outer = {}, inner = {};
  ::GetWindowRect(main, &outer);
  ::GetClientRect(main, &inner);
  return SIZE{(outer.right - outer.left) - (inner.right - inner.left),
              (outer.bottom - outer.top) - (inner.bottom - inner.top)};
}

// Places `window` at (0, 0) with the size, then centres it on `main`.
void SizeAndCentre(HWND window, HWND main, int width, int height) {
  ::SetWindowPos(window, nullptr, 0, 0, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  RECT m = {};
  if (main != nullptr && ::GetWindowRect(main, &m)) {
    int x = m.left + ((m.right - m.left) - width) / 2;
    int y = m.top + ((m.bottom - m.top) - height) / 2;
    ::SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOZORDER | SWP_NOSIZE | SWP_NOACTIVATE);
  }
}

// The browser control moved by (dx, dy) out of the window's client area and
// grown by as much, so that the page's own margins are cut off.
void FillClient(WebHost& web, HWND window, int dx, int dy) {
  RECT client = {};
  ::GetClientRect(window, &client);
  web.Move(-dx, -dy, client.right + dx, client.bottom + dy);
}

}  // namespace

DualString ShopTitle(const DualString& command, const DualString& platformText, const DualString& lightIconTitle) {
  std::wstring c = Wide(command);
  if (StartsWith(c, L"cmd_paybox:")) return DualString(u"充值");
  if (StartsWith(c, L"cmd_openvip:")) {
    return Contains(Wide(platformText), L"qzone") ? DualString(u"开通黄钻") : DualString(u"开通蓝钻");
  }
  if (StartsWith(c, L"cmd_buygoodspay:")) return DualString(u"购买道具");
  if (StartsWith(c, L"cmd_relogin:")) return DualString(u"登录");
  if (StartsWith(c, L"cmd_lighticon:")) return lightIconTitle.HasText() ? lightIconTitle : DualString(u"");
  return DualString();
}

DualString AppFramePage(const DualString& frameUrl, const DualString& appId, const char16_t* param) {
  std::wstring address = Wide(frameUrl);
  address += Contains(address, L"?") ? L"&" : L"?";
  if (!appId.IsEmpty()) address += L"appid=" + Wide(appId) + L"&";
  address += L"param=";
  address += reinterpret_cast<const wchar_t*>(param);
  return Dual(address);
}

// One modeless dialog with one hosted page; closing only hides it.
class WebDialog : public DialogBase, public WebHostEvents {
 public:
  WebDialog(int templateId, WebWindows& owner, int browserId, IDispatch* external = nullptr)
      : DialogBase(templateId), owner_(owner), web_(*this, external), browserId_(browserId) {}
  WebHost& Web() { return web_; }
  void Navigate(const DualString& address) { web_.Navigate(Wide(address)); }

  bool OnBeforeNavigate(const std::wstring&) override { return false; }
  void OnTitleChange(const std::wstring&) override {}

 protected:
  bool OnInitDialog() override {
    RECT client = {};
    ::GetClientRect(Window(), &client);
    web_.Create(Window(), browserId_, 0, 0, client.right, client.bottom);
    web_.SetSilent(true);
    return true;
  }
  bool OnMessage(UINT message, WPARAM wParam, LPARAM, LRESULT* result) override {
    if (message == WM_DESTROY) {
      web_.Destroy();
      return false;
    }
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
      *result = 0;
      OnOkCancel(LOWORD(wParam));
      return true;
    }
    return false;
  }
  virtual void OnOkCancel(int) { ::ShowWindow(Window(), SW_HIDE); }

  WebWindows& owner_;
  WebHost web_;
  int browserId_;
};

// The login page and the server hand-over.
class CChooseServerDlg : public WebDialog {
 public:
  explicit CChooseServerDlg(WebWindows& owner) : WebDialog(kServerTemplate, owner, kBrowserId) {}

  bool OnBeforeNavigate(const std::wstring& address) override {
    return owner_.Host().ServerChoiceNavigate(Dual(address));
  }
  void OnTitleChange(const std::wstring& title) override {
    if (Contains(title, L"serverinfo")) {
      owner_.Host().ServerTextFromPage(Dual(AfterColon(title)));
    } else if (Contains(title, L"setuserinfo")) {
      AccountKey account;
      if (AccountKeyFromPageTitle(Dual(title), &account)) owner_.Host().AccountFromPage(account);
      owner_.Host().ShowGameClient();
      OnOkCancel(IDCANCEL);
    } else if (Contains(title, L"tcommand") && title == L"tcommand:back") {
      owner_.Host().RecentLoginLine();
    }
  }

 protected:
  bool OnInitDialog() override {
    HWND window = Window();
    // The magenta of the page's surround is cut out of the window where the
    // system can do it.
    ::SetWindowLongPtrW(window, GWL_EXSTYLE, ::GetWindowLongPtrW(window, GWL_EXSTYLE) | WS_EX_LAYERED);
    if (HMODULE user = ::LoadLibraryW(L"User32.DLL")) {
      using SetLayered = BOOL(WINAPI*)(HWND, COLORREF, BYTE, DWORD);
      auto set = reinterpret_cast<SetLayered>(
          reinterpret_cast<void (*)()>(::GetProcAddress(user, "SetLayeredWindowAttributes")));
      if (set != nullptr) set(window, RGB(0xFF, 0x00, 0xFF), 0, LWA_COLORKEY);
      ::FreeLibrary(user);
    }
    ::SetWindowPos(window, nullptr, 0, 0, kServerWidth, kServerHeight, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
    WebDialog::OnInitDialog();
    web_.Move(0, 0, kServerWidth, kServerHeight);
    return true;
  }
  // Enter and Escape do nothing here.
  void OnOkCancel(int) override {}
};

// The shop, pay, VIP and re-login pages.
class CBuyGoods : public WebDialog {
 public:
  explicit CBuyGoods(WebWindows& owner) : WebDialog(kShopTemplate, owner, kPopupBrowserId) {}

  bool OnBeforeNavigate(const std::wstring& address) override {
    WebWindowsHost& host = owner_.Host();
    if (StartsWith(address, L"pfkey")) {
      host.PayPageKey(Dual(address));
      return true;
    }
    if (Contains(address, L"pram:")) {
      AccountKey account;
      AccountKeyFromPayAddress(Dual(address), &account);
      host.AccountFromPage(account);
      host.ShowGameClient();
      OnOkCancel(IDOK);
      return true;
    }
    if (Contains(address, L"tcommand") && address == L"tcommand:back") {
      host.PayPageBack(owner_.CurrentCommand());
      host.ShowGameClient();
      OnOkCancel(IDCANCEL);
      return true;
    }
    return false;
  }
  void OnTitleChange(const std::wstring& title) override {
    if (StartsWith(title, L"pfkey")) owner_.Host().PayPageKey(Dual(title));
  }
};

// The invite-friends page.
class CInvateFriendDlg : public WebDialog {
 public:
  explicit CInvateFriendDlg(WebWindows& owner) : WebDialog(kInviteTemplate, owner, kPopupBrowserId) {}
  bool OnBeforeNavigate(const std::wstring& address) override {
    if (Contains(address, L"tcommand") && address == L"tcommand:back") {
      OnOkCancel(IDCANCEL);
      return true;
    }
    return false;
  }
};

// The service chat: a painted caption with the icon, the caption text and
// two buttons, and the page whose script reaches a ClientCall.
class CGsim : public WebDialog, public ClientCall::Calls {
 public:
  struct CaptionButton {
    const wchar_t* name;
    int firstPicture;
    RECT place;
    int state;  // 0 normal, 1 hover, 2 pressed
  };

  explicit CGsim(WebWindows& owner)
      : WebDialog(kServiceTemplate, owner, kBrowserId, &call_), call_(*this), caption_(u"GS客服") {}

  const DualString& CaptionText() const { return caption_; }
  void SetCaptionText(const DualString& text) { caption_ = text; }
  void ResetButtons() {
    for (CaptionButton& b : buttons_) b.state = 0;
  }

  // ClientCall::Calls.
  void GetGsName(const std::wstring& name) override {
    if (name.empty()) {
      serviceName_ = u"GS客服";
      caption_ = u"GS客服正在和您通话";
    } else {
      owner_.serviceConnected = true;
      serviceName_ = Dual(name);
      caption_ = Dual(name + L"正在和您通话");
    }
    if (Window() != nullptr && ::IsWindowVisible(Window())) {
      ::SetWindowTextW(Window(), Wide(caption_).c_str());
    }
  }
  void GetNewMsg() override {
    ::FlashWindow(Window(), TRUE);
    if (!::IsWindowVisible(Window())) owner_.newServiceMessage = true;
  }

 protected:
  bool OnInitDialog() override {
    HWND window = Window();
    ::SetWindowLongPtrW(window, GWL_EXSTYLE, ::GetWindowLongPtrW(window, GWL_EXSTYLE) | WS_EX_APPWINDOW);
    ::SetWindowTextW(window, Wide(caption_).c_str());
    ::SetWindowPos(window, nullptr, 0, 0, kServiceWidth, kServiceHeight, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
    buttons_[0] = {L"close_gsim", IDP_GSIM_CLOSE, {kServiceWidth - 85, 1, kServiceWidth - 85 + 41, 23}, 0};
    buttons_[1] = {L"min_gsim", IDP_GSIM_MIN, {kServiceWidth - 128, 1, kServiceWidth - 128 + 41, 23}, 0};
    ::SetTimer(window, kCaptionTimer, 300, nullptr);
    RECT client = {};
    ::GetClientRect(window, &client);
    web_.Create(window, browserId_, 0, CaptionHeight(), client.right, client.bottom - CaptionHeight());
    web_.SetSilent(true);
    return true;
  }

  bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
    switch (message) {
      case WM_TIMER: {
        if (wParam != kCaptionTimer) return false;
        // The caption strip is drawn again (its buttons' states change
        // with the mouse).
        RECT strip = {0, 0, kServiceWidth, CaptionHeight()};
        ::RedrawWindow(Window(), &strip, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_NOERASE);
        return true;
      }
      case WM_PAINT: {
        // The window has no frame of its own: its caption is the top strip
        // of the client area.
        PAINTSTRUCT paint;
        HDC target = ::BeginPaint(Window(), &paint);
        PaintCaption(target);
        ::EndPaint(Window(), &paint);
        *result = 0;
        return true;
      }
      case WM_ERASEBKGND: {
        RECT below = {};
        ::GetClientRect(Window(), &below);
        below.top = CaptionHeight();
        ::FillRect(reinterpret_cast<HDC>(wParam), &below, ::GetSysColorBrush(COLOR_WINDOW));
        *result = 1;
        return true;
      }
      case WM_LBUTTONDOWN:
        OnLeftButtonDown(POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))});
        return true;
      case WM_MOUSEMOVE: {
        POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        for (CaptionButton& b : buttons_) b.state = ::PtInRect(&b.place, at) ? 1 : 0;
        TRACKMOUSEEVENT track = {sizeof track, TME_LEAVE, Window(), 0};
        ::TrackMouseEvent(&track);
        return false;
      }
      case WM_MOUSELEAVE:
        ResetButtons();
        return true;
      case WM_DESTROY:
        ::KillTimer(Window(), kCaptionTimer);
        break;
      default:
        break;
    }
    return WebDialog::OnMessage(message, wParam, lParam, result);
  }

  // Escape hides the window; Enter does nothing.
  void OnOkCancel(int id) override {
    if (id == IDCANCEL) ::ShowWindow(Window(), SW_HIDE);
  }

 private:
  static int CaptionHeight() { return ::GetSystemMetrics(SM_CYFRAME) / 2 + 22; }

  void OnLeftButtonDown(POINT at) {
    for (CaptionButton& b : buttons_) b.state = ::PtInRect(&b.place, at) ? 2 : 0;
    if (buttons_[0].state == 2) {
      owner_.serviceClosed = true;
      owner_.ShowServiceWindow(false);
    } else if (buttons_[1].state == 2) {
      owner_.serviceClosed = true;
      ::SendMessageW(Window(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
      ResetButtons();
    }
    if (!::IsWindowVisible(Window()) || ::IsIconic(Window())) return;
    ::SystemParametersInfoW(SPI_SETDRAGFULLWINDOWS, TRUE, nullptr, 0);
    ::SendMessageW(Window(), WM_SYSCOMMAND, SC_MOVE + HTCAPTION, 0);
  }

  // Draws the caption strip off-screen and copies it to the top of `target`.
  void PaintCaption(HDC target) {
    HWND window = Window();
    if (window == nullptr || target == nullptr) return;
    RECT whole = {};
    ::GetWindowRect(window, &whole);
    int width = whole.right - whole.left;
    int height = CaptionHeight();
    HDC memory = ::CreateCompatibleDC(target);
    HBITMAP bitmap = ::CreateCompatibleBitmap(target, width, height);
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    RECT area = {0, 0, width, height};
    HBRUSH fill = ::CreateSolidBrush(RGB(0x1E, 0x3A, 0x5F));
    ::FillRect(memory, &area, fill);
    ::DeleteObject(fill);
    {
      Gdiplus::Graphics graphics(memory);
      if (graphics.GetLastStatus() == Gdiplus::Ok) {
        if (Gdiplus::Image* icon = pictures_.Picture(IDP_GSIM_ICON)) graphics.DrawImage(icon, 80, 4, 20, 20);
        for (int b = 0; b < 2; ++b) {
          const CaptionButton& button = buttons_[b];
          Gdiplus::Image* picture = pictures_.Picture(button.firstPicture + std::min(std::max(button.state, 0), 2));
          if (picture != nullptr) {
            graphics.DrawImage(picture, static_cast<INT>(button.place.left), static_cast<INT>(button.place.top),
                               41, 22);
          }
        }
      }
    }
    HFONT font = ::CreateFontW(-14, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                               CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"Microsoft YaHei");
    HGDIOBJ oldFont = ::SelectObject(memory, font);
    ::SetBkMode(memory, TRANSPARENT);
    ::SetTextColor(memory, RGB(255, 255, 255));
    RECT box = {5, 5, 405, height};
    std::wstring text = Wide(caption_);
    ::DrawTextW(memory, text.c_str(), static_cast<int>(text.size()), &box, DT_LEFT | DT_TOP | DT_SINGLELINE);
    ::SelectObject(memory, oldFont);
    ::DeleteObject(font);
    ::BitBlt(target, 0, 0, width, height, memory, 0, 0, SRCCOPY);
    ::SelectObject(memory, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
  }

  ClientCall call_;
  DualString caption_;
  DualString serviceName_;
  Skin pictures_;  // the caption's icon and buttons, loaded when first drawn
  CaptionButton buttons_[2] = {};

  friend class WebWindows;
};

// The windows together.

WebWindows::WebWindows(WebWindowsHost& host, HINSTANCE instance) : host_(host), instance_(instance) {}

WebWindows::~WebWindows() { DestroyAll(); }

WebHost* WebWindows::Page(int templateId) {
  switch (templateId) {
    case kServerTemplate:
      return server_ ? &server_->Web() : nullptr;
    case kShopTemplate:
      return shop_ ? &shop_->Web() : nullptr;
    case kInviteTemplate:
      return invite_ ? &invite_->Web() : nullptr;
    case kServiceTemplate:
      return service_ ? &service_->Web() : nullptr;
    default:
      return nullptr;
  }
}

HWND WebWindows::WindowOf(int templateId) {
  if (templateId == FileLog::kTemplate) return monitor_ ? monitor_->Window() : nullptr;
  WebHost* page = Page(templateId);
  return page != nullptr && page->Window() != nullptr ? ::GetParent(page->Window()) : nullptr;
}

void WebWindows::DestroyAll() {
  monitor_.reset();
  invite_.reset();
  shop_.reset();
  service_.reset();
  server_.reset();
}

bool WebWindows::CreateServerChoice() {
  if (server_) return true;
  server_.reset(new CChooseServerDlg(*this));
  if (!server_->Create(instance_, main_)) {
    RecordTime(DualString(u"server choice window not created"));
    server_.reset();
    return false;
  }
  // Just behind the main window.
  if (main_ != nullptr) {
    ::SetWindowPos(server_->Window(), main_, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
  return true;
}

void WebWindows::CreateBeside(HWND main) {
  main_ = main;
  CreateServerChoice();
  if (!service_) {
    service_.reset(new CGsim(*this));
    if (!service_->Create(instance_, main)) {
      RecordTime(DualString(u"service chat window not created"));
      service_.reset();
    }
  }
  MainWindowMoved(main);
}

void WebWindows::MainWindowMoved(HWND main) {
  if (!server_ || server_->Window() == nullptr) return;
  RECT m = {};
  if (!::GetWindowRect(main, &m)) return;
  ::SetWindowPos(server_->Window(), nullptr, m.left + 399, m.top + 292, kServerWidth, kServerHeight,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void WebWindows::ShowServerChoice(const DualString& address) {
  if (!CreateServerChoice() || server_->Window() == nullptr) return;
  if (main_ != nullptr) MainWindowMoved(main_);
  server_->Web().SetSilent(true);
  if (!address.IsEmpty()) server_->Navigate(address);
  server_->Web().Move(0, 0, kServerWidth, kServerHeight);
  ::ShowWindow(server_->Window(), SW_SHOW);
}

void WebWindows::HideServerChoice() {
  if (server_ && server_->Window() != nullptr) ::ShowWindow(server_->Window(), SW_HIDE);
}

void WebWindows::EndServerChoice() {
  if (!server_) return;
  RecordTime(DualString(u"轮播图窗口结束"));
  if (HWND window = server_->Window()) {
    ::SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
    ::ShowWindow(window, SW_HIDE);
  }
  server_.reset();
}

void WebWindows::CloseServiceChat() {
  serviceClosed = true;
  if (service_ && service_->Window() != nullptr) {
    ::SetWindowPos(service_->Window(), nullptr, 0, 0, 0, 0, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
    ::ShowWindow(service_->Window(), SW_HIDE);
  }
}

void WebWindows::OpenShopWindow(bool navigate, int32_t width, int32_t height, const DualString& address,
                                const DualString& command, const DualString& lightIconTitle) {
  currentCommand_ = command.HasText() ? command : DualString(u"");
  if (!shop_) {
    shop_.reset(new CBuyGoods(*this));
    if (!shop_->Create(instance_, main_)) {
      shop_.reset();
      return;
    }
  }
  HWND window = shop_->Window();
  SIZE extra = FrameExtra(main_);
  SizeAndCentre(window, main_, width + extra.cx, height + extra.cy - 40);
  FillClient(shop_->Web(), window, 32, 35);
  if (navigate) {
    shop_->Navigate(address);
  } else {
    ::srand(::GetTickCount());
    std::wstring page = Wide(AppFramePage(host_.ServerInfo(u"appframeurl"), host_.ServerInfo(u"appid"), u"getpfkey"));
    page += L"&=";
    for (int i = 0; i < 3; ++i) page += std::to_wstring(::rand());
    shop_->Web().Navigate(page);
  }
  DualString title = ShopTitle(currentCommand_, host_.PlatformText(), lightIconTitle);
  if (title.HasText()) ::SetWindowTextW(window, Wide(title).c_str());
  ::ShowWindow(window, SW_SHOW);
}

void WebWindows::OpenParameterPage() {
  OpenShopWindow(true, 720, 480,
                 AppFramePage(host_.ServerInfo(u"appframeurl"), host_.ServerInfo(u"appid"), u"getparam"),
                 DualString(u""), DualString(u""));
}

void WebWindows::OpenInviteWindow() {
  if (!invite_) {
    invite_.reset(new CInvateFriendDlg(*this));
    if (!invite_->Create(instance_, main_)) {
      invite_.reset();
      return;
    }
  }
  HWND window = invite_->Window();
  SizeAndCentre(window, main_, 900 + FrameExtra(main_).cx, 830);
  FillClient(invite_->Web(), window, 20, 30);
  invite_->Navigate(AppFramePage(host_.ServerInfo(u"appframeurl"), host_.ServerInfo(u"appid"), u"invitebox"));
  ::ShowWindow(window, SW_SHOW);
}

void WebWindows::ShowServiceWindow(bool show) {
  newServiceMessage = false;
  if (!serviceConnected || !service_ || service_->Window() == nullptr) return;
  HWND window = service_->Window();
  if (show) {
    ::SetWindowTextW(window, Wide(service_->CaptionText()).c_str());
    RECT work = {};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    int x = ((work.right - work.left) - kServiceWidth) / 2;
    int y = ((work.bottom - work.top) - kServiceHeight) / 2;
    ::SetWindowPos(window, nullptr, x, y, kServiceWidth, kServiceHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    ::ShowWindow(window, SW_SHOW);
  } else {
    ::SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOZORDER | SWP_NOACTIVATE);
    ::ShowWindow(window, SW_HIDE);
    service_->buttons_[0].state = 0;
  }
}

void WebWindows::PrepareServiceChat(const DualString& platformText, const DualString& pageKey) {
  if (!service_ || service_->Window() == nullptr) return;
  std::wstring query;
  if (platformText == u"dodud") {
    query = L"gkey=zr&skey=";
  } else if (platformText == u"wan360") {
    query = L"gkey=zrol&skey=S";
  } else {
    return;
  }
  query += Wide(pageKey.HasText() ? pageKey : DualString(u""));
  std::wstring address = Wide(host_.ServerInfo(u"gsurl"));
  address += Contains(address, L"?") ? L"&" : L"?";
  address += query;
  HWND window = service_->Window();
  ::SetWindowTextW(window, Wide(service_->CaptionText()).c_str());
  ::SetWindowPos(window, nullptr, 0, 0, kServiceWidth, kServiceHeight, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
  service_->Web().Move(0, 24, kServiceWidth, kServiceHeight);
  service_->Web().Navigate(address);
}

void WebWindows::ShowServiceChatUnlessClosed() {
  if (!serviceClosed) ShowServiceWindow(true);
}

void WebWindows::HideServiceChat() {
  if (service_ && service_->Window() != nullptr) ::ShowWindow(service_->Window(), SW_HIDE);
}

void WebWindows::OpenServiceChat() {
  serviceClosed = false;
  ShowServiceWindow(true);
}

void WebWindows::RaiseShopWindow() {
  if (shop_ && shop_->Window() != nullptr && ::IsWindowVisible(shop_->Window())) {
    ::SetWindowPos(shop_->Window(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  }
}

void WebWindows::ShowMonitor(bool show) {
  if (!show) {
    if (monitor_ && monitor_->Window() != nullptr) ::ShowWindow(monitor_->Window(), SW_HIDE);
    return;
  }
  if (monitorSource_ == nullptr) return;
  if (!monitor_) {
    monitor_.reset(new FileLog(*monitorSource_));
    if (!monitor_->Create(instance_, main_)) {
      RecordTime(DualString(u"download monitor not created"));
      monitor_.reset();
      return;
    }
  }
  ::ShowWindow(monitor_->Window(), SW_SHOW);
  monitor_->Refresh();
}

void WebWindows::MainWindowDoubleClick(int x, int y) {
  POINT previous = lastDoubleClick_;
  lastDoubleClick_ = POINT{x, y};
  if (previous.x > 800 && previous.y > 600 && x < 100 && y < 100) {
    ShowMonitor(true);
  } else if (previous.x < 100 && previous.y < 100 && x > 800 && y > 600) {
    ShowMonitor(false);
  }
}

void WebWindows::RefreshMonitor() {
  if (monitor_ && monitor_->Window() != nullptr && ::IsWindowVisible(monitor_->Window()) && !monitor_->Paused()) {
    monitor_->Refresh();
  }
}

}  // namespace hm
