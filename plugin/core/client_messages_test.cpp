/*
 * Tests the client message handling with a RecordingActions double that logs each action as one
 * text line. Each case compares the joined log and the ClientLink left afterwards. Table tests
 * cover ExtractValue and each row of OnClientMessage. Further tests cover a handshake over several
 * messages, a refused window, handle texts across the full pointer width, and the cutting of
 * percentages.
 */
#include "plugin/core/client_messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hm {
namespace {

// Records every action as one line.
class RecordingActions : public ClientMessageActions {
 public:
  std::vector<std::string> log;
  // Returned by every FindClientWindow call; 0 plays a window that was not found.
  intptr_t foundWindow = 0;
  // What HasPluginWindow answers; false makes the handler show its box before starting a timer.
  bool pluginWindow = true;

  void PageMessage(const DualString& text) override {
    DualString t = text;
    log.push_back(std::string("PMessage(") + t.Narrow() + ")");
  }
  void PagePercent(float value) override {
    char b[32];
    // %g prints up to six significant digits, so 3.14f prints as "3.14" and 42.0f as "42".
    snprintf(b, sizeof b, "%g", static_cast<double>(value));
    log.push_back(std::string("SetCurPercent(") + b + ")");
  }
  void CloseClient(intptr_t w) override { log.push_back("WM_CLOSE(" + std::to_string(w) + ")"); }
  intptr_t FindClientWindow(const DualString& c) override {
    DualString t = c;
    log.push_back(std::string("Find(") + t.Narrow() + ")");
    return foundWindow;
  }
  intptr_t CheckClientWindow(intptr_t window) override {
    log.push_back("Check(" + std::to_string(window) + ")");
    // With the default -1, every other handle is passed back unchanged.
    return window == refusedWindow ? 0 : window;
  }
  intptr_t refusedWindow = -1;
  bool HasPluginWindow() override { return pluginWindow; }
  void ShowBox(const char16_t* text) override { log.push_back("Box(" + std::string(DualString(text).Narrow()) + ")"); }
  void StartTimer(int id) override { log.push_back("Timer(" + std::to_string(id) + ")"); }
};

std::string Joined(const std::vector<std::string>& v) {
  std::string s;
  // Separates entries by one space, with none before the first, so an empty log gives "".
  for (const std::string& x : v) s += (s.empty() ? "" : " ") + x;
  return s;
}

// Each row reads one key from one text. The "DownloadPercent=42" row shows a key found inside a
// longer one.
TEST(ClientMessages, ExtractValueTable) {
  struct Case {
    const char* text;
    const char16_t* key;
    const char* value;
  } cases[] = {
      {"ClassName=Velmora", u"ClassName=", "Velmora"},
      {"ClassName=Velmora,Other=1", u"ClassName=", "Velmora"},
      {"ClassName=", u"ClassName=", ""},
      {"x=1,GHwnd=123", u"GHwnd=", "123"},
      {"DownloadPercent=42", u"Percent=", "42"},
      {"Nothing", u"GHwnd=", ""},
      {"a,b,GHwnd=5,c", u"GHwnd=", "5"},
  };
  for (const Case& c : cases) {
    DualString v = ExtractValue(c.text, c.key);
    EXPECT_EQ(std::string(v.Narrow()), c.value) << c.text;
  }
}

// Each row sets up the link and the actions, runs one message, and checks the whole action log and
// the link afterwards. A nullptr class stands for a class with no text.
TEST(ClientMessages, EveryRowTable) {
  struct Case {
    const char* message;
    intptr_t clientBefore;
    const char* classBefore;  // nullptr: no text
    intptr_t found;
    bool pluginWindow;
    const char* actions;
    intptr_t clientAfter;
    const char* classAfter;
  } cases[] = {
      {"GameOver", 0, nullptr, 0, true, "PMessage(GameOver)", 0, nullptr},
      {"shutdown", 0, nullptr, 0, true, "", 0, nullptr},
      {"shutdown", 77, nullptr, 0, true, "WM_CLOSE(77)", 77, nullptr},
      {"DownloadStart", 0, nullptr, 0, true, "PMessage(DownloadStart)", 0, nullptr},
      {"StartClient", 0, nullptr, 0, true, "PMessage(StartClient)", 0, nullptr},
      {"DownloadFinished", 0, nullptr, 0, true, "PMessage(DownloadFinish)", 0, nullptr},
      {"pERROR=disk full", 0, nullptr, 0, true, "PMessage(pERROR=disk full)", 0, nullptr},
      {"pERROR=", 0, nullptr, 0, true, "", 0, nullptr},
      {"Percent=50", 0, nullptr, 0, true, "PMessage(Percent=50)", 0, nullptr},
      {"DownloadPercent=3.14159", 0, nullptr, 0, true,
       "PMessage(DownloadPercent=3.14159) SetCurPercent(3.14)", 0, nullptr},
      {"DownloadPercent=42", 0, nullptr, 0, true, "PMessage(DownloadPercent=42) SetCurPercent(42)", 0,
       nullptr},
      {"DownloadPercent=37.5", 0, nullptr, 0, true,
       "PMessage(DownloadPercent=37.5) SetCurPercent(37.5)", 0, nullptr},
      {"ClassName=", 0, nullptr, 5, true, "", 0, nullptr},
      {"ClassName=Velmora,X=1", 0, nullptr, 0, true, "Find(Velmora)", 0, "Velmora"},
      {"ClassName=Velmora", 0, "", 9, true, "Find(Velmora) Timer(1000)", 9, "Velmora"},
      {"ClassName=Velmora", 0, nullptr, 9, false, "Find(Velmora) Box(NULL4) Timer(1000)", 9, "Velmora"},
      {"ClassName=Velmora", 4, nullptr, 9, true, "Timer(1000)", 4, "Velmora"},
      {"ClassName=Other", 4, "1", 9, true, "", 4, "1"},
      {"GHwnd=0", 8, "Velmora", 0, true, "Check(0)", 0, "Velmora"},
      {"GHwnd=1234", 0, nullptr, 0, true, "Check(1234) Timer(1001)", 1234, "1"},
      {"GHwnd=1234", 0, nullptr, 0, false, "Check(1234) Box(NULL3) Timer(1001)", 1234, "1"},
      {"GameOverX", 0, nullptr, 0, true, "", 0, nullptr},
  };
  // A fresh link and fresh actions for each row keep the cases independent of each other.
  for (const Case& c : cases) {
    ClientLink link;
    link.clientWindow = c.clientBefore;
    // The class is assigned only when given, so the default class with no text is kept. The row
    // with "" shows that an empty text is also replaced by a class name.
    if (c.classBefore != nullptr) link.clientClass = c.classBefore;
    RecordingActions actions;
    actions.foundWindow = c.found;
    actions.pluginWindow = c.pluginWindow;
    OnClientMessage(c.message, &link, &actions);
    EXPECT_EQ(Joined(actions.log), c.actions) << c.message;
    EXPECT_EQ(link.clientWindow, c.clientAfter) << c.message;
    // HasText being false covers a class that was never set.
    if (c.classAfter == nullptr) {
      EXPECT_FALSE(link.clientClass.HasText()) << c.message;
    } else {
      EXPECT_EQ(std::string(link.clientClass.Narrow()), c.classAfter) << c.message;
    }
  }
}

// After "GHwnd=4242" the class is "1", so "ClassName=Velmora" skips its whole branch: no Find call
// and no Timer(1000). The second "GHwnd=" still replaces the window.
TEST(ClientMessages, HandshakeStoresHandleThenIgnoresClass) {
  ClientLink link;
  RecordingActions actions;
  actions.foundWindow = 99;
  OnClientMessage("GHwnd=4242", &link, &actions);
  OnClientMessage("ClassName=Velmora", &link, &actions);
  OnClientMessage("GHwnd=4243", &link, &actions);
  EXPECT_EQ(Joined(actions.log), "Check(4242) Timer(1001) Check(4243) Timer(1001)");
  EXPECT_EQ(link.clientWindow, 4243);
}

// CheckClientWindow refuses 777, so the link keeps window 0 and no class, and no embed timer
// starts.
TEST(ClientMessages, AWindowThePluginDidNotStartIsNeverTaken) {
  ClientLink link;
  RecordingActions actions;
  actions.refusedWindow = 777;
  OnClientMessage("GHwnd=777", &link, &actions);
  EXPECT_EQ(Joined(actions.log), "Check(777)");
  EXPECT_EQ(link.clientWindow, 0);
  EXPECT_FALSE(link.clientClass.HasText());  // a later "ClassName=" is still looked at
}

// Every handle, including both intptr_t limits, reads back from its own text. The case table shows
// how stray characters, dots, a lone "-" and overflow are read.
TEST(ClientMessages, WindowHandleTextRoundTripsThePointerWidth) {
  const intptr_t handles[] = {0, 1, 0x10066, -2, INTPTR_MAX, INTPTR_MIN,
                              INTPTR_MAX - 1};
  for (intptr_t h : handles) {
    DualString text = WindowHandleText(h);
    EXPECT_EQ(WindowHandleFromText(text), h) << text.Narrow();
  }
  struct Case {
    const char* text;
    intptr_t handle;
  } cases[] = {
      {"4242", 4242}, {"-17", -17}, {"12a3", 123}, {"66.9", 66}, {"", 0}, {"-", 0},
      {"abc", 0},     {"1-2", 12},  {"99999999999999999999999", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(WindowHandleFromText(c.text), c.handle) << c.text;
  // 4294967298 does not fit in 32 bits, so this part runs only where intptr_t is 64 bits wide. It
  // shows the handler keeps the full width.
  if (sizeof(intptr_t) == 8) {
    ClientLink link;
    RecordingActions actions;
    OnClientMessage("GHwnd=4294967298", &link, &actions);
    EXPECT_EQ(static_cast<int64_t>(link.clientWindow), INT64_C(4294967298));
  }
}

// Values are cut, not rounded: "99.999" gives 99.99.
TEST(ClientMessages, PercentCutsToTwoDecimals) {
  EXPECT_FLOAT_EQ(PercentFromText("3.14159"), 3.14f);
  EXPECT_FLOAT_EQ(PercentFromText("99.999"), 99.99f);
  EXPECT_FLOAT_EQ(PercentFromText("7"), 7.0f);
  EXPECT_FLOAT_EQ(PercentFromText("abc"), 0.0f);
  EXPECT_FLOAT_EQ(PercentFromText(DualString()), 0.0f);
}

}  // namespace
}  // namespace hm
