// The program's start-up in the main window, the login page's address and
// the page's hand-over of a server.
//
// Threading: the user-interface thread.
#include "haulmark/program_win.h"

#include "app/configuration.h"
#include "app/directories.h"
#include "app/haulmark_app_rules.h"
#include "app/home_directory.h"
#include "app/ini_file.h"
#include "app/page_addresses.h"
#include "app/release_trust.h"
#include "app/startup_values.h"
#include "app/state_files.h"
#include "client/socket_link_win.h"
#include "common/file_open.h"
#include "common/held_file_win.h"
#include "common/system_info.h"
#include "common/time_record.h"
#include "download/accepted_serials.h"
#include "download/release_check.h"
#include "download/transfer.h"
#include "haulmark/windows/web_windows_win.h"

namespace hm {

// Runs the start-up steps in a fixed order. Two paths end it early: a full-installer hand-over
// that starts, and a listener that does not start.
void HaulmarkProgram::OnWindowReady() {
  // This is set before the engine can get this program as its pass waker, so a wake always has a
  // window to post to.
  wakeWindow_ = window_.Window();
  services_.settings.InstallCrashHandler();
  // The home directory is chosen (and made) before anything is written there.
  HomeDirectory();
  // The engine gets the game name and serial record before any download, including the installer's
  // download just below.
  engine_->SetGameName(ConfiguredGameName());
  engine_->SetProfileSerialRecord(PlayerSerialRecord());
  // "DP=1": the full installer takes over when it can be downloaded whole.
  if (startupValues.dpFlag && FullInstallerHandOver()) return;
  window_.Decorate();

  // "ShowFlag=1": the page starts us in the background, and we end when its
  // plug-in window goes.
  if (currentServer.showFlag == u"1") protocol_.hiddenStart = true;
  // The tick timer uses this to quit once the page's plug-in window has gone.
  watchPluginWindow_ = protocol_.hiddenStart;
  CheckBrowserEmulation();
  MakeDesktopShortcut();
  if (startupValues.platformType == 1 && !protocol_.hiddenStart) {
    partnerTitleCode_ = PartnerTitleCode(app_.applicationName);
  }

  // This one-second tick drives both the plug-in window check and the scheduler's download tick.
  SetTimer(kTimerTick, 1000);
  window_.StartAnimation();
  ShowStatus(DualString(u""));
  scheduler_.SetDownloadStarted(false);
  RecordTime(DualString(u"begin getstate"));
  ApplyRecentServerTitle(protocol_.hiddenStart);
  RecordTime(DualString(u"end getstate"));
  // The skin choice compares the system name exactly with one string.
  window_.CreateSkin(OperatingSystemName() != u"Microsoft Windows 7");
  ProgramVersion();
  scheduler_.SetThreadNumber(ReadServerInfo(u"threadnum"));
  // "eagerpasses=1": passes as soon as transfers and decodes end, besides the tick.
  if (ReadServerInfo(u"eagerpasses").ToInt() == 1) {
    scheduler_.SetEagerPasses(true);
    // The engine wakes this program for passes only when eager passes are configured.
    engine_->SetPassWaker(this);
  }
  notWindows7_ = OperatingSystemName() != u"Microsoft Windows 7";
  scheduler_.SetMapLoading(false);
  StartDecompressWorker();
  RecordTime(DualString(u"Lach程序启动"));

  // When the listener fails, nothing below runs: no download, no news and no server choice.
  if (!StartListener()) return;
  window_.StartClientFrameRefresh();
  protocol_.gamePlaying = false;
  protocol_.exitViaClient = false;
  protocol_.playChangeReported = false;
  protocol_.statusMessageCount = 0;

  // A first run with an account downloads at once; otherwise the login page
  // or the page's hand-over starts the download.
  if (firstRun && instances_.Current()->ID.length > 0) scheduler_.StartDownload();
  if (firstRun || protocol_.roleCreated) {
    services_.reports.ReportStage(4, ReadServerInfo(u"systeminfourl"), DualString(u"FirstLoginSuccess"));
  }
  // News is read only for a start that is shown to the player.
  if (!protocol_.hiddenStart) DownloadAndReadNews();
  if (ReadServerInfo(u"debugmode").ToInt() == 1 && web_ != nullptr) web_->ShowMonitor(true);
  if (!protocol_.hiddenStart) {
    launch_.ShowServerChoice(LoginPageAddressNow());
    ::UpdateWindow(window_.Window());
  } else {
    // A hidden start reports stages 1, 2 and 101 at once and leaves the taskbar instead of showing
    // the server choice.
    DualString base = ReadServerInfo(u"systeminfourl");
    for (int32_t type : {1, 2, 101}) services_.reports.ReportStage(type, base, DualString(u"DownloadStart"));
    window_.HideFromTaskbar();
  }
}

// The game clients' listener; false when the start-up goes no further.
bool HaulmarkProgram::StartListener() {
  // The listener posts its socket events to the main window as kSocketMessage.
  sockets_.reset(new SocketLink(window_.Window(), CHaulmarkDlg::kSocketMessage));
  switch (sockets_->Start()) {
    // With no port, start-up stops but the window stays; a failed listen also ends the dialog with
    // IDOK.
    case SocketLink::StartResult::kNoPort:
      RecordTime(DualString(u"no listener port"));
      return false;
    case SocketLink::StartResult::kListenFailed:
      RecordTime(DualString(u"listen failed"));
      window_.EndModal(IDOK);
      return false;
    case SocketLink::StartResult::kListening:
      break;
  }
  DualString line(u"listener port ");
  line += sockets_->Port();
  RecordTime(line);
  return true;
}

// Returns true only when the installer is checked and launched and the quit has been posted. Every
// failure is recorded and returns false, so start-up goes on as usual.
bool HaulmarkProgram::FullInstallerHandOver() {
  DualString address = InstallerAddress(ReadServerInfo(u"resourceserveripandport"));
  DualString target = HomeDirectory();
  target += u"dpp.exe";
  if (!DownloadFile(target, address)) {
    DualString line(u"full installer not downloaded: ");
    line += address;
    RecordTime(line);
    return false;
  }
  // Only the operator's current installer of this game runs: it comes over
  // plain HTTP from an address the configuration gives. Its statement is
  // checked against the bytes read from a handle that stays open, without
  // write or delete sharing, until the process is created.
  const std::string game = ConfiguredGameName();
  // The highest serial already accepted for this game's installer is passed on, so an older
  // statement is refused.
  AcceptedSerials serials({HomeSerialRecord(HomeDirectory()), PlayerSerialRecord()});
  ReleaseExpectation expect;
  expect.file = LastPathPart(address);
  expect.game = game;
  expect.highestSerial = serials.Highest(InstallerSubject(game));
  std::string statement;
  int32_t code = 0;
  const bool fetched = FetchStatement(*engine_, target, address, &statement, &code);
  // The file is opened after the statement is fetched, and its digest is taken through this same
  // handle.
  HeldFile held(target);
  ReleaseCheck result = ReleaseCheck::kMissing;
  ReleaseStatement said;
  if (!fetched) {
    result = ReleaseCheck::kMissing;
  } else if (!held.Digests(&expect.sha256, nullptr)) {
    result = ReleaseCheck::kOtherBytes;  // what cannot be read is not what was signed
  } else {
    result = CheckRelease(operatorKeys_.get(), statement, expect, &said);
  }
  if (result != ReleaseCheck::kGood) {
    // This default covers kOtherGame; kGood never reaches this switch.
    const char16_t* why = u"full installer not its game's, not started: ";
    switch (result) {
      case ReleaseCheck::kMissing: why = u"full installer not signed, not started: "; break;
      case ReleaseCheck::kBadSignature: why = u"full installer signature invalid, not started: "; break;
      case ReleaseCheck::kOtherBytes: why = u"full installer differs from its statement, not started: "; break;
      case ReleaseCheck::kOlder: why = u"full installer older than one accepted, not started: "; break;
      case ReleaseCheck::kOtherFile:
      case ReleaseCheck::kOtherVersion: why = u"full installer statement names another file, not started: "; break;
      case ReleaseCheck::kOtherGame:
      case ReleaseCheck::kGood: break;
    }
    // The handle refuses delete sharing, so it is closed before the file is removed.
    held.Close();
    RemoveFile(target);
    DualString line(why);
    line += address;
    RecordTime(line);
    return false;
  }
  // The accepted serial is raised, so a later, older installer will be refused.
  serials.Raise(InstallerSubject(game), said.serial);
  window_.HideFromTaskbar();
  launch_.LaunchProcess(target, DualString(u""), nullptr);
  ::PostQuitMessage(0);
  return true;
}

// The web control's emulation mode, set once per configuration.
void HaulmarkProgram::CheckBrowserEmulation() {
  DualString config = StateFilePath(u"config.ini");
  DualString marker = ReadIniValue(config, u"ServerInfo", u"webbrowser");
  // Any stored value marks the emulation as set already.
  if (!marker.IsEmpty()) return;
  services_.settings.SetBrowserEmulation();
  WriteIniValue(config, u"ServerInfo", u"webbrowser", DualString(u"9999"));
}

void HaulmarkProgram::MakeDesktopShortcut() {
  // The static makes this run once per process, however many times start-up runs.
  static bool made = false;  // once per process
  if (made) return;
  made = true;
  ShortcutInputs in;
  in.platformType = startupValues.platformType;
  in.instanceExists = instances_.Current() != nullptr;
  in.platformCode = instances_.Current()->PT;
  in.channelFlag = startupValues.channelFlag;
  in.channelCode = startupValues.channelCode;
  in.loginType = currentServer.loginType;
  in.channel = ReadServerInfo(u"qudao");
  in.programDirectory = hm::ProgramDirectory();
  in.userProfileDirectory = UserProfileDirectory();
  ShortcutChoice choice = ChooseShortcut(in);
  if (!choice.make) return;
  bool madeLink = CreateDesktopShortcut(choice.name, choice.target, instances_.Current()->NoShortCut);
  DualString line(madeLink ? u"shortcut " : u"no shortcut ");
  line += choice.name;
  RecordTime(line);
}

void HaulmarkProgram::DownloadAndReadNews() {
  DualString address = NewsAddress(::GetTickCount());
  // A failed download is only recorded. news_ and pictureVersion_ change only when ReadNews
  // succeeds.
  if (!DownloadOne(*engine_, StateFilePath(u"news.ini"), address, DualString(u"news.ini"))) {
    DualString line(u"news not downloaded: ");
    line += address;
    RecordTime(line);
  }
  NewsContent news;
  if (ReadNews(&news)) {
    pictureVersion_ = news.pictureVersion;
    news_ = news;
  }
}

// Built fresh on each call from the current instance, the start-up values and the server info.
DualString HaulmarkProgram::LoginPageAddressNow() {
  LoginPageInputs in;
  in.platformCode = instances_.Current()->PT;
  in.platformType = startupValues.platformType;
  in.loginUrl = ReadServerInfo(u"loginurl");
  in.partnerLoginUrl = ReadServerInfo(u"wanloginurl");
  in.channelFlag = startupValues.channelFlag;
  in.loginType = currentServer.loginType;
  in.positionCode = app_.positionCode;
  in.channel = ReadServerInfo(u"qudao");
  in.machineCode = MachineCode();
  in.firstRun = firstRun;
  return LoginPageAddress(in);
}

// Returns false for kNavigate and for any action the switch does not name. Both hand-over actions
// parse the server text, repaint and return true.
bool HaulmarkProgram::BeforeNavigate(const DualString& address) {
  HandOverInputs in;
  in.firstRun = firstRun;
  in.clientStarted = currentServer.clientStarted;
  in.pictureVersion = pictureVersion_;
  HandOver h = DecideHandOver(address, in);
  switch (h.action) {
    case HandOver::kNavigate:
      return false;
    case HandOver::kClientPage:
      RecordTime(DualString(u"===1"));
      // StartupWindowMade later rewrites this address for a first run.
      handOverAddress_ = h.decodedAddress;
      instances_.Current()->PlatformSid = h.platformSid;
      RecordTime(DualString(u"===2"));
      ParseServerText(h.serverText);
      Repaint();
      RecordTime(DualString(u"===5"));
      launch_.ShowServerChoice(h.viewAddress);
      RecordTime(DualString(u"===6"));
      return true;
    case HandOver::kServerInfo:
      ParseServerText(h.serverText);
      Repaint();
      return true;
  }
  return false;
}

// The stage-4 report here can repeat the one sent at start-up, for a first run or a created role.
void HaulmarkProgram::ParseServerText(const DualString& text) {
  ApplyServerText(text, *instances_.Current(), currentServer);
  if (firstRun || protocol_.roleCreated) {
    services_.reports.ReportStage(4, ReadServerInfo(u"systeminfourl"), DualString(u"FirstLoginSuccess"));
  }
  // The scheduler starts after the server text has been applied, so Target reads the new server's
  // addresses and version.
  scheduler_.StartAfterHandOver();
}

}  // namespace hm
