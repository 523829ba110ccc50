/*
 * Checks the platform-free launch rules and the instance list. It covers the exact command line
 * from partly filled records, whole 64-bit window handles, view sizing and centring on several
 * work areas, and the stored-size text. It also checks the embedded window offset, the chat
 * address per platform and separator, the client window search, and the calls Switch and
 * FindOrCreate make, recorded through a fake InstanceEffects.
 */
#include "client/game_launch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/game_instances.h"
#include "common/test_text.h"

namespace hm {
namespace {

TEST(ClientCommandLine, TwentyFieldsInOrderEmptyOnesKeepTheirPlaces) {
  GameInstance instance;
  instance.ID = u"player";
  instance.Key = u"k3y";
  // The two ways a value can be missing, empty text and no text, both come out as an empty field.
  instance.os = u"";  // empty
  instance.wb = DualString();  // no text
  instance.charIndex = 3;
  instance.PlatformSid = u"sid";
  ServerEntry server;
  server.serverAddress = u"10.0.0.5";
  server.serverPort = u"7000";
  server.rectId = u"12";
  server.serverName = u"Test Server";
  server.clientVersion = u"v1";
  server.cdnAddress = u"http://cdn/";
  server.resourceAddress = u"http://res/";
  server.signature = u"s";
  LaunchContext context;
  context.mainWindow = 0x1F0042;
  context.listenerPort = 15152;
  context.programVersion = 9999;
  std::vector<DualString> fields = ClientFields(instance, server, context);
  ASSERT_EQ(fields.size(), 20u);
  // Fields not set here (PT "dodud", LOGINTYPE "desk", 360DaTing "-1") are the records' start
  // values, 0x1F0042 is written as 2031682, and the empty os and wb make ";;;" between "dodud" and
  // "desk".
  EXPECT_EQ(NarrowOrNone(ClientCommandLine(DualString(u"C:\\Game Home\\vlm.exe"), fields)),
            "\"C:\\Game Home\\vlm.exe\" player;k3y;2031682;10.0.0.5;7000;12;15152;9999;Test Server;dodud;;;desk;v1;"
            "http://cdn/;http://res/;s;3;-1;sid");

  // Every field empty: nineteen separators, nothing else.
  std::vector<DualString> empty(20, DualString());
  EXPECT_EQ(NarrowOrNone(ClientCommandLine(DualString(u"x.exe"), empty)), "\"x.exe\" ;;;;;;;;;;;;;;;;;;;");
}

TEST(ClientCommandLine, AWindowHandleAboveThirtyTwoBitsIsWrittenWhole) {
  GameInstance instance;
  ServerEntry server;
  LaunchContext context;
  // This is 2^32 + 2; keeping only the low 32 bits would give "2".
  context.mainWindow = 0x100000002ull;
  EXPECT_EQ(NarrowOrNone(ClientFields(instance, server, context)[2]), "4294967298");
}

TEST(GameView, SizeRules) {
  const Rect screen1080{0, 0, 1920, 1040};  // a 40-pixel task bar at the bottom
  // Worked case: 800 x 600 is raised to 1024 x 700, then centred at (1920 - 1024) / 2 = 448 and
  // (1040 - 700) / 2 = 170; 3000 x 2000 is cut to the whole area at 0, 0.
  struct Case {
    const char* name;
    int32_t storedWidth, storedHeight;
    Rect work;
    Rect expected;
  } cases[] = {
      {"nothing stored", -1, -1, screen1080, {240, 70, 1440, 900}},
      {"one value missing", 1280, -1, screen1080, {240, 70, 1440, 900}},
      {"too small is raised", 800, 600, screen1080, {448, 170, 1024, 700}},
      {"larger than the work area is cut", 3000, 2000, screen1080, {0, 0, 1920, 1040}},
      {"stored and fitting", 1280, 800, screen1080, {320, 120, 1280, 800}},
      {"small screen without a stored size", -1, -1, {0, 0, 1024, 728}, {0, 0, 1024, 728}},
      {"task bar on the left", -1, -1, {60, 0, 1860, 1080}, {270, 90, 1440, 900}},
  };
  for (const Case& c : cases) {
    Rect r = GameViewRect(c.storedWidth, c.storedHeight, c.work);
    EXPECT_EQ(r.left, c.expected.left) << c.name;
    EXPECT_EQ(r.top, c.expected.top) << c.name;
    EXPECT_EQ(r.width, c.expected.width) << c.name;
    EXPECT_EQ(r.height, c.expected.height) << c.name;
  }
}

// "-5x800" fails on the '-' digit check, " 1280x800" on its leading blank, "12800000x1" on the
// six-digit limit.
TEST(GameView, StoredSizeText) {
  struct Case {
    const char16_t* text;
    bool ok;
    int32_t width, height;
  } cases[] = {
      {u"1280x800", true, 1280, 800},   {u"800x600", true, 800, 600}, {u"1280X800", false, -1, -1},
      {u"1280x", false, -1, -1},         {u"x800", false, -1, -1},     {u" 1280x800", false, -1, -1},
      {u"-5x800", false, -1, -1},        {u"", false, -1, -1},         {u"12800000x1", false, -1, -1},
  };
  for (const Case& c : cases) {
    // Starting at 0 shows the -1 after a failure is written by ParseScreenSize itself.
    int32_t w = 0, h = 0;
    EXPECT_EQ(ParseScreenSize(DualString(c.text), &w, &h), c.ok) << NarrowOrNone(DualString(c.text));
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
  }
  int32_t w = 0, h = 0;
  // A value without text fails before any 'x' is looked for.
  EXPECT_FALSE(ParseScreenSize(DualString(), &w, &h));
}

TEST(GameView, TheClientsFrameAndCaptionLieOutsideTheMainWindow) {
  // Left is -(4 + 1), top -(4 + 23 + 1); width and height add both frames, the caption and one.
  Rect r = EmbeddedClientRect(1440, 870, 4, 4, 23);
  EXPECT_EQ(r.left, -5);
  EXPECT_EQ(r.top, -28);
  EXPECT_EQ(r.width, 1449);
  EXPECT_EQ(r.height, 902);
}

TEST(GsChat, AddressByPlatform) {
  const DualString base(u"http://gs.example/chat?");
  EXPECT_EQ(NarrowOrNone(GsChatAddress(base, DualString(u"dodud"), DualString(u"K1"))), "http://gs.example/chat?gkey=zr&skey=K1");
  EXPECT_EQ(NarrowOrNone(GsChatAddress(base, DualString(u"wan360"), DualString(u"K2"))),
            "http://gs.example/chat?gkey=zrol&skey=SK2");
  EXPECT_EQ(NarrowOrNone(GsChatAddress(base, DualString(u"wan360"), DualString())), "http://gs.example/chat?gkey=zrol&skey=S");
  EXPECT_EQ(NarrowOrNone(GsChatAddress(base, DualString(u"qzone"), DualString(u"K3"))), "<none>");
  // The query joins the page's address with the separator it lacks.
  struct Case {
    const char16_t* base;
    const char* address;
  };
  // A base without a query gets "?", one with "?a=1" gets "&", one already ending in "&" gets
  // nothing, and an empty base gets only "?".
  for (const Case& c : {Case{u"http://gs.example/chat", "http://gs.example/chat?gkey=zr&skey=K1"},
                        Case{u"http://gs.example/chat?a=1", "http://gs.example/chat?a=1&gkey=zr&skey=K1"},
                        Case{u"http://gs.example/chat?a=1&", "http://gs.example/chat?a=1&gkey=zr&skey=K1"},
                        Case{u"", "?gkey=zr&skey=K1"}}) {
    EXPECT_EQ(NarrowOrNone(GsChatAddress(DualString(c.base), DualString(u"dodud"), DualString(u"K1"))), c.address)
        << NarrowOrNone(DualString(c.base));
  }
}

TEST(WindowSearch, OnlyAWindowOfThePrimaryThreadIsTheClients) {
  // Index 3 also matches, but index 2 comes first.
  EXPECT_EQ(FindClientWindow({11, 22, 7, 7}, 7), 2) << "the first in z-order";
  EXPECT_EQ(FindClientWindow({11, 22}, 7), -1) << "made by another thread: not found";
  EXPECT_EQ(FindClientWindow({}, 7), -1);
}

// Writes each call as a line of text so a test can compare both which effects happened and their
// order.
class RecordingEffects : public InstanceEffects {
 public:
  void SendToInstance(GameInstance& instance, const DualString& text) override {
    calls.push_back("send " + NarrowOrNone(instance.ID) + " " + NarrowOrNone(text));
  }
  void ShowInstanceWindow(GameInstance& instance, bool show) override {
    calls.push_back((show ? "show " : "hide ") + NarrowOrNone(instance.ID));
  }
  void CreateTab(GameInstance& instance) override {
    calls.push_back("tab " + std::to_string(instance.ownerKey));
  }
  std::vector<std::string> calls;
};

TEST(GameInstances, FindOrCreateAndSwitch) {
  GameInstance first;
  first.ID = u"a";
  GameInstances instances(first);
  RecordingEffects effects;
  EXPECT_EQ(instances.Current(), &first);

  // Creates the record for key 77 and, through CreateTab, its tab.
  GameInstance* second = instances.FindOrCreate(77, effects);
  second->ID = u"b";
  // Finding an existing key creates no second record and no second tab, as the single "tab 77"
  // below shows.
  EXPECT_EQ(instances.FindOrCreate(77, effects), second) << "found by its key";
  EXPECT_EQ(instances.Count(), 2u);
  // A created record starts from the record's start values, where charIndex is -1.
  EXPECT_EQ(second->charIndex, -1) << "start values";
  EXPECT_EQ(effects.calls, (std::vector<std::string>{"tab 77"}));

  effects.calls.clear();
  // The first record is still current, so nothing is sent, hidden or shown.
  instances.Switch(&first, effects);
  EXPECT_TRUE(effects.calls.empty()) << "switching to the current instance tells no one";

  instances.Switch(second, effects);
  EXPECT_EQ(instances.Current(), second);
  // The old instance is told "hide,1;" before its window is hidden, and the new window is shown
  // before "hide,0;" is sent.
  EXPECT_EQ(effects.calls,
            (std::vector<std::string>{"send a hide,1;", "hide a", "show b", "send b hide,0;"}));
}

}  // namespace
}  // namespace hm
