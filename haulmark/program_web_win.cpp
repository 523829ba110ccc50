// The program's web windows and download monitor: installed before the main
// window opens, so that its creation can make the server choice and the
// service chat windows.
//
// Threading: the user-interface thread.
#include "haulmark/program_web_win.h"

#include "common/system_info.h"
#include "download/scheduler.h"

namespace hm {

// Builds the bridge between the web windows and the program, and the source the download monitor
// reads: pointers to the engine's task index and the scheduler's task tables and counters, plus
// lambdas that read the decompressed count and the download start tick on each call. The
// WebWindows object is owned by auxiliary_, while web_ and launch_ hold plain pointers to it. Each
// ProgramWebHost method passes a web window's request on to the HaulmarkProgram, repainting where
// a page changes what the main window shows. Run calls InstallWebWindows before the main window
// opens.
void HaulmarkProgram::InstallWebWindows(HINSTANCE instance) {
  webHost_.reset(new ProgramWebHost(*this));
  monitorSource_.reset(new MonitorSource());
  MonitorSource& source = *monitorSource_;
  source.taskIndex = &engine_->taskIndex;
  source.activeTasks = &scheduler_.ActiveTasks();
  source.progressTasks = &scheduler_.ProgressTasks();
  source.counters = &scheduler_.Counters();
  DownloadEngine* engine = engine_.get();
  // Captures the engine pointer, so each call loads the atomic count afresh.
  source.decompressedCount = [engine] { return engine->decompressedCount.load(); };
  source.downloadStartTick = [this] { return downloadStartTick_; };
  source.home = scheduler_.Home();
  std::unique_ptr<WebWindows> web(new WebWindows(*webHost_, instance));
  web->SetMonitorSource(monitorSource_.get());
  web->SetWideCaption(OperatingSystemName() != u"Microsoft Windows 7");
  // Taken before the move below, which leaves web empty.
  web_ = web.get();
  launch_.SetWebWindows(web_);
  auxiliary_ = std::move(web);
}

HWND ProgramWebHost::MainWindow() { return program_.MainWindow(); }

bool ProgramWebHost::ServerChoiceNavigate(const DualString& address) { return program_.BeforeNavigate(address); }

DualString ProgramWebHost::LoginAddress() { return program_.LoginPageAddressNow(); }

void ProgramWebHost::ServerTextFromPage(const DualString& text) {
  program_.ParseServerText(text);
  program_.Repaint();
}

void ProgramWebHost::AccountFromPage(const AccountKey& account) { program_.AccountFromPage(account); }

void ProgramWebHost::ShowGameClient() {
  HWND client = program_.GameClientWindow();
  if (client != nullptr) ::ShowWindow(client, SW_SHOW);
}

void ProgramWebHost::RecentLoginLine() {
  HWND main = program_.MainWindow();
  // FALSE keeps the background from being erased.
  if (main != nullptr) ::InvalidateRect(main, nullptr, FALSE);
  program_.Repaint();
}

void ProgramWebHost::PayPageKey(const DualString& address) { program_.PayPageKey(address); }
void ProgramWebHost::PayPageBack(const DualString& openingCommand) { program_.PayPageBack(openingCommand); }

DualString ProgramWebHost::PlatformText() {
  GameInstance* current = program_.CurrentInstance();
  // With no current instance or no PT text, the result is an empty text.
  return current != nullptr && current->PT.HasText() ? current->PT : DualString(u"");
}

DualString ProgramWebHost::ServerInfo(const char16_t* key) { return program_.ServerInfo(key); }

}  // namespace hm
