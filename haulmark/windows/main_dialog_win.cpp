#include "haulmark/windows/main_dialog_win.h"

#include <winsock2.h>

#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <set>
#include <utility>

#include "app/configuration.h"
#include "app/directories.h"
#include "haulmark/windows/resource.h"
#include "haulmark/traced_game_operations_win.h"
#include "app/haulmark_app_rules.h"
#include "app/home_directory.h"
#include "app/ini_file.h"
#include "app/page_addresses.h"
#include "app/startup_values.h"
#include "app/state_files.h"
#include "common/time_record.h"
#include "client/socket_link_win.h"
#include "common/system_info.h"
#include "download/scheduler.h"

namespace hm {
namespace {

// Timers of this window that the scheduler does not own.
constexpr UINT_PTR kTimerAnimation = 5;   // 200 ms
constexpr UINT_PTR kTimerClientFrame = 6; // 300 ms

// Per connection, how long the shutdown waits for a game client to close.
constexpr int32_t kDrainTimeoutMs = 2000;

const wchar_t* W(DualString& s) { return reinterpret_cast<const wchar_t*>(s.Wide()); }

DualString FromWide(const wchar_t* text, size_t count) {
  std::u16string copy(reinterpret_cast<const char16_t*>(text), count);
  return DualString(copy.c_str());
}

// The pointers of WM_USER+12 requests made by SendAccountKey and not yet
// answered; anything else is refused.
std::set<std::pair<const wchar_t*, const wchar_t*>>& PendingAccountKeys() {
  static std::set<std::pair<const wchar_t*, const wchar_t*>> pending;
  return pending;
}

}  // namespace

CHaulmarkDlg* CHaulmarkDlg::main = nullptr;

CHaulmarkDlg::CHaulmarkDlg(const AppValues& app, GameInstance& firstInstance, Services services)
    : DialogBase(IDD_HAULMARK_DIALOG),
      app_(app),
      services_(services),
      operations_(new TracedGameOperations([this] { return Window(); },
                                           [this](const DualString& t) { SendToPlugin(t); })),
      router_(new CommandRouter(*this, *operations_, protocol_)),
      current_(&firstInstance) {
  instances_.push_back(&firstInstance);
  partnerTitleCode_ = u"-1";
  icon_ = ::LoadIconW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME));
  uiThread_ = ::GetCurrentThreadId();
  services_.reports.context = [this] {
    StageReportContext now;
    now.instance = current_;
    now.server = &currentServer;
    now.partnerTitleCode = partnerTitleCode_;
    now.firstRun = firstRun;
    now.roleCreated = protocol_.roleCreated;
    return now;
  };
  CreateEngine();
  main = this;
}

CHaulmarkDlg::~CHaulmarkDlg() {
  StopEngine();
  if (main == this) main = nullptr;
}

bool CHaulmarkDlg::OnInitDialog() {
  HWND window = Window();

  // 1.
  services_.settings.InstallCrashHandler();
  // 2.
  HomeDirectory();
  // 3.
  if (startupValues.dpFlag && FullInstallerHandOver()) return true;
  // 4.
  ::SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
  ::SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
  // 5. Layered; drawn plainly (opaque) until the window frame draws itself.
  originalExStyle_ = ::GetWindowLongW(window, GWL_EXSTYLE);
  ::SetLastError(0);
  if (::SetWindowLongW(window, GWL_EXSTYLE, originalExStyle_ ^ WS_EX_LAYERED) == 0 && ::GetLastError() != 0) {
    DualString line(u"setwindowlong errorcode:");
    line += static_cast<int32_t>(::GetLastError());
    RecordTime(line);
    captionOffsetMode_ = false;
  } else if ((originalExStyle_ ^ WS_EX_LAYERED) & WS_EX_LAYERED) {
    ::SetLayeredWindowAttributes(window, 0, 255, LWA_ALPHA);
  }
  // 6.
  if (currentServer.showFlag == u"1") protocol_.hiddenStart = true;
  ArmParentWatch(protocol_.hiddenStart);
  // 7.
  CheckBrowserEmulation();
  // 8.
  MakeDesktopShortcut();
  // 9.
  if (startupValues.platformType == 1 && !protocol_.hiddenStart) {
    partnerTitleCode_ = PartnerTitleCode(app_.applicationName);
  }
  // 10.
  SetTimer(kTimerTick, 1000);
  SetTimer(kTimerAnimation, 200);
  ShowStatus(DualString(u""));
  SetDownloadStarted(false);
  // 11.
  RecordTime(DualString(u"begin getstate"));
  ApplyRecentServerTitle(protocol_.hiddenStart);
  RecordTime(DualString(u"end getstate"));
  // 12.
  ProgramVersion();
  threadCount_ = -1;
  SetThreadBudget();
  // 13.
  notWindows7_ = OperatingSystemName() != u"Microsoft Windows 7";
  SetMapLoading(false);
  // 14.
  StartDecompressWorker();
  // 15.
  RecordTime(DualString(u"Lach程序启动"));
  // 16.
  sockets_.reset(new SocketLink(window, kSocketMessage));
  switch (sockets_->Start()) {
    case SocketLink::StartResult::kNoPort:
      RecordTime(DualString(u"no listener port"));
      return true;
    case SocketLink::StartResult::kListenFailed:
      RecordTime(DualString(u"listen failed"));
      EndModal(IDOK);
      return true;
    case SocketLink::StartResult::kListening:
      break;
  }
  {
    DualString line(u"listener port ");
    line += sockets_->Port();
    RecordTime(line);
  }
  // 17.
  SetTimer(kTimerClientFrame, 300);
  protocol_.gamePlaying = false;
  protocol_.exitViaClient = false;
  protocol_.playChangeReported = false;
  protocol_.statusMessageCount = 0;
  // 18.
  if (firstRun && current_->ID.length > 0) StartDownload();
  // 19.
  if (firstRun || protocol_.roleCreated) {
    services_.reports.ReportStage(4, ReadServerInfo(u"systeminfourl"), DualString(u"FirstLoginSuccess"));
  }
  // 20.
  if (!protocol_.hiddenStart) DownloadAndReadNews();
  // 21.
  if (ReadServerInfo(u"debugmode").ToInt() == 1) RecordTime(DualString(u"download monitor requested"));
  // 22.
  if (!protocol_.hiddenStart) {
    operations_->ShowServerChoice(LoginPageAddressNow());
    ::UpdateWindow(window);
  }
  // 23.
  if (protocol_.hiddenStart) {
    DualString base = ReadServerInfo(u"systeminfourl");
    for (int32_t type : {1, 2, 101}) services_.reports.ReportStage(type, base, DualString(u"DownloadStart"));
    HideFromTaskbar();
  }
  // 24.
  return true;
}

bool CHaulmarkDlg::FullInstallerHandOver() {
  DualString address = InstallerAddress(ReadServerInfo(u"resourceserveripandport"));
  DualString target = HomeDirectory();
  target += u"dpp.exe";
  if (!DownloadFile(target, address)) {
    DualString line(u"full installer not downloaded: ");
    line += address;
    RecordTime(line);
    return false;
  }
  HideFromTaskbar();
  operations_->LaunchProcess(target, DualString(u""), nullptr);
  ::PostQuitMessage(0);
  return true;
}

void CHaulmarkDlg::HideFromTaskbar() {
  HWND window = Window();
  ::MoveWindow(window, 0, 0, 0, 0, TRUE);
  LONG style = ::GetWindowLongW(window, GWL_EXSTYLE);
  ::SetWindowLongW(window, GWL_EXSTYLE, (style & ~WS_EX_APPWINDOW) | WS_EX_TOOLWINDOW);
}

void CHaulmarkDlg::CheckBrowserEmulation() {
  DualString config = StateFilePath(u"config.ini");
  DualString marker = ReadIniValue(config, u"ServerInfo", u"webbrowser");
  if (!marker.IsEmpty()) return;
  services_.settings.SetBrowserEmulation();
  WriteIniValue(config, u"ServerInfo", u"webbrowser", DualString(u"9999"));
}

void CHaulmarkDlg::MakeDesktopShortcut() {
  static bool made = false;  // once per process
  if (made) return;
  made = true;
  ShortcutInputs in;
  in.platformType = startupValues.platformType;
  in.instanceExists = current_ != nullptr;
  in.platformCode = current_->PT;
  in.channelFlag = startupValues.channelFlag;
  in.channelCode = startupValues.channelCode;
  in.loginType = currentServer.loginType;
  in.channel = ReadServerInfo(u"qudao");
  in.programDirectory = hm::ProgramDirectory();
  in.userProfileDirectory = UserProfileDirectory();
  ShortcutChoice choice = ChooseShortcut(in);
  if (!choice.make) return;
  bool made_link = CreateDesktopShortcut(choice.name, choice.target, current_->NoShortCut);
  DualString line(made_link ? u"shortcut " : u"no shortcut ");
  line += choice.name;
  RecordTime(line);
}

DualString CHaulmarkDlg::LoginPageAddressNow() {
  LoginPageInputs in;
  in.platformCode = current_->PT;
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

bool CHaulmarkDlg::BeforeNavigate(const DualString& address) {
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
      handOverAddress_ = h.decodedAddress;
      current_->PlatformSid = h.platformSid;
      RecordTime(DualString(u"===2"));
      ParseServerText(h.serverText);
      Repaint();
      RecordTime(DualString(u"===5"));
      operations_->ShowServerChoice(h.viewAddress);
      RecordTime(DualString(u"===6"));
      return true;
    case HandOver::kServerInfo:
      ParseServerText(h.serverText);
      Repaint();
      return true;
  }
  return false;
}

void CHaulmarkDlg::ParseServerText(const DualString& text) {
  ApplyServerText(text, *current_, currentServer);
  if (firstRun || protocol_.roleCreated) {
    services_.reports.ReportStage(4, ReadServerInfo(u"systeminfourl"), DualString(u"FirstLoginSuccess"));
  }
  SetDownloadStarted(true);
  SetTimer(kTimerVersionPoll, 500);
}

LRESULT CHaulmarkDlg::SendAccountKey(HWND window, const wchar_t* id, const wchar_t* key) {
  auto request = std::make_pair(id, key);
  PendingAccountKeys().insert(request);
  LRESULT result = ::SendMessageW(window, kAccountKeyMessage, reinterpret_cast<WPARAM>(id),
                                  reinterpret_cast<LPARAM>(key));
  PendingAccountKeys().erase(request);
  return result;
}

bool CHaulmarkDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  switch (message) {
    case WM_TIMER:
      OnTimer(wParam);
      return true;
    case WM_CLOSE:
      OnClose();
      return true;
    case WM_DESTROY:
      OnDestroy();
      return false;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDCANCEL) {
        EndModal(IDCANCEL);
        return true;
      }
      return false;
    case WM_COPYDATA:
      *result = OnCopyData(reinterpret_cast<const COPYDATASTRUCT*>(lParam));
      return true;
    case WM_USER + 5:
      operations_->BringClientToFront();
      return true;
    case WM_USER + 6:
      *result = OnResizeRequest(static_cast<int32_t>(wParam), static_cast<int32_t>(lParam));
      return true;
    case WM_USER + 7:
      operations_->LayoutClient();
      return true;
    case WM_USER + 8:
      return true;
    case WM_USER + 11:
      if (wParam == 1) pictureMode_ = true;
      return true;
    case kAccountKeyMessage:
      *result = OnAccountKey(wParam, lParam);
      return true;
    case kSocketMessage:
      if (sockets_) sockets_->OnSocketMessage(wParam, lParam, current_);
      return true;
    case kStatusMessage:
      ApplyStatusText();
      return true;
    default:
      return false;
  }
}

void CHaulmarkDlg::OnTimer(UINT_PTR id) {
  switch (id) {
    case kTimerAnimation:
      animationStep_ = (animationStep_ + 1) % 1000;
      break;
    case kTimerClientFrame:
      if (current_ != nullptr && current_->window != nullptr && ::IsWindow(static_cast<HWND>(current_->window))) {
        ::SendMessageW(Window(), WM_NCPAINT, 1, 0);
      }
      break;
    default:
      EngineTimer(static_cast<int32_t>(id));
      break;
  }
}

void CHaulmarkDlg::OnClose() {
  RecordTime(DualString(u"closing"));
  // The invite, shop and start-up windows and the download monitor belong to
  // the window code; none exists yet.
  StopEngine();
  RecordTime(DualString(u"downloads stopped"));
  EndModal(IDCANCEL);
}

void CHaulmarkDlg::OnDestroy() {
  // Downloads end first whichever way the modal loop ended.
  StopEngine();
  for (GameInstance* instance : instances_) {
    if (instance->process != nullptr) ::TerminateProcess(static_cast<HANDLE>(instance->process), 0);
  }
  if (sockets_) {
    size_t clients = sockets_->ClientCount();
    sockets_->Shutdown(kDrainTimeoutMs);
    DualString line(u"game clients closed ");
    line += static_cast<int32_t>(clients);
    RecordTime(line);
    sockets_.reset();
  }
}

LRESULT CHaulmarkDlg::OnCopyData(const COPYDATASTRUCT* data) {
  if (data == nullptr || data->lpData == nullptr) return TRUE;
  // The text up to its first NUL, but never past the bytes that came.
  const wchar_t* text = static_cast<const wchar_t*>(data->lpData);
  size_t units = data->cbData / sizeof(wchar_t);
  size_t length = 0;
  while (length < units && text[length] != 0) ++length;
  router_->Route(FromWide(text, length));
  return TRUE;
}

LRESULT CHaulmarkDlg::OnResizeRequest(int32_t width, int32_t height) {
  HWND window = Window();
  RECT rect;
  ::GetWindowRect(window, &rect);
  if (rect.right - rect.left == width && rect.bottom - rect.top == height) return 0;
  RECT work;
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  width = std::max<int32_t>(0, std::min<int32_t>(width, work.right - work.left));
  height = std::max<int32_t>(0, std::min<int32_t>(height, work.bottom - work.top));
  if (::IsZoomed(window)) ::ShowWindow(window, SW_RESTORE);
  int32_t x = work.left + (work.right - work.left - width) / 2;
  int32_t y = work.top + (work.bottom - work.top - height) / 2;
  ::MoveWindow(window, x, y, width, height, TRUE);
  return 1;
}

LRESULT CHaulmarkDlg::OnAccountKey(WPARAM wParam, LPARAM lParam) {
  const wchar_t* id = reinterpret_cast<const wchar_t*>(wParam);
  const wchar_t* key = reinterpret_cast<const wchar_t*>(lParam);
  // The parameters point into this process: only a request from this
  // thread made through SendAccountKey is read.
  if ((::InSendMessageEx(nullptr) & ISMEX_SEND) != 0 ||
      PendingAccountKeys().count(std::make_pair(id, key)) == 0) {
    RecordTime(DualString(u"WM_USER+12 refused: not sent from this process"));
    return 0;
  }
  if (id == nullptr || key == nullptr || id[0] == 0 || key[0] == 0) {
    ::MessageBoxW(Window(), L"用户名密码非法", nullptr, MB_OK);
    return 0;
  }
  current_->ID = FromWide(id, wcslen(id));
  current_->Key = FromWide(key, wcslen(key));
  if (instances_.size() < 2) {
    StartDownload();
  } else {
    LaunchClient(current_->ID, current_->Key);
  }
  return 0;
}

// DownloadHost and the texts.

void CHaulmarkDlg::SendToPlugin(const DualString& text) {
  HWND plugin = reinterpret_cast<HWND>(static_cast<intptr_t>(PluginWindowNumber(current_->PHWND)));
  if (plugin == nullptr || !::IsWindow(plugin)) return;
  DualString copy(text);
  COPYDATASTRUCT data = {};
  data.dwData = 0;
  data.cbData = static_cast<DWORD>((copy.length + 1) * sizeof(wchar_t));
  data.lpData = const_cast<char16_t*>(copy.Wide());
  ::SendMessageW(plugin, WM_COPYDATA, reinterpret_cast<WPARAM>(Window()), reinterpret_cast<LPARAM>(&data));
}

void CHaulmarkDlg::ShowStatus(const DualString& text) {
  DualString copy(text);
  {
    std::lock_guard<std::mutex> guard(statusLock_);
    statusText_.assign(copy.Wide(), static_cast<size_t>(copy.length));
  }
  if (::GetCurrentThreadId() == uiThread_) {
    ApplyStatusText();
  } else if (Window() != nullptr) {
    ::PostMessageW(Window(), kStatusMessage, 0, 0);
  }
}

void CHaulmarkDlg::ApplyStatusText() {
  std::u16string text;
  {
    std::lock_guard<std::mutex> guard(statusLock_);
    text = statusText_;
  }
  if (Window() == nullptr) return;
  HWND line = ::GetDlgItem(Window(), IDC_STATUS_LINE);
  wchar_t shown[1024] = L"";
  ::GetWindowTextW(line, shown, 1024);
  // An unchanged text is not repainted.
  if (text == reinterpret_cast<const char16_t*>(shown)) return;
  ::SetWindowTextW(line, reinterpret_cast<const wchar_t*>(text.c_str()));
}

void CHaulmarkDlg::ShowMessage(const DualString& text) {
  DualString copy(text);
  ::MessageBoxW(Window(), W(copy), L"Velmora", MB_OK);
}

void CHaulmarkDlg::SendToClients(const DualString& text) {
  if (sockets_) sockets_->SendToClients(text, instances_);
}

void CHaulmarkDlg::SendToCurrentClient(const DualString& text) {
  if (sockets_) {
    sockets_->SendToCurrentClient(text, current_);
  } else {
    RecordTime(DualString(u"当前客户端网络链接为空"));
  }
}

// CommandContext.

void CHaulmarkDlg::ReportStage(int32_t stage) {
  services_.reports.ReportStage(stage, ReadServerInfo(u"systeminfourl"), DualString(u""));
}

void CHaulmarkDlg::EndProgram(int32_t exitCode) { ::PostQuitMessage(exitCode); }
DualString CHaulmarkDlg::ProgramDirectory() { return hm::ProgramDirectory(); }
bool CHaulmarkDlg::FirstRun() { return firstRun; }
void CHaulmarkDlg::Trace(const DualString& text) { RecordTime(text); }

// SchedulerHost: windows and records.

void CHaulmarkDlg::SetTimer(int32_t id, int32_t milliseconds) {
  ::SetTimer(Window(), static_cast<UINT_PTR>(id), static_cast<UINT>(milliseconds), nullptr);
}

void CHaulmarkDlg::KillTimer(int32_t id) { ::KillTimer(Window(), static_cast<UINT_PTR>(id)); }

void CHaulmarkDlg::PumpOneMessage() {
  MSG message;
  if (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      ::PostQuitMessage(static_cast<int>(message.wParam));  // the modal loop sees it
      return;
    }
    if (!::IsDialogMessageW(Window(), &message)) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
  }
}

void CHaulmarkDlg::Repaint() {
  if (Window() != nullptr) ::UpdateWindow(Window());
}

DualString CHaulmarkDlg::ServerInfo(const char16_t* key) { return ReadServerInfo(key); }
bool CHaulmarkDlg::FirstInstall() { return firstRun; }
void CHaulmarkDlg::RunServerChoice() { operations_->ShowServerChoice(LoginPageAddressNow()); }
void CHaulmarkDlg::SaveRecentServer() { hm::SaveRecentServer(); }
void CHaulmarkDlg::RecordRecentVersion() { hm::RecordRecentVersion(); }
void CHaulmarkDlg::ClearServerText() {}

bool CHaulmarkDlg::WindowExists(int32_t window) {
  return ::IsWindow(reinterpret_cast<HWND>(static_cast<intptr_t>(window))) != FALSE;
}

void CHaulmarkDlg::PostQuit() { ::PostQuitMessage(0); }
int32_t CHaulmarkDlg::InstanceCount() { return static_cast<int32_t>(instances_.size()); }

bool CHaulmarkDlg::GameClientAttached() {
  return current_ != nullptr && current_->window != nullptr && ::IsWindow(static_cast<HWND>(current_->window));
}

void CHaulmarkDlg::SendToGame(const DualString& text) { SendToClients(text); }

void CHaulmarkDlg::SendStageReport(int32_t type, const DualString& text) {
  services_.reports.ReportStage(type, ReadServerInfo(u"systeminfourl"), text);
}

void CHaulmarkDlg::SendInstallReport() {
  if (app_.adReportFlag) services_.reports.ReportAdInstall(ReadServerInfo(u"adreporturl"), app_.adCode, DualString(u"1"));
}

void CHaulmarkDlg::PrepareStartupWindow() { RecordTime(DualString(u"request PrepareStartupWindow")); }

void CHaulmarkDlg::AuthoriseGameClient() {
  DualString path = HomeDirectory();
  path += u"vlm.exe";
  services_.settings.AuthorizeInFirewall(path, DualString(u"vlm"));
}

void CHaulmarkDlg::ShowGameView(bool toStartupWindow, bool showGame) {
  operations_->ShowGameView(toStartupWindow, showGame);
}

void CHaulmarkDlg::LaunchClient(const DualString& id, const DualString& key) {
  DualString line(u"request LaunchClient ");
  line += id;
  line += u" ";
  line += DualString(key).length > 0 ? u"(key)" : u"(no key)";
  RecordTime(line);
}

void CHaulmarkDlg::MarkMapLoadingBegun() {}
void CHaulmarkDlg::RefreshMonitor() {}
uint32_t CHaulmarkDlg::TickCount() { return ::GetTickCount(); }

}  // namespace hm
