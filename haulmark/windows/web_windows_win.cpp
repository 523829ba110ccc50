/*
 * Creates, places, shows, hides and destroys the launcher's web windows (server choice, service
 * chat, shop and invitation) and the download monitor. Each is held in its own unique_ptr, made on
 * first need and dropped again if creation fails, so a later call retries. CreateBeside stores the
 * main window in main_, which later creation, sizing and centring use; until it runs, main_ is
 * null and centring is skipped. Page and WindowOf map a dialog template number to the live window,
 * giving null when that window is absent. The serviceClosed, serviceConnected and
 * newServiceMessage flags decide when the service chat may show.
 */
#include "haulmark/windows/web_windows_win.h"

#include <cstdlib>
#include <string>

#include "client/game_launch.h"
#include "common/time_record.h"
#include "haulmark/windows/download_monitor_win.h"
#include "haulmark/windows/invite_window_win.h"
#include "haulmark/windows/server_choice_win.h"
#include "haulmark/windows/service_chat_win.h"
#include "haulmark/windows/shop_window_win.h"
#include "haulmark/windows/web_host_win.h"

namespace hm {
namespace {

using webtext::Contains;
using webtext::Dual;
using webtext::StartsWith;
using webtext::Wide;

constexpr int kServerTemplate = CChooseServerDlg::kTemplate;
constexpr int kShopTemplate = CBuyGoods::kTemplate;
constexpr int kServiceTemplate = CGsim::kTemplate;
constexpr int kInviteTemplate = CInvateFriendDlg::kTemplate;
constexpr int kServerWidth = CChooseServerDlg::kWidth, kServerHeight = CChooseServerDlg::kHeight;
constexpr int kServiceWidth = CGsim::kWidth, kServiceHeight = CGsim::kHeight;

// Outer size minus client size of the main window, i.e. its border and caption; e.g. outer 816x639
// with client 800x600 gives (16, 39). With a null main both rects stay zeroed and the result is
// (0, 0).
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
    // Centred on main: a 1000-wide main at left 100 and a 600-wide window give x = 100 + 200 =
    // 300. A window wider than main gets a negative offset.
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
  // Example: a client of 800x600 with dx 32 and dy 35 puts the control at (-32, -35) sized
  // 832x635, so its right and bottom edges still meet the client's edges.
  web.Move(-dx, -dy, client.right + dx, client.bottom + dy);
}

}  // namespace

DualString ShopTitle(const DualString& command, const DualString& platformText, const DualString& lightIconTitle) {
  std::wstring c = Wide(command);
  // Only the prefix up to the colon is matched, tested in this order on the wide form of the
  // command; unknown prefixes return a default-constructed DualString.
  if (StartsWith(c, L"cmd_paybox:")) return DualString(u"充值");
  if (StartsWith(c, L"cmd_openvip:")) {
    // The VIP caption depends on whether the platform text contains qzone anywhere, not on the
    // rest of the command.
    return Contains(Wide(platformText), L"qzone") ? DualString(u"开通黄钻") : DualString(u"开通蓝钻");
  }
  if (StartsWith(c, L"cmd_buygoodspay:")) return DualString(u"购买道具");
  if (StartsWith(c, L"cmd_relogin:")) return DualString(u"登录");
  if (StartsWith(c, L"cmd_lighticon:")) return lightIconTitle.HasText() ? lightIconTitle : DualString(u"");
  return DualString();
}

DualString AppFramePage(const DualString& frameUrl, const DualString& appId, const char16_t* param) {
  std::wstring address = Wide(frameUrl);
  // Joins with & when the frame address already has a query, else with ?; e.g. frame?x=1 with
  // appid 7 and getpfkey gives frame?x=1&appid=7&param=getpfkey.
  address += Contains(address, L"?") ? L"&" : L"?";
  if (!appId.IsEmpty()) address += L"appid=" + Wide(appId) + L"&";
  address += L"param=";
  // Copies param as wide text, relying on char16_t and wchar_t sharing a 16-bit layout on Windows;
  // param must be null-terminated.
  address += reinterpret_cast<const wchar_t*>(param);
  return Dual(address);
}

// The windows together.

WebWindows::WebWindows(WebWindowsHost& host, HINSTANCE instance) : host_(host), instance_(instance) {}

// Resetting pointers that are already empty does nothing, so an earlier DestroyAll is harmless.
WebWindows::~WebWindows() { DestroyAll(); }

// Returns the hosted page only while that dialog object exists; the monitor has no page and is
// handled in WindowOf.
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
  // The page control's parent is taken as the dialog window; null while the page has no window.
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
  // An existing window is kept as it is, so repeated calls do nothing more.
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
  // A failure here is only recorded; MainWindowMoved then returns early.
  CreateServerChoice();
  if (!service_) {
    // wideCaption_ is read only here, so SetWideCaption after the first creation has no effect.
    service_.reset(new CGsim(*this, wideCaption_));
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
  // Places the server choice 399, 292 from the main window's top-left at its fixed size; with no
  // window or a failed rect lookup nothing moves.
  if (!::GetWindowRect(main, &m)) return;
  ::SetWindowPos(server_->Window(), nullptr, m.left + 399, m.top + 292, kServerWidth, kServerHeight,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void WebWindows::ShowServerChoice(const DualString& address) {
  // Creates the window on demand, so this also recovers after EndServerChoice destroyed it.
  if (!CreateServerChoice() || server_->Window() == nullptr) return;
  if (main_ != nullptr) MainWindowMoved(main_);
  server_->Web().SetSilent(true);
  // An empty address keeps whatever page is already loaded.
  if (!address.IsEmpty()) server_->Navigate(address);
  server_->Web().Move(0, 0, kServerWidth, kServerHeight);
  ::ShowWindow(server_->Window(), SW_SHOW);
}

void WebWindows::LoadServerChoice(const DualString& address) {
  // Unlike ShowServerChoice, this neither creates nor shows the window.
  if (!server_ || server_->Window() == nullptr || address.IsEmpty()) return;
  server_->Web().SetSilent(true);
  server_->Navigate(address);
}

void WebWindows::HideServerChoice() {
  if (server_ && server_->Window() != nullptr) ::ShowWindow(server_->Window(), SW_HIDE);
}

void WebWindows::EndServerChoice() {
  if (!server_) return;
  RecordTime(DualString(u"轮播图窗口结束"));
  // Shrunk to zero size and hidden before the object is destroyed.
  if (HWND window = server_->Window()) {
    ::SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
    ::ShowWindow(window, SW_HIDE);
  }
  server_.reset();
}

void WebWindows::CloseServiceChat() {
  // Set even when no service window exists, so ShowServiceChatUnlessClosed stays silent until
  // OpenServiceChat clears it.
  serviceClosed = true;
  if (service_ && service_->Window() != nullptr) {
    ::SetWindowPos(service_->Window(), nullptr, 0, 0, 0, 0, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
    ::ShowWindow(service_->Window(), SW_HIDE);
  }
}

void WebWindows::OpenShopWindow(bool navigate, int32_t width, int32_t height, const DualString& address,
                                const DualString& command, const DualString& lightIconTitle) {
  // Stored before creation, so CurrentCommand reflects this call even if creation fails below.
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
  // Outer size is the page size plus the main frame, minus 40 in height; e.g. 720x480 with a (16,
  // 39) frame gives 736x479.
  SizeAndCentre(window, main_, width + extra.cx, height + extra.cy - 40);
  FillClient(shop_->Web(), window, 32, 35);
  if (navigate) {
    shop_->Navigate(address);
  } else {
    ::srand(::GetTickCount());
    std::wstring page = Wide(AppFramePage(host_.ServerInfo(u"appframeurl"), host_.ServerInfo(u"appid"), u"getpfkey"));
    page += L"&=";
    for (int i = 0; i < 3; ++i) page += std::to_wstring(::rand());
    // Navigates the page control directly, not through the dialog's Navigate as the other branch
    // does.
    shop_->Web().Navigate(page);
  }
  DualString title = ShopTitle(currentCommand_, host_.PlatformText(), lightIconTitle);
  // A title without text leaves the previous caption, which may come from an earlier command.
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
  // Width is 900 plus the main frame's width; height is a fixed 830 with no frame added.
  SizeAndCentre(window, main_, 900 + FrameExtra(main_).cx, 830);
  FillClient(invite_->Web(), window, 20, 30);
  invite_->Navigate(AppFramePage(host_.ServerInfo(u"appframeurl"), host_.ServerInfo(u"appid"), u"invitebox"));
  ::ShowWindow(window, SW_SHOW);
}

void WebWindows::ShowServiceWindow(bool show) {
  // Cleared on every call, even when the window ends up not shown.
  newServiceMessage = false;
  if (!serviceConnected || !service_ || service_->Window() == nullptr) return;
  HWND window = service_->Window();
  if (show) {
    ::SetWindowTextW(window, Wide(service_->CaptionText()).c_str());
    RECT work = {};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // Centred by size within the work area: a 1920x1040 area and an 800x600 window give (560,
    // 220).
    int x = ((work.right - work.left) - kServiceWidth) / 2;
    int y = ((work.bottom - work.top) - kServiceHeight) / 2;
    ::SetWindowPos(window, nullptr, x, y, kServiceWidth, kServiceHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    ::ShowWindow(window, SW_SHOW);
  } else {
    ::SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOZORDER | SWP_NOACTIVATE);
    ::ShowWindow(window, SW_HIDE);
    service_->ResetCloseButton();
  }
}

void WebWindows::PrepareServiceChat(const DualString& platformText, const DualString& pageKey) {
  if (!service_ || service_->Window() == nullptr) return;
  // Without text from GsChatAddress nothing changes, not even the caption.
  DualString address = GsChatAddress(host_.ServerInfo(u"gsurl"), platformText, pageKey);
  if (!address.HasText()) return;
  HWND window = service_->Window();
  ::SetWindowTextW(window, Wide(service_->CaptionText()).c_str());
  ::SetWindowPos(window, nullptr, 0, 0, kServiceWidth, kServiceHeight, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
  // The page starts 24 pixels down, leaving that band of the window above it.
  service_->Web().Move(0, 24, kServiceWidth, kServiceHeight);
  service_->Navigate(address);
}

void WebWindows::ShowServiceChatUnlessClosed() {
  // ShowServiceWindow additionally requires serviceConnected and an existing window.
  if (!serviceClosed) ShowServiceWindow(true);
}

void WebWindows::HideServiceChat() {
  if (service_ && service_->Window() != nullptr) ::ShowWindow(service_->Window(), SW_HIDE);
}

void WebWindows::OpenServiceChat() {
  // Cleared first so that later ShowServiceChatUnlessClosed calls show the chat again.
  serviceClosed = false;
  ShowServiceWindow(true);
}

void WebWindows::RaiseShopWindow() {
  // Raised only when already visible; a hidden shop stays hidden.
  if (shop_ && shop_->Window() != nullptr && ::IsWindowVisible(shop_->Window())) {
    ::SetWindowPos(shop_->Window(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  }
}

void WebWindows::ShowMonitor(bool show) {
  if (!show) {
    if (monitor_ && monitor_->Window() != nullptr) ::ShowWindow(monitor_->Window(), SW_HIDE);
    return;
  }
  // Without a source from SetMonitorSource nothing is created or shown.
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
  // Two consecutive double-clicks are compared: bottom-right (beyond 800, 600) then top-left
  // (under 100, 100) shows the monitor, the reverse hides it; e.g. (850, 650) then (20, 30) shows
  // it. The start value (-1, -1) counts as top-left, so a first bottom-right click takes the hide
  // branch.
  if (previous.x > 800 && previous.y > 600 && x < 100 && y < 100) {
    ShowMonitor(true);
  } else if (previous.x < 100 && previous.y < 100 && x > 800 && y > 600) {
    ShowMonitor(false);
  }
}

void WebWindows::RefreshMonitor() {
  // Refreshes only a visible, unpaused monitor; ShowMonitor refreshes once on showing regardless
  // of pause.
  if (monitor_ && monitor_->Window() != nullptr && ::IsWindowVisible(monitor_->Window()) && !monitor_->Paused()) {
    monitor_->Refresh();
  }
}

}  // namespace hm
