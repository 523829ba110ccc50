// The program's side of the download engine: the scheduler's host, what
// follows from its events (the enter-game sequence, the texts to the plug-in
// and the game client, the reports), its timers with the watch on the page's
// plug-in window, and the engine's shutdown.
//
// Threading: the user-interface thread. The decompression worker started
// here reaches the program only through DownloadHost (program_win.h).
#include <mutex>
#include <string>
#include <thread>

#include "app/configuration.h"
#include "app/haulmark_app_rules.h"
#include "app/home_directory.h"
#include "app/state_files.h"
#include "common/time_record.h"
#include "client/socket_link_win.h"
#include "download/decompress.h"
#include "download/file_task.h"
#include "download/transfer.h"
#include "haulmark/program_win.h"
#include "haulmark/windows/web_windows_win.h"

namespace hm {
namespace {

DualString Decimal(int64_t value) { return DualString(std::to_string(value).c_str()); }

}  // namespace

// The timers: the tick first checks that the page that started us in the
// background is still there.

void HaulmarkProgram::OnDownloadTimer(int32_t id) {
  if (engineStopped_) return;
  if (id != kTimerTick) {
    scheduler_.OnTimer(id);
    return;
  }
  if (PluginWindowGone()) {
    ::PostQuitMessage(0);
    return;
  }
  scheduler_.DownloadTick();
}

bool HaulmarkProgram::PluginWindowGone() {
  if (!watchPluginWindow_) return false;
  int64_t number = PluginWindowNumber(instances_.First().PHWND);
  return number != 0 && !::IsWindow(reinterpret_cast<HWND>(static_cast<intptr_t>(number)));
}

void HaulmarkProgram::StartDecompressWorker() {
  if (!decompressWorker_.joinable()) {
    DownloadEngine* engine = engine_.get();
    decompressWorker_ = std::thread([engine] { DecompressWorker(*engine); });
  }
}

// Transfers first, then the worker; texts they left are shown before the
// window goes. A transfer still running after the scheduler's wait keeps
// the engine, silenced, until the process ends.
void HaulmarkProgram::StopEngine() {
  if (engineStopped_) return;
  engineStopped_ = true;
  {
    // No wake reaches the program after this: wakes come under the lock.
    std::lock_guard<std::recursive_mutex> guard(engine_->downloadLock);
    engine_->SetPassWaker(nullptr);
  }
  const bool allStopped = scheduler_.StopDownloads();
  engine_->stopFlag = true;
  if (decompressWorker_.joinable()) decompressWorker_.join();
  if (!allStopped) {
    engine_->Silence();
    engine_.release();
  }
  texts_.DeliverPending();
}

bool HaulmarkProgram::DownloadFile(const DualString& localPath, const DualString& address) {
  // The transfer writes localPath + ".tmp", checks the announced length and
  // only then moves the file into place.
  return DownloadOne(*engine_, localPath, address, localPath);
}

void HaulmarkProgram::ReportStageText(int32_t type, const DualString& text) {
  services_.reports.ReportStage(type, ReadServerInfo(u"systeminfourl"), text);
}

Md5Digest HaulmarkProgram::ManifestDigest(const DualString& relativeName) {
  if (!engine_) return Md5Digest();
  FileTask* task = engine_->FindTask(relativeName);
  return task != nullptr ? task->md5 : Md5Digest();
}

Sha256Digest HaulmarkProgram::ManifestSha256(const DualString& relativeName) {
  if (!engine_) return Sha256Digest();
  FileTask* task = engine_->FindTask(relativeName);
  return task != nullptr ? task->sha256 : Sha256Digest();
}

bool HaulmarkProgram::NewPlayer() { return firstRun || protocol_.roleCreated; }

int32_t HaulmarkProgram::ListenerPort() { return sockets_ ? sockets_->Port() : 0; }

// SchedulerHost.

DownloadTarget HaulmarkProgram::Target() {
  GameInstance& first = instances_.First();
  DownloadTarget target;
  target.accountId = first.ID;
  target.characterSlot = first.charIndex;
  target.serverAddress = currentServer.serverAddress;
  target.clientVersion = currentServer.clientVersion;
  target.cdnAddress = currentServer.cdnAddress;
  target.resourceAddress = currentServer.resourceAddress;
  target.autoStart = currentServer.autoStart == u"1";
  return target;
}

void HaulmarkProgram::ClearAutoStart() { currentServer.autoStart = u"0"; }
DualString HaulmarkProgram::ServerInfo(const char16_t* key) { return ReadServerInfo(key); }

void HaulmarkProgram::SetTimer(int32_t id, int32_t milliseconds) {
  ::SetTimer(window_.Window(), static_cast<UINT_PTR>(id), static_cast<UINT>(milliseconds), nullptr);
}

void HaulmarkProgram::KillTimer(int32_t id) { ::KillTimer(window_.Window(), static_cast<UINT_PTR>(id)); }

void HaulmarkProgram::PumpOneMessage() { DialogBase::PumpOneMessage(); }

void HaulmarkProgram::Repaint() {
  if (window_.Window() != nullptr) ::UpdateWindow(window_.Window());
}

void HaulmarkProgram::RunServerChoice() { launch_.ShowServerChoice(LoginPageAddressNow()); }
void HaulmarkProgram::SaveRecentServer() { hm::SaveRecentServer(); }
void HaulmarkProgram::ClearServerText() {}
bool HaulmarkProgram::WatchFirstDownload() { return instances_.Count() == 1; }

bool HaulmarkProgram::GameClientAttached() {
  GameInstance* current = instances_.Current();
  return current != nullptr && current->window != nullptr && ::IsWindow(static_cast<HWND>(current->window));
}

uint32_t HaulmarkProgram::TickCount() { return ::GetTickCount(); }

// SchedulerEvents: what follows from the download.

void HaulmarkProgram::DownloadPreparing() {
  // Started from an ad: the install-source report, second of two.
  if (app_.adReportFlag) {
    services_.reports.ReportAdInstall(ReadServerInfo(u"adreporturl"), app_.adCode, DualString(u"1"));
  }
}

void HaulmarkProgram::DownloadStarted() {
  downloadStartTick_ = ::GetTickCount() | 1;  // never 0, which reads "not started"
  SendToPlugin(DualString(u"DownloadStart"));
  if (firstRun || protocol_.roleCreated) ReportStageText(5, DualString(u"DownloadStart"));
}

void HaulmarkProgram::FirstDownloadProgress(float fraction) {
  DualString text(u"Percent=");
  text += fraction;
  SendToPlugin(text);
}

void HaulmarkProgram::MapLoadingProgress(float fraction, int64_t downloaded, int64_t total) {
  if (!GameClientAttached()) return;
  DualString text(u"p,");
  text += fraction;
  text += u":";
  text += Decimal(downloaded);
  text += u":";
  text += Decimal(total);
  SendToClients(text);
}

// The first-download set is on disk: the game view replaces the launcher.
void HaulmarkProgram::FirstDownloadDone(bool announced) {
  RecordTime(DualString(u"entergame-1"));
  window_.PrepareStartupWindow();
  RecordTime(DualString(u"start-up window prepared"));
  if (announced) SendToPlugin(DualString(u"DownloadFinished"));
  if (firstRun) {
    DualString client = HomeDirectory();
    client += u"vlm.exe";
    services_.settings.AuthorizeInFirewall(client, DualString(u"vlm"));
  }
  ClearAutoStart();
  launch_.ShowGameView(ReadServerInfo(u"debug") != u"1", true);
}

// The scheduler has moved on to idle-time downloads: the game starts for
// the first instance's account.
void HaulmarkProgram::IdleDownloadsBegun() {
  RecordRecentVersion();
  RecordTime(DualString(u"entergame-2"));
  GameInstance* current = instances_.Current();
  if (current == nullptr || current->ID.length == 0) return;
  RecordTime(DualString(u"entergame-3"));
  launch_.LaunchClient(current->ID, current->Key);
}

void HaulmarkProgram::WakeForPass() {
  if (passWanted_.exchange(true)) return;  // one is on its way
  HWND window = wakeWindow_.load();
  if (window == nullptr || !::PostMessageW(window, kPassWantedMessage, 0, 0)) passWanted_ = false;
}

void HaulmarkProgram::TickDone() {
  if (web_ != nullptr) web_->RefreshMonitor();
}

// CommandContext: the game's download requests.

void HaulmarkProgram::RequestDownload(const DualString& relativePath) {
  if (!engineStopped_) scheduler_.RequestDownload(relativePath);
}

void HaulmarkProgram::BeginMapLoading() {
  // On a first install the first map load is marked once: from then on the
  // caption shows and takes its window buttons.
  loadingMarked_ = true;
  scheduler_.BeginMapLoading();
}

void HaulmarkProgram::EndMapLoading() { scheduler_.EndMapLoading(); }
void HaulmarkProgram::SetMapLoading(bool loading) { scheduler_.SetMapLoading(loading); }
bool HaulmarkProgram::MapLoading() { return scheduler_.MapLoading(); }
void HaulmarkProgram::MarkRoleCreated() { protocol_.roleCreated = true; }

}  // namespace hm
