// The program's messages, game commands, texts and shutdown.
//
// Threading: the user-interface thread, except SendToPlugin, ShowStatus,
// ShowMessage and Trace, which any thread may call (see program_win.h).
#include "haulmark/program_win.h"

#include <cwchar>
#include <utility>

#include "app/configuration.h"
#include "app/directories.h"
#include "app/haulmark_app_rules.h"
#include "app/home_directory.h"
#include "app/operator_keys.h"
#include "client/socket_link_win.h"
#include "common/time_record.h"
#include "haulmark/program_web_win.h"

namespace hm {
namespace {

// How long the shutdown waits for the game clients to close, all together.
constexpr int32_t kDrainTimeoutMs = 2000;

DualString FromWide(const wchar_t* text, size_t count) {
  std::u16string copy(reinterpret_cast<const char16_t*>(text), count);
  return DualString(copy.c_str());
}

}  // namespace

HaulmarkProgram::HaulmarkProgram(const AppValues& app, GameInstance& firstInstance, Services services,
                                 PluginTexts& pluginTexts)
    : app_(app),
      services_(services),
      pluginTexts_(pluginTexts),
      window_(*this),
      texts_(std::this_thread::get_id(),
             [this] {
               HWND window = wakeWindow_.load();
               if (window != nullptr) ::PostMessageW(window, CHaulmarkDlg::kTextsMessage, 0, 0);
             },
             [this](const UiText& text) { ShowNow(text); }),
      instances_(firstInstance),
      launch_(*this, instances_),
      router_(new CommandRouter(*this, launch_, protocol_)),
      operatorKeys_(std::make_shared<PublicKeyVerifier>(OperatorPublicKeys())),
      engine_(new DownloadEngine(*this, operatorKeys_)),
      scheduler_(*engine_, *this, *this, HomeDirectory()) {
  launch_.SetInstanceWriter([this](GameInstance& instance, const DualString& text) {
    if (sockets_) sockets_->SendToInstance(text, &instance);
  });
  partnerTitleCode_ = u"-1";
  services_.reports.context = [this] {
    StageReportContext now;
    now.instance = instances_.Current();
    now.server = &currentServer;
    now.partnerTitleCode = partnerTitleCode_;
    now.firstRun = firstRun;
    now.roleCreated = protocol_.roleCreated;
    return now;
  };
}

HaulmarkProgram::~HaulmarkProgram() {
  StopEngine();
  // The reports (and the crash handler through them) outlive the program.
  services_.reports.context = nullptr;
}

void HaulmarkProgram::Run(HINSTANCE instance) {
  InstallWebWindows(instance);
  window_.RunModal(instance, nullptr);
}

bool HaulmarkProgram::OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  switch (message) {
    case WM_TIMER:
      OnDownloadTimer(static_cast<int32_t>(wParam));
      return true;
    case WM_CLOSE:
      OnClose();
      return true;
    case WM_DESTROY:
      OnDestroy();
      return false;
    case WM_COPYDATA:
      *result = OnCopyData(reinterpret_cast<const COPYDATASTRUCT*>(lParam));
      return true;
    case WM_MOVE:
      if (web_ != nullptr) web_->MainWindowMoved(window_.Window());
      return false;
    case WM_USER + 5:
      launch_.BringClientToFront();
      return true;
    case WM_USER + 6:
      *result = window_.ResizeCentred(static_cast<int32_t>(wParam), static_cast<int32_t>(lParam)) ? 1 : 0;
      return true;
    case WM_USER + 7:
      launch_.LayoutClient();
      return true;
    case WM_USER + 8:
      return true;
    case CHaulmarkDlg::kAccountKeyMessage:
      // An account and key as pointers into this process's memory: nothing
      // here sends it (the pages' accounts come through AccountFromPage),
      // and another process's pointers are never read.
      RecordTime(DualString(u"WM_USER+12 refused: not sent from this process"));
      *result = 0;
      return true;
    case CHaulmarkDlg::kSocketMessage:
      if (sockets_) sockets_->OnSocketMessage(wParam, lParam, instances_.All());
      return true;
    case kLaunchAddedMessage:
      LaunchAddedInstance();
      return true;
    case kPassWantedMessage:
      passWanted_ = false;
      if (!engineStopped_) scheduler_.EagerPass();
      return true;
    case CHaulmarkDlg::kTextsMessage:
      texts_.DeliverPending();
      return true;
    default:
      return false;
  }
}

HWND HaulmarkProgram::GameClientWindow() {
  GameInstance* current = instances_.Current();
  return current != nullptr ? static_cast<HWND>(current->window) : nullptr;
}

void HaulmarkProgram::OnClose() {
  RecordTime(DualString(u"closing"));
  // The web windows and the download monitor go first: they read the
  // engine's tables.
  if (web_ != nullptr) web_->DestroyAll();
  RecordTime(DualString(u"web windows closed"));
  StopEngine();
  RecordTime(DualString(u"downloads stopped"));
  window_.EndModal(IDCANCEL);
}

void HaulmarkProgram::OnDestroy() {
  // Downloads end first whichever way the modal loop ended.
  StopEngine();
  launch_.EndAllClients();
  if (sockets_) {
    size_t clients = sockets_->ClientCount();
    sockets_->Shutdown(kDrainTimeoutMs);
    DualString line(u"game clients closed ");
    line += static_cast<int32_t>(clients);
    RecordTime(line);
    sockets_.reset();
  }
  wakeWindow_ = nullptr;
}

LRESULT HaulmarkProgram::OnCopyData(const COPYDATASTRUCT* data) {
  if (data == nullptr || data->lpData == nullptr) return TRUE;
  // The text up to its first NUL, but never past the bytes that came.
  const wchar_t* text = static_cast<const wchar_t*>(data->lpData);
  size_t units = data->cbData / sizeof(wchar_t);
  size_t length = 0;
  while (length < units && text[length] != 0) ++length;
  router_->Route(FromWide(text, length));
  return TRUE;
}

// Texts. Every text for a window goes through texts_, so that those of
// other threads and those of this one reach the windows in order.

void HaulmarkProgram::SendToPlugin(const DualString& text) { texts_.Add(UiText::Kind::kPlugin, text); }
void HaulmarkProgram::ShowStatus(const DualString& text) { texts_.Add(UiText::Kind::kStatus, text); }
void HaulmarkProgram::ShowMessage(const DualString& text) { texts_.Add(UiText::Kind::kMessageBox, text); }
void HaulmarkProgram::Trace(const DualString& text) { RecordTime(text); }

void HaulmarkProgram::ShowNow(const UiText& text) {
  DualString shown(text.text.c_str());
  switch (text.kind) {
    case UiText::Kind::kStatus:
      window_.SetStatusText(shown);
      break;
    case UiText::Kind::kPlugin:
      SendToPluginNow(shown);
      break;
    case UiText::Kind::kMessageBox:
      window_.ShowMessageBox(shown);
      break;
  }
}

// The page's thread may be busy or hung: the texts go out bounded, in
// order, from the sender's own thread (plugin_texts_win.h).
void HaulmarkProgram::SendToPluginNow(const DualString& text) {
  HWND plugin = reinterpret_cast<HWND>(static_cast<intptr_t>(PluginWindowNumber(instances_.Current()->PHWND)));
  if (plugin == nullptr || !::IsWindow(plugin)) return;
  pluginTexts_.Send(plugin, window_.Window(), text);
}

void HaulmarkProgram::SendToClients(const DualString& text) {
  if (sockets_) sockets_->SendToClients(text, instances_.All());
}

void HaulmarkProgram::SendToCurrentClient(const DualString& text) {
  if (sockets_) {
    sockets_->SendToCurrentClient(text, instances_.Current());
  } else {
    RecordTime(DualString(u"当前客户端网络链接为空"));
  }
}

void HaulmarkProgram::AskClientsToExit() { SendToClients(ExitRequestReply()); }

void HaulmarkProgram::AccountFromPage(const AccountKey& account) {
  GameInstance* current = instances_.Current();
  if (current != nullptr) {
    current->ID = account.id;
    current->Key = account.key;
  }
  SendToClients(AccountKeyReply(account));
  // An instance added beside a running game gets its client from the page's
  // account (program_frame_win.cpp), once the page's event has returned.
  if (current != nullptr && AddedInstanceWaiting()) ::PostMessageW(window_.Window(), kLaunchAddedMessage, 0, 0);
}

void HaulmarkProgram::PayPageKey(const DualString& address) {
  DualString reply = PageKeyReply(address);
  if (reply.HasText()) SendToClients(reply);
}

void HaulmarkProgram::PayPageBack(const DualString& openingCommand) {
  DualString reply = BackReply(openingCommand);
  if (reply.HasText()) SendToCurrentClient(reply);
}

// CommandContext.

void HaulmarkProgram::ReportStage(int32_t stage) { ReportStageText(stage, DualString(u"")); }
void HaulmarkProgram::EndProgram(int32_t exitCode) { ::PostQuitMessage(exitCode); }
DualString HaulmarkProgram::ProgramDirectory() { return hm::ProgramDirectory(); }
bool HaulmarkProgram::FirstRun() { return firstRun; }

}  // namespace hm
