// What the main window's frame asks of the program: the facts it draws, the
// caption buttons that act on the game (the address buttons, the service
// chat, "addclient", "close", the instance tabs), and the start-up window's
// and launcher buttons' trace.
//
// Threading: the user-interface thread.
#include "haulmark/program_win.h"
#include "haulmark/windows/web_windows_win.h"

#include <shellapi.h>

#include <algorithm>
#include <string>

#include "app/home_directory.h"
#include "app/startup_values.h"
#include "common/system_info.h"
#include "common/time_record.h"
#include "ui/frame_rules.h"

namespace hm {
namespace {

std::wstring Wide(const DualString& s) {
  std::u16string_view v = s.View();
  return std::wstring(v.begin(), v.end());
}

}  // namespace

FrameFacts HaulmarkProgram::Facts() {
  FrameFacts facts;
  facts.firstRun = firstRun;
  facts.loadingMarked = loadingMarked_;
  const SchedulerCounters& counters = scheduler_.Counters();
  facts.downloading = scheduler_.DownloadStarted() && !GameClientAttached();
  facts.doneBytes = counters.downloadedBytes;
  facts.totalBytes = counters.totalBytes;
  facts.platformKind = startupValues.platformType.load();
  facts.localVersion = Wide(currentServer.localVersion);
  facts.serverVersion = Wide(currentServer.clientVersion);
  facts.programVersion = ProgramVersion();
  return facts;
}

void HaulmarkProgram::CaptionButtonClicked(const std::u16string& name) {
  const DualString* address = name == ui::kIndex       ? &news_.homeAddress
                              : name == ui::kPay       ? &news_.payAddress
                              : name == ui::kQAService ? &news_.serviceAddress
                              : name == ui::kYxlt      ? &news_.forumAddress
                                                       : nullptr;
  if (address != nullptr) {
    // Web addresses only: the news file comes from the network.
    std::u16string_view text = address->View();
    if (text.rfind(u"http://", 0) == 0 || text.rfind(u"https://", 0) == 0) {
      std::wstring target = Wide(*address);
      ::ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    }
  } else if (name == ui::kVipGS) {
    auxiliary_->OpenServiceChat();
  } else if (name == ui::kAddClient) {
    AddGameInstance();
  } else if (name == ui::kClose) {
    if (protocol_.exitViaClient) {
      AskClientsToExit();
    } else {
      launch_.ReturnToServerChoice();
    }
  } else {
    SwitchToTab(name);
  }
}

// "addclient": a further game instance becomes current beside the running
// one; the pay pop-up asks for its account.
void HaulmarkProgram::AddGameInstance() {
  GameInstance* current = instances_.Current();
  if (current == nullptr || current->window == nullptr) {
    ::MessageBoxW(window_.Window(), L"当前客户端未启动，不能添加", L"Velmora", MB_OK);
    return;
  }
  // The first instance has no tab of its own until a second one exists;
  // without it the player could not switch back.
  if (instances_.Count() == 1 && current->tab == nullptr) {
    window_.CreateInstanceTab(current->ownerKey);
    if (current->ID.length > 0) window_.SetTabLabel(current->ownerKey, current->ID);
    current->tab = current;
  }
  uintptr_t next = 0;
  for (GameInstance* instance : instances_.All()) next = std::max(next, instance->ownerKey + 1);
  GameInstance* added = instances_.FindOrCreate(next, launch_);
  added->tab = added;
  instances_.Switch(added, launch_);
  window_.MarkCurrentTab(next);
  DualString line(u"game instance added ");
  line += static_cast<int32_t>(next);
  RecordTime(line);
  auxiliary_->OpenParameterPage();
}

bool HaulmarkProgram::AddedInstanceWaiting() {
  GameInstance* current = instances_.Current();
  return current != nullptr && current != &instances_.First() && current->window == nullptr &&
         current->process == nullptr;
}

// The account came from the pay page: the added instance's client starts,
// as an account for a further instance does.
void HaulmarkProgram::LaunchAddedInstance() {
  if (!AddedInstanceWaiting()) return;
  GameInstance* current = instances_.Current();
  if (current->ID.length == 0 || current->Key.length == 0) return;
  window_.SetTabLabel(current->ownerKey, current->ID);
  launch_.LaunchClient(current->ID, current->Key);
}

void HaulmarkProgram::SwitchToTab(const std::u16string& name) {
  for (GameInstance* instance : instances_.All()) {
    std::string digits = std::to_string(instance->ownerKey);
    if (name != std::u16string(digits.begin(), digits.end())) continue;
    instances_.Switch(instance, launch_);
    window_.MarkCurrentTab(instance->ownerKey);
    DualString line(u"game instance current ");
    line += DualString(name.c_str());
    RecordTime(line);
    launch_.LayoutClient();
    return;
  }
}

// A first run shown to the player: the platform's client page becomes its
// blank page, and the server choice window loads it without being shown
// (it is hidden with the switch to the start-up window or the game view),
// so that the page's client does not run beside the game.
void HaulmarkProgram::StartupWindowMade() {
  if (protocol_.hiddenStart || !firstRun || !handOverAddress_.HasText()) return;
  std::u16string address(handOverAddress_.View());
  const std::u16string from = u"client.html", to = u"blank.html";
  bool changed = false;
  for (size_t at = address.find(from); at != std::u16string::npos; at = address.find(from, at + to.size())) {
    address.replace(at, from.size(), to);
    changed = true;
  }
  if (!changed) return;
  handOverAddress_ = DualString(address.c_str());
  DualString line(u"platform page blanked ");
  line += handOverAddress_;
  RecordTime(line);
  if (web_ != nullptr) web_->LoadServerChoice(handOverAddress_);
}

void HaulmarkProgram::ShowStartupWindow(bool shown) {
  window_.ShowStartupWindow(shown);
  RecordTime(DualString(shown ? u"start-up window shown" : u"start-up window hidden"));
}

void HaulmarkProgram::ShowLauncherButtons(bool shown) {
  window_.ShowLauncherButtons(shown);
  RecordTime(DualString(shown ? u"launcher buttons shown" : u"launcher buttons hidden"));
}

}  // namespace hm
