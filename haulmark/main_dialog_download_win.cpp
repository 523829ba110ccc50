// Every call of the main dialog into the download engine, in one place.
#include <memory>
#include <thread>

#include "app/configuration.h"
#include "haulmark/windows/main_dialog_win.h"
#include "app/home_directory.h"
#include "app/state_files.h"
#include "common/time_record.h"
#include "download/decompress.h"
#include "download/engine_state.h"
#include "download/scheduler.h"
#include "download/transfer.h"

namespace hm {

// Builds the scheduler over the home directory with this dialog as its host and registers the
// dialog as download host; every method below that dereferences scheduler_ needs this to have run
// first, and StopEngine clears the registration with nullptr.
void CHaulmarkDlg::CreateEngine() {
  scheduler_.reset(new DownloadScheduler(*this, HomeDirectory()));
  SetDownloadHost(this);
}

// Only the first game instance is read, so instances_ must not be empty; autoStart is true only
// for the exact text "1", and any other value, including empty, gives false.
DownloadTarget CHaulmarkDlg::Target() {
  GameInstance& first = *instances_.front();
  DownloadTarget target;
  target.accountId = first.ID;
  target.accountKey = first.Key;
  target.characterSlot = first.charIndex;
  target.parentWindow = first.PHWND;
  target.serverAddress = currentServer.serverAddress;
  target.clientVersion = currentServer.clientVersion;
  target.cdnAddress = currentServer.cdnAddress;
  target.resourceAddress = currentServer.resourceAddress;
  target.autoStart = currentServer.autoStart == u"1";
  return target;
}

// A later Target then reports autoStart as false.
void CHaulmarkDlg::ClearAutoStart() { currentServer.autoStart = u"0"; }

void CHaulmarkDlg::StartDownload() { scheduler_->StartDownload(); }
bool CHaulmarkDlg::DownloadStarted() const { return scheduler_->downloadStarted; }
void CHaulmarkDlg::SetDownloadStarted(bool started) { scheduler_->downloadStarted = started; }

// Once StopEngine has run, timer ticks are dropped instead of reaching a stopped scheduler.
void CHaulmarkDlg::EngineTimer(int32_t id) {
  if (!engineStopped_) scheduler_->OnTimer(id);
}

void CHaulmarkDlg::SetThreadBudget() { scheduler_->SetThreadNumber(ReadServerInfo(u"threadnum")); }

void CHaulmarkDlg::ArmParentWatch(bool armed) { scheduler_->parentWatchArmed = armed; }

// The joinable check keeps a second call from assigning over a running worker thread, which would
// end the program.
void CHaulmarkDlg::StartDecompressWorker() {
  if (!decompressWorker_.joinable()) decompressWorker_ = std::thread(DecompressWorker);
}

// engineStopped_ is set first so EngineTimer and RequestDownload stop forwarding; a second call
// returns at once. stopFlag is set before the join, which waits for the worker thread to return.
void CHaulmarkDlg::StopEngine() {
  if (engineStopped_) return;
  engineStopped_ = true;
  scheduler_->StopDownloads();
  stopFlag = true;
  if (decompressWorker_.joinable()) decompressWorker_.join();
  SetDownloadHost(nullptr);
}

void CHaulmarkDlg::RequestDownload(const DualString& relativePath) {
  if (!engineStopped_) scheduler_->RequestDownload(relativePath);
}

void CHaulmarkDlg::BeginMapLoading() { scheduler_->BeginMapLoading(); }
void CHaulmarkDlg::EndMapLoading() { scheduler_->EndMapLoading(); }
void CHaulmarkDlg::SetMapLoading(bool loading) { scheduler_->mapLoading = loading; }
bool CHaulmarkDlg::MapLoading() { return scheduler_->mapLoading; }
// Both the protocol and the scheduler keep their own flag, so both are set together.
void CHaulmarkDlg::MarkRoleCreated() {
  protocol_.roleCreated = true;
  scheduler_->characterCreated = true;
}

bool CHaulmarkDlg::DownloadFile(const DualString& localPath, const DualString& address) {
  // The transfer writes localPath + ".tmp", checks the announced length and
  // only then moves the file into place.
  return DownloadOne(localPath, address, localPath);
}

// A failed download is only traced: ReadNews still runs on whatever news.ini is on disk, and
// pictureVersion_ keeps its old value when reading fails.
void CHaulmarkDlg::DownloadAndReadNews() {
  DualString address = NewsAddress(::GetTickCount());
  if (!DownloadOne(StateFilePath(u"news.ini"), address, DualString(u"news.ini"))) {
    DualString line(u"news not downloaded: ");
    line += address;
    RecordTime(line);
  }
  NewsContent news;
  if (ReadNews(&news)) pictureVersion_ = news.pictureVersion;
}

}  // namespace hm
