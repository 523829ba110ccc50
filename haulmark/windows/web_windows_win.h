// The web windows beside the main window: the server choice (login page and
// the page's hand-over, server_choice_win.h), the shop pop-up
// (shop_window_win.h), the invitation pop-up (invite_window_win.h) and the
// service chat (service_chat_win.h), each a modeless dialog owned by the
// main window with one hosted web page (web_dialog_win.h); and the download
// monitor. This class makes, places, shows and hides them. The pages talk back by
// navigating to pseudo-addresses or changing their title; the windows turn
// that into calls on their host (the program), which answers the game
// clients.
//
// Threading: the user-interface thread only.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "client/client_replies.h"
#include "common/dual_string.h"
#include "haulmark/windows/auxiliary_windows.h"

namespace hm {

class CChooseServerDlg;
class CBuyGoods;
class CInvateFriendDlg;
class CGsim;
class FileLog;
class WebHost;
struct MonitorSource;

// What the web windows need of the program around them.
class WebWindowsHost {
 public:
  virtual ~WebWindowsHost() = default;
  virtual HWND MainWindow() = 0;
  // A navigation of the server choice page; true cancels it (the program
  // decides the hand-over).
  virtual bool ServerChoiceNavigate(const DualString& address) = 0;
  // The login page's address as the configuration and the records give it.
  virtual DualString LoginAddress() = 0;
  // A server text from the page's "serverinfo" title.
  virtual void ServerTextFromPage(const DualString& text) = 0;
  // An account and key a page delivered: kept in the current game instance
  // and sent to every game client.
  virtual void AccountFromPage(const AccountKey& account) = 0;
  // The current game client's window shown again.
  virtual void ShowGameClient() = 0;
  // The server choice page's way back: the recent-login line laid out again.
  virtual void RecentLoginLine() = 0;
  // The shop page's key and its way back (the replies to the game clients).
  virtual void PayPageKey(const DualString& address) = 0;
  virtual void PayPageBack(const DualString& openingCommand) = 0;
  // The current game instance's platform text ("PT=").
  virtual DualString PlatformText() = 0;
  virtual DualString ServerInfo(const char16_t* key) = 0;
};

// The shop pop-up's caption for the command that opened it; no text when
// the command leaves the caption as it was.
DualString ShopTitle(const DualString& command, const DualString& platformText, const DualString& lightIconTitle);
// The platform's app-frame page ("appframeurl", with "appid" when set) with
// "param=" + `param`.
DualString AppFramePage(const DualString& frameUrl, const DualString& appId, const char16_t* param);

class WebWindows : public AuxiliaryWindows {
 public:
  WebWindows(WebWindowsHost& host, HINSTANCE instance);
  ~WebWindows() override;
  WebWindows(const WebWindows&) = delete;
  WebWindows& operator=(const WebWindows&) = delete;

  // AuxiliaryWindows.
  void CreateBeside(HWND main) override;
  void MainWindowMoved(HWND main) override;
  void ShowServiceChatUnlessClosed() override;
  void HideServiceChat() override;
  void OpenServiceChat() override;
  void RaiseShopWindow() override;
  void OpenParameterPage() override;
  HWND ServiceChatWindow() override { return WindowOf(208); }

  // The server choice window with the page at `address`, beside the main
  // window; hidden again.
  void ShowServerChoice(const DualString& address);
  void HideServerChoice();
  // The server choice page loaded with `address`, its window left as it is
  // (hidden while the game view shows).
  void LoadServerChoice(const DualString& address);
  // The game client is shown: the server choice window is shrunk, hidden
  // and destroyed (made again by the next ShowServerChoice).
  void EndServerChoice();
  // Back from a game: the server choice window on the login page again.
  void ShowLoginPage() { ShowServerChoice(host_.LoginAddress()); }
  // The shop pop-up (created on first use): `navigate` false loads the
  // platform's key page; `command` is the game command that opened it.
  void OpenShopWindow(bool navigate, int32_t width, int32_t height, const DualString& address,
                      const DualString& command, const DualString& lightIconTitle);
  void OpenInviteWindow();
  // Back to the server choice: the service chat is marked closed, shrunk
  // and hidden.
  void CloseServiceChat();
  // Shown only once the service page reported a service name.
  void ShowServiceWindow(bool show);
  // Before a desktop game client starts: the service page for platform
  // "dodud" or "wan360" with the page key.
  void PrepareServiceChat(const DualString& platformText, const DualString& pageKey);

  // The download monitor (created on first use).
  void SetMonitorSource(const MonitorSource* source) { monitorSource_ = source; }
  void ShowMonitor(bool show);
  // The corner gesture: each left double-click on the main window, in its
  // launcher coordinates (client coordinates, with the caption's height
  // added while the launcher is drawn layered).
  void MainWindowDoubleClick(int x, int y) override;
  // The scheduler's tick: the monitor refreshes while it is shown.
  void RefreshMonitor();
  // Destroys every window (the main window is closing).
  void DestroyAll();

  // The flags the main window reads.
  bool serviceConnected = false;
  bool newServiceMessage = false;
  bool serviceClosed = false;

  WebWindowsHost& Host() { return host_; }
  // The service chat's caption is the wide one (the main window's is): set
  // before CreateBeside.
  void SetWideCaption(bool wide) { wideCaption_ = wide; }

  // The page host of a window by its template (129 server choice, 165 shop,
  // 2000 invitation, 208 service chat); null while that window does not
  // exist. The monitor window (template 171), likewise.
  WebHost* Page(int templateId);
  HWND WindowOf(int templateId);
  HINSTANCE Instance() const { return instance_; }
  const DualString& CurrentCommand() const { return currentCommand_; }

 private:
  WebWindowsHost& host_;
  HINSTANCE instance_;
  HWND main_ = nullptr;
  DualString currentCommand_;
  bool CreateServerChoice();

  std::unique_ptr<CChooseServerDlg> server_;
  std::unique_ptr<CGsim> service_;
  std::unique_ptr<CBuyGoods> shop_;
  std::unique_ptr<CInvateFriendDlg> invite_;
  std::unique_ptr<FileLog> monitor_;
  const MonitorSource* monitorSource_ = nullptr;
  POINT lastDoubleClick_ = {-1, -1};
  bool wideCaption_ = false;
};

}  // namespace hm
