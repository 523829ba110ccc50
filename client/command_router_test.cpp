/*
 * Routes texts through a CommandRouter whose context and operations are one Recorder, which turns
 * every effect into a line. Comparing the joined lines therefore checks both which effects happen
 * and their order. Most tests build a fresh router and ProtocolState per text. Where one router
 * takes several texts, the flags and the "cmd_lighticon:" buffers carry from one text to the next.
 * The tests cover the command table, the protocol flags and stage back-fill, the once-per-run play
 * change, the status-message watchdog, light-icon parsing and the shell filter.
 */
#include "client/command_router.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/codepage.h"

namespace hm {
namespace {

// Converts through the wide form and its length, so expectations can be plain UTF-8 literals.
std::string U8(DualString s) { return ToUtf8(s.Wide(), static_cast<size_t>(s.length)); }

// Every effect of a command, as one line each, in order.
class Recorder : public CommandContext, public GameOperations {
 public:
  std::vector<std::string> lines;
  bool firstRun = false;
  bool mapLoading = false;
  // What ServerInfo answers for "debug"; "1" keeps the watchdog from firing.
  std::string debug = "0";

  void Add(const std::string& line) { lines.push_back(line); }

  void SendToPlugin(const DualString& t) override { Add("plugin " + U8(t)); }
  void SendToClients(const DualString& t) override { Add("clients " + U8(t)); }
  void ShowStatus(const DualString& t) override { Add("status " + U8(t)); }
  DualString ServerInfo(const char16_t* key) override {
    // Every key but "debug" answers an empty text.
    return DualString(std::u16string(key) == u"debug" ? debug.c_str() : "");
  }
  void ReportStage(int32_t stage) override { Add("stage " + std::to_string(stage)); }
  void RequestDownload(const DualString& p) override { Add("download " + U8(p)); }
  void BeginMapLoading() override { mapLoading = true; Add("begin-map"); }
  void EndMapLoading() override { mapLoading = false; Add("end-map"); }
  // Records no line, unlike Begin/EndMapLoading, so only those two appear in expectations.
  void SetMapLoading(bool on) override { mapLoading = on; }
  bool MapLoading() override { return mapLoading; }
  void MarkRoleCreated() override { Add("role-created"); }
  void EndProgram(int32_t code) override { Add("end " + std::to_string(code)); }
  DualString ProgramDirectory() override { return DualString(u"C:\\prog\\"); }
  bool FirstRun() override { return firstRun; }
  void Trace(const DualString& t) override { Add("trace " + U8(t)); }

  void OpenShopWindow(bool useUrl, int32_t w, int32_t h, const DualString& url, const DualString& command,
                      const DualString& title) override {
    // Prints useUrl as 0 or 1, then width x height and the three texts in brackets; the title is
    // trimmed because the buffers hold blanks after a reset.
    Add("shop " + std::to_string(useUrl) + " " + std::to_string(w) + "x" + std::to_string(h) + " [" +
        U8(url) + "] [" + U8(command) + "] [" + U8(DualString(title).Trim()) + "]");
  }
  void OpenInviteWindow() override { Add("invite"); }
  void OpenParameterPage() override { Add("parameter-page"); }
  // Always succeeds; the line shows whether an instance was passed ("none" for the single launch).
  bool LaunchProcess(const DualString& path, const DualString& args, GameInstance* instance) override {
    Add("launch " + U8(path) + " [" + U8(args) + "] " + (instance ? "instance" : "none"));
    return true;
  }
  void KillProcessByName(const DualString& name) override { Add("kill " + U8(name)); }
  void ShowGameView(bool a, bool b) override { Add("game-view " + std::to_string(a) + std::to_string(b)); }
  void BringClientToFront() override { Add("bring-to-front"); }
  void ReturnToServerChoice() override { Add("server-choice"); }
  void ShowStartupWindow() override { Add("startup-window"); }
  void LayoutClient() override { Add("layout"); }
  void ShowServerChoice(const DualString& a) override { Add("show-choice " + U8(a)); }
  void OpenWithShell(const DualString& t) override { Add("shell " + U8(t)); }
};

struct Case {
  const char16_t* text;
  std::vector<std::string> effects;
};

// Every line ends in a newline, so an empty list joins to "" and a failure prints the whole
// sequence.
std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// Each text gets its own Recorder and state, so nothing carries between cases.
// "cmd_sendcreaterole:" marks the role and back-fills stages 4 to 12, then 101 and 13. "show:" and
// "WebHide:" act only with empty arguments; otherwise, like an unknown or differently cased name,
// they yield a status line with a fixed prefix followed by the whole text. A non-http
// "cmd_paybox:" target yields only a trace, never a shell line.
TEST(CommandRouter, EveryCommandOfTheTable) {
  const std::vector<Case> cases = {
      {u"cmd_downloadfile:data/a.txt", {"download data/a.txt"}},
      {u"cmd_startlogin:", {"trace p开始登录", "stage 9"}},
      {u"cmd_loginsuccess:x", {"trace p登录成功", "stage 10"}},
      {u"cmd_createrolepage:", {"trace p角色创建界面", "stage 11"}},
      {u"cmd_clickcreaterole:", {"trace p点击创建角色按钮", "stage 12"}},
      {u"cmd_sendcreaterole:",
       {"trace p发送创建角色信息", "role-created", "stage 4", "stage 5", "stage 6", "stage 7", "stage 8",
        "stage 9", "stage 10", "stage 11", "stage 12", "stage 101", "stage 13"}},
      {u"cmd_createrolesuccess:", {"trace p角色创建成功", "stage 14"}},
      {u"cmd_loadsceneover:", {"trace p进入场景", "stage 11", "stage 12", "stage 13", "stage 14", "stage 15"}},
      {u"cmd_finishfirsttask:", {"trace p完成第一个任务", "stage 16"}},
      {u"cmd_level3:", {"trace 达到3级", "stage 17"}},
      {u"cmd_startconnectserver:", {"trace p链接服务器", "stage 5", "stage 6", "stage 7"}},
      {u"cmd_connectserversuccess:", {"trace p链接服务器成功", "stage 8"}},
      {u"cmd_showvipgs:", {}},
      {u"cmd_startsinglelaunch:", {"launch C:\\prog\\launch.exe [] none"}},
      {u"show:", {"startup-window"}},
      {u"show:1", {"status 未知的命令show:1"}},
      {u"WebHide:", {"clients webhide,1"}},
      {u"WebHide:x", {"status 未知的命令WebHide:x"}},
      {u"WebShow:", {"clients webhide,0"}},
      {u"cmd_resetdownload:", {"begin-map"}},
      {u"cmd_downloadover:", {"end-map"}},
      {u"cmd_appquite:", {"server-choice"}},
      {u"cmd_msg:状态", {"status 状态"}},
      {u"cmd_invatefriend:", {"invite"}},
      {u"cmd_gameplaying:1", {}},
      {u"cmd_getpfkey:", {"shop 0 720x480 [] [] []"}},
      {u"cmd_buygoodspay:http://pay/x?a=1", {"shop 1 720x520 [http://pay/x?a=1] [cmd_buygoodspay:] []"}},
      {u"cmd_paybox:http://pay/box", {"shell http://pay/box"}},
      {u"cmd_paybox:C:\\windows\\system32\\calc.exe",
       {"trace cmd_paybox: not an http address: C:\\windows\\system32\\calc.exe"}},
      {u"cmd_errorid:42", {}},
      {u"cmd_lanzuan:http://l", {"shop 1 720x590 [http://l] [cmd_lanzuan:] []"}},
      {u"cmd_lighticon:http://i|300|200|标题|x", {"shop 1 300x200 [http://i] [cmd_lighticon:] [标题]"}},
      {u"cmd_openvip:http://v", {"shop 1 720x590 [http://v] [cmd_openvip:] []"}},
      {u"cmd_brigtclient:", {"bring-to-front"}},
      {u"cmd_relogin:", {"parameter-page"}},
      {u"cmd_nosuch:1", {"status 未知的命令cmd_nosuch:1"}},
      {u"no colon", {"status 未知的命令no colon"}},
      {u"", {"status 未知的命令"}},
      {u"CMD_STARTLOGIN:", {"status 未知的命令CMD_STARTLOGIN:"}},
  };
  for (const Case& c : cases) {
    Recorder r;
    ProtocolState state;
    CommandRouter router(r, r, state);
    router.Route(DualString(c.text));
    // Names the failing command, since one loop covers the whole table.
    EXPECT_EQ(Joined(r.lines), Joined(c.effects)) << "command " << U8(DualString(c.text));
  }
}

// "cmd_gameplaying:1" sets both gamePlaying and exitViaClient; "0" and an empty argument clear
// exitViaClient again.
TEST(CommandRouter, FlagsAndBackFill) {
  Recorder r;
  ProtocolState state;
  CommandRouter router(r, r, state);
  router.Route(u"cmd_gameplaying:1");
  EXPECT_TRUE(state.gamePlaying);
  EXPECT_TRUE(state.exitViaClient);
  router.Route(u"cmd_gameplaying:0");
  EXPECT_FALSE(state.exitViaClient);
  router.Route(u"cmd_gameplaying:1");
  router.Route(u"cmd_gameplaying:");
  EXPECT_FALSE(state.exitViaClient);

  // Hidden start: back-fill from 1, skipping 3.
  Recorder hidden;
  ProtocolState hiddenState;
  hiddenState.hiddenStart = true;
  CommandRouter hiddenRouter(hidden, hidden, hiddenState);
  hiddenRouter.Route(u"cmd_sendcreaterole:");
  // Keeps only the stage numbers, since the trace and "role-created" lines sit among them.
  std::vector<std::string> stages;
  for (const auto& l : hidden.lines)
    if (l.rfind("stage ", 0) == 0) stages.push_back(l.substr(6));
  EXPECT_EQ(Joined(stages), Joined({"1", "2", "4", "5", "6", "7", "8", "9", "10", "11", "12", "101", "13"}));
  EXPECT_TRUE(hiddenState.roleCreated);

  // "show:" clears the hidden start; "cmd_appquite:" then returns to the choice.
  hidden.lines.clear();
  hiddenRouter.Route(u"cmd_appquite:");
  // With hiddenStart set, "cmd_appquite:" kills vlm.exe, tells the plug-in GameOver and ends the
  // program with 0, where the table case only returned to the server choice.
  EXPECT_EQ(Joined(hidden.lines), Joined({"kill vlm.exe", "plugin GameOver", "end 0"}));
  hiddenRouter.Route(u"show:");
  EXPECT_FALSE(hiddenState.hiddenStart);
}

// Without a created role and off a first run nothing happens; on a first run the first
// "cmd_playchange:" reports stages 11 to 15 and the second nothing. After "cmd_sendcreaterole:" a
// fresh run gets its five stages.
TEST(CommandRouter, PlayChangeOncePerRunAndOnlyAfterARoleOrOnAFirstRun) {
  Recorder r;
  ProtocolState state;
  CommandRouter router(r, r, state);
  router.Route(u"cmd_playchange:");
  EXPECT_TRUE(r.lines.empty());
  r.firstRun = true;
  router.Route(u"cmd_playchange:");
  router.Route(u"cmd_playchange:");
  EXPECT_EQ(Joined(r.lines), Joined({"stage 11", "stage 12", "stage 13", "stage 14", "stage 15"}));

  Recorder second;
  ProtocolState secondState;
  CommandRouter secondRouter(second, second, secondState);
  secondRouter.Route(u"cmd_sendcreaterole:");
  second.lines.clear();
  secondRouter.Route(u"cmd_playchange:");
  EXPECT_EQ(second.lines.size(), 5u);
}

TEST(CommandRouter, WatchdogFiresOnTheSixthStatusMessageUnlessDebugging) {
  Recorder r;
  ProtocolState state;
  CommandRouter router(r, r, state);
  router.Route(u"cmd_brigtclient:");  // map loading on
  r.lines.clear();
  // Five messages give five status lines and nothing else.
  for (int i = 0; i < 5; ++i) router.Route(u"cmd_msg:m");
  EXPECT_EQ(r.lines.size(), 5u);
  router.Route(u"cmd_msg:");
  // The sixth, even with an empty text, first shows the game view with (false, true), then its
  // status; it sets gamePlaying and resets the count to 0.
  EXPECT_EQ(Joined(r.lines), Joined({"status m", "status m", "status m", "status m", "status m",
                                     "game-view 01", "status "}));
  EXPECT_TRUE(state.gamePlaying);
  EXPECT_EQ(state.statusMessageCount, 0);

  Recorder debug;
  debug.debug = "1";
  ProtocolState debugState;
  CommandRouter debugRouter(debug, debug, debugState);
  // With debug "1" the count climbs to 8, gamePlaying stays false and only status lines appear.
  for (int i = 0; i < 8; ++i) debugRouter.Route(u"cmd_msg:m");
  EXPECT_EQ(debugState.statusMessageCount, 8);
  EXPECT_FALSE(debugState.gamePlaying);
  for (const auto& l : debug.lines) EXPECT_EQ(l, "status m");

  // In play, the count stands still.
  Recorder playing;
  ProtocolState playingState;
  CommandRouter playingRouter(playing, playing, playingState);
  // After "cmd_gameplaying:", here with "0", seven messages leave the count at 0.
  playingRouter.Route(u"cmd_gameplaying:0");
  for (int i = 0; i < 7; ++i) playingRouter.Route(u"cmd_msg:m");
  EXPECT_EQ(playingState.statusMessageCount, 0);
}

// Each case starts from empty buffers, so a case that parses no address shows "[]" and blanks read
// as 0x0. The limit is on the whole argument text: 549 separators still reach the format check and
// open the pop-up, while 550 units of any kind only trace.
TEST(CommandRouter, LightIconBuffers) {
  struct LightCase {
    std::u16string arguments;
    std::string effects;
  };
  // 250 units exceed the address buffer's 199 bytes; 300 exceed the title's 249 units.
  std::u16string longUrl(250, u'u');
  std::u16string longTitle(300, u't');
  const std::vector<LightCase> cases = {
      {u"a|1|2|t|e", "shop 1 1x2 [a] [cmd_lighticon:] [t]\n"},
      // Three separators: format error, blanks read as 0, no address yet.
      {u"a|1|2|t", "trace cmd格式错误\nshop 1 0x0 [] [cmd_lighticon:] []\n"},
      // Consecutive separators count as one: the fields shift and the title is missing.
      {u"a||2|t|", "shop 1 2x0 [a] [cmd_lighticon:] []\n"},
      // An address that does not fit stops the parse before the width.
      {longUrl + u"|1|2|t|", "shop 1 0x0 [] [cmd_lighticon:] []\n"},
      // A title that does not fit is dropped; the rest stands.
      {u"a|3|4|" + longTitle + u"|", "shop 1 3x4 [a] [cmd_lighticon:] []\n"},
      {std::u16string(549, u'|'), "trace cmd格式错误\nshop 1 0x0 [] [cmd_lighticon:] []\n"},
      {std::u16string(550, u'a'), "trace strurl.Length()>=150\n"},
      {std::u16string(10000, u'|'), "trace strurl.Length()>=150\n"},
  };
  for (const auto& c : cases) {
    Recorder r;
    ProtocolState state;
    CommandRouter router(r, r, state);
    router.Route(DualString((u"cmd_lighticon:" + c.arguments).c_str()));
    EXPECT_EQ(Joined(r.lines), c.effects) << U8(DualString(c.arguments.c_str())).substr(0, 40);
  }

  // The address keeps its previous content when no new one was parsed.
  Recorder r;
  ProtocolState state;
  CommandRouter router(r, r, state);
  // One router for both texts: the second address does not fit, so "first" stays, while width and
  // height, reset to blanks, read 0x0.
  router.Route(u"cmd_lighticon:first|1|2|t|");
  router.Route((u"cmd_lighticon:" + longUrl + u"|5|6|t|").c_str());
  EXPECT_EQ(r.lines.back(), "shop 1 0x0 [first] [cmd_lighticon:] []");
}

TEST(CommandRouter, ShellOpensOnlyWebAddresses) {
  EXPECT_TRUE(ShellOpenAllowed(DualString(u"http://x/")));
  EXPECT_TRUE(ShellOpenAllowed(DualString(u"https://x/")));
  for (const char16_t* t : {u"", u"file:///c:/x.exe", u"C:\\x.exe", u"HTTP:x", u"cmd /c x", u" http://x"}) {
    EXPECT_FALSE(ShellOpenAllowed(DualString(t))) << U8(DualString(t));
  }
}

}  // namespace
}  // namespace hm
