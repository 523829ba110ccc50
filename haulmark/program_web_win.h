// What the web windows ask of the program: the page's hand-over, accounts
// and keys from pages, the replies to the game clients, the platform text.
//
// Threading: the user-interface thread.
#pragma once

#include "haulmark/program_win.h"
#include "haulmark/windows/download_monitor_win.h"
#include "haulmark/windows/web_windows_win.h"

namespace hm {

class ProgramWebHost : public WebWindowsHost {
 public:
  explicit ProgramWebHost(HaulmarkProgram& program) : program_(program) {}

  HWND MainWindow() override;
  bool ServerChoiceNavigate(const DualString& address) override;
  DualString LoginAddress() override;
  void ServerTextFromPage(const DualString& text) override;
  void AccountFromPage(const AccountKey& account) override;
  void ShowGameClient() override;
  void RecentLoginLine() override;
  void PayPageKey(const DualString& address) override;
  void PayPageBack(const DualString& openingCommand) override;
  DualString PlatformText() override;
  DualString ServerInfo(const char16_t* key) override;

 private:
  HaulmarkProgram& program_;
};

}  // namespace hm
