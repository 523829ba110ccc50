/*
 * Routes each "name:arguments" command text from the game client to an action. Actions report
 * progress stages and trace lines through context_, drive windows and processes through
 * operations_, or change the flags in state_. Some commands depend on those flags, such as hidden
 * start, game playing and role created, so their outcome depends on earlier commands. Light-icon
 * arguments are parsed into fixed-size buffers before a shop window opens.
 */
#include "client/command_router.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace hm {
namespace {

// The text after the first ":", cut out through the narrow form.
DualString ArgumentsOf(const DualString& text) {
  DualString copy(text);
  int32_t colon = copy.Find(u":");
  // Without a usable ":" there are no arguments.
  if (colon < 1) return DualString(u"");
  const char* narrow = copy.MidNarrow(colon, copy.length);
  return DualString(narrow != nullptr ? narrow : "");
}

DualString Joined(const char16_t* head, const DualString& tail) {
  DualString out(head);
  out += tail;
  return out;
}

}  // namespace

DualString CommandRouter::CommandName(const DualString& text) {
  DualString copy(text);
  int32_t colon = copy.Find(u":");
  // Without a usable ":" the name is empty, which matches no command below.
  if (colon < 1) return DualString(u"");
  const char* narrow = copy.LeftNarrow(colon);
  return DualString(narrow != nullptr ? narrow : "");
}

void CommandRouter::Stages(std::initializer_list<int32_t> stages) {
  for (int32_t stage : stages) context_.ReportStage(stage);
}

void CommandRouter::Route(const DualString& text) {
  DualString whole(text);
  // A text with no value is treated as empty so the comparisons and the unknown-command message
  // work on text.
  if (!whole.HasText()) whole = u"";
  DualString name = CommandName(whole);
  DualString arguments = ArgumentsOf(whole);
  // Names are compared with their trailing ":", as CommandName returns them.
  auto is = [&](const char16_t* command) { return name == command; };
  auto record = [&](const char16_t* line) { context_.Trace(DualString(line)); };

  if (is(u"cmd_downloadfile:")) {
    context_.RequestDownload(arguments);
  } else if (is(u"cmd_startlogin:")) {
    record(u"p开始登录");
    Stages({9});
  } else if (is(u"cmd_loginsuccess:")) {
    record(u"p登录成功");
    Stages({10});
  } else if (is(u"cmd_createrolepage:")) {
    record(u"p角色创建界面");
    Stages({11});
  } else if (is(u"cmd_clickcreaterole:")) {
    record(u"p点击创建角色按钮");
    Stages({12});
  } else if (is(u"cmd_sendcreaterole:")) {
    SendCreateRole();
  } else if (is(u"cmd_createrolesuccess:")) {
    record(u"p角色创建成功");
    Stages({14});
  } else if (is(u"cmd_loadsceneover:")) {
    record(u"p进入场景");
    // Entering the scene reports stages 11 to 15 together, covering steps that may not have been
    // reported one by one.
    Stages({11, 12, 13, 14, 15});
  } else if (is(u"cmd_finishfirsttask:")) {
    record(u"p完成第一个任务");
    Stages({16});
  } else if (is(u"cmd_level3:")) {
    record(u"达到3级");
    Stages({17});
  } else if (is(u"cmd_startconnectserver:")) {
    record(u"p链接服务器");
    Stages({5, 6, 7});
  } else if (is(u"cmd_connectserversuccess:")) {
    record(u"p链接服务器成功");
    Stages({8});
  } else if (is(u"cmd_showvipgs:")) {
    // Accepted; nothing to do.
  } else if (is(u"cmd_startsinglelaunch:")) {
    DualString path = context_.ProgramDirectory();
    path += u"launch.exe";
    operations_.LaunchProcess(path, DualString(u""), nullptr);
  } else if (whole == u"show:") {
    state_.hiddenStart = false;
    operations_.ShowStartupWindow();
  } else if (whole == u"WebHide:") {
    context_.SendToClients(DualString(u"webhide,1"));
  } else if (whole == u"WebShow:") {
    context_.SendToClients(DualString(u"webhide,0"));
  } else if (is(u"cmd_resetdownload:")) {
    context_.BeginMapLoading();
  } else if (is(u"cmd_downloadover:")) {
    context_.EndMapLoading();
  } else if (is(u"cmd_appquite:")) {
    // From a hidden start, quitting stops vlm.exe, informs the plugin and ends the program with
    // code 0. Otherwise the user returns to the server choice.
    if (state_.hiddenStart) {
      operations_.KillProcessByName(DualString(u"vlm.exe"));
      context_.SendToPlugin(DualString(u"GameOver"));
      context_.EndProgram(0);
    } else {
      operations_.ReturnToServerChoice();
    }
  } else if (is(u"cmd_msg:")) {
    StatusMessage(arguments);
  } else if (is(u"cmd_invatefriend:")) {
    operations_.OpenInviteWindow();
  } else if (is(u"cmd_gameplaying:")) {
    state_.gamePlaying = true;
    // Only the argument number 1 sets the exit-via-client flag; any other text clears it.
    state_.exitViaClient = DualString(arguments).ToInt() == 1;
  } else if (is(u"cmd_getpfkey:")) {
    operations_.OpenShopWindow(false, 720, 480, DualString(u""), DualString(u""), DualString(u""));
  } else if (is(u"cmd_buygoodspay:")) {
    operations_.OpenShopWindow(true, 720, 520, arguments, DualString(u"cmd_buygoodspay:"), DualString(u""));
  } else if (is(u"cmd_paybox:")) {
    if (ShellOpenAllowed(arguments)) {
      operations_.OpenWithShell(arguments);
    } else {
      context_.Trace(Joined(u"cmd_paybox: not an http address: ", arguments));
    }
  } else if (is(u"cmd_errorid:")) {
    // Accepted; nothing to do.
  } else if (is(u"cmd_lanzuan:")) {
    operations_.OpenShopWindow(true, 720, 590, arguments, DualString(u"cmd_lanzuan:"), DualString(u""));
  } else if (is(u"cmd_lighticon:")) {
    LightIcon(arguments);
  } else if (is(u"cmd_openvip:")) {
    operations_.OpenShopWindow(true, 720, 590, arguments, DualString(u"cmd_openvip:"), DualString(u""));
  } else if (is(u"cmd_playchange:")) {
    // Before a first run has ended, the change is ignored until a role is created. The stages are
    // reported at most once.
    if (!context_.FirstRun() && !state_.roleCreated) return;
    if (!state_.playChangeReported) {
      Stages({11, 12, 13, 14, 15});
      state_.playChangeReported = true;
    }
  } else if (is(u"cmd_brigtclient:")) {
    context_.SetMapLoading(true);
    operations_.BringClientToFront();
  } else if (is(u"cmd_relogin:")) {
    operations_.OpenParameterPage();
  } else {
    context_.ShowStatus(Joined(u"未知的命令", whole));
  }
}

// Reports stages from 1 (hidden start) or 4 up to 12, skipping 3, then 101 and 13. A hidden start
// therefore gives 1, 2, 4 to 12, 101, 13.
void CommandRouter::SendCreateRole() {
  context_.Trace(DualString(u"p发送创建角色信息"));
  state_.roleCreated = true;
  context_.MarkRoleCreated();
  for (int32_t stage = state_.hiddenStart ? 1 : 4; stage <= 12; ++stage) {
    if (stage != 3) context_.ReportStage(stage);
  }
  Stages({101, 13});
}

// Before play starts, each message is counted. Past 5, the game view is shown unless the server's
// "debug" value is "1", and the count restarts. In debug mode the count keeps growing. Every
// message is shown as status either way.
void CommandRouter::StatusMessage(const DualString& arguments) {
  if (!state_.gamePlaying) {
    ++state_.statusMessageCount;
    if (state_.statusMessageCount > 5 && context_.ServerInfo(u"debug") != u"1") {
      operations_.ShowGameView(false, context_.MapLoading());
      state_.statusMessageCount = 0;
      state_.gamePlaying = true;
    }
  }
  context_.ShowStatus(arguments);
}

// Too-long arguments open nothing. A bad format is traced but still opens a window with the
// space-filled buffers, so width and height read as 0.
void CommandRouter::LightIcon(const DualString& arguments) {
  LightIconOutcome outcome = ParseLightIcon(arguments, &lightIcon_);
  if (outcome == LightIconOutcome::kTooLong) {
    context_.Trace(DualString(u"strurl.Length()>=150"));
    return;
  }
  if (outcome == LightIconOutcome::kBadFormat) context_.Trace(DualString(u"cmd格式错误"));
  DualString url(lightIcon_.url.c_str());
  DualString title(lightIcon_.title.c_str());
  operations_.OpenShopWindow(true, BufferNumber(lightIcon_.width), BufferNumber(lightIcon_.height), url,
                             DualString(u"cmd_lighticon:"), title);
}

// Buffers are first filled with spaces. Exactly four "|" are required, and empty fields are
// dropped. Fields fill url, width, height and title in turn, stopping at the first one missing or
// too long for its buffer, and the result is still kParsed. For example, "u|300|200|t|" fills all
// four.
LightIconOutcome ParseLightIcon(const DualString& arguments, LightIconBuffers* buffers) {
  DualString copy(arguments);
  if (copy.length >= 550) return LightIconOutcome::kTooLong;
  std::string narrow = copy.HasText() ? copy.Narrow() : "";
  buffers->width.assign(LightIconBuffers::kNumberSize - 1, ' ');
  buffers->height.assign(LightIconBuffers::kNumberSize - 1, ' ');
  buffers->title.assign(LightIconBuffers::kTitleSize - 1, u' ');
  size_t bars = 0;
  for (char c : narrow) bars += c == '|';
  if (bars != 4) return LightIconOutcome::kBadFormat;

  // strtok: empty fields between separators do not count.
  std::vector<std::string> tokens;
  size_t start = 0;
  // The "<=" lets the text after the last "|" become a token, which is empty and dropped when the
  // text ends in "|".
  while (start <= narrow.size()) {
    size_t end = narrow.find('|', start);
    if (end == std::string::npos) end = narrow.size();
    if (end > start) tokens.push_back(narrow.substr(start, end - start));
    start = end + 1;
  }
  auto fits = [&](size_t index, size_t size) { return index < tokens.size() && tokens[index].size() < size; };
  if (!fits(0, LightIconBuffers::kUrlSize)) return LightIconOutcome::kParsed;
  buffers->url = tokens[0];
  if (!fits(1, LightIconBuffers::kNumberSize)) return LightIconOutcome::kParsed;
  buffers->width = tokens[1];
  if (!fits(2, LightIconBuffers::kNumberSize)) return LightIconOutcome::kParsed;
  buffers->height = tokens[2];
  if (!fits(3, LightIconBuffers::kTitleSize)) return LightIconOutcome::kParsed;
  DualString title(tokens[3].c_str());
  // The title is widened and cut to kTitleSize - 1 units so it fits its buffer.
  std::u16string wide(title.Wide(), static_cast<size_t>(title.length));
  if (wide.size() >= LightIconBuffers::kTitleSize) wide.resize(LightIconBuffers::kTitleSize - 1);
  buffers->title = wide;
  return LightIconOutcome::kParsed;
}

// atoi skips leading spaces and reads no digits from a space-filled buffer, giving 0.
int32_t BufferNumber(const std::string& buffer) { return std::atoi(buffer.c_str()); }

bool ShellOpenAllowed(const DualString& target) {
  DualString copy(target);
  if (!copy.HasText()) return false;
  const char* narrow = copy.Narrow();
  return std::strncmp(narrow, "http://", 7) == 0 || std::strncmp(narrow, "https://", 8) == 0;
}

}  // namespace hm
