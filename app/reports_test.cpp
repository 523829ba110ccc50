/*
 * Checks, from one fixed player, when a stage report may be sent, every field of the stage text
 * and its trimming, and the stage address with code-page text turned into percent-encoded UTF-8.
 * It also checks the encoding's cases and the install address for both types. Player fills an
 * instance and a server entry, points a context at them and sets firstRun, so each test changes
 * only the fields it is about.
 */
#include "app/reports.h"

#include <gtest/gtest.h>

#include <string>

namespace hm {
namespace {

// Copies the wide form so that results compare as std::u16string.
std::u16string Text(DualString s) { return std::u16string(s.Wide(), s.length); }

// The context points at the instance and server members, so a copied Player's context would still
// point into the original; each test therefore builds its own Player in place.
struct Player {
  Player() {
    instance.ID = u"10001";
    instance.PT = u"dodud";
    instance.wb = u"chrome";
    instance.isIE = u"0";
    instance.os = u"win7";
    server.rectId = u"7";
    context.instance = &instance;
    context.server = &server;
    context.firstRun = true;
  }
  GameInstance instance;
  ServerEntry server;
  StageReportContext context;
};

TEST(StageReport, OnlyFirstRunsOrCreatedRolesWithAnAccountReport) {
  struct Case {
    const char* name;
    const char16_t* id;  // null: no "ID=" at all
    bool firstRun;
    bool roleCreated;
    bool sent;
  } cases[] = {
      {"first run", u"10001", true, false, true},
      {"role created", u"10001", false, true, true},
      {"neither", u"10001", false, false, false},
      {"account -1", u"-1", true, true, false},
      {"empty account", u"", true, true, false},
      {"no account", nullptr, true, true, false},
  };
  // A fresh Player for each case, so no case sees changes made by another.
  for (const Case& c : cases) {
    Player p;
    p.instance.ID = DualString(c.id);
    p.context.firstRun = c.firstRun;
    p.context.roleCreated = c.roleCreated;
    EXPECT_EQ(ShouldSendStageReport(p.context), c.sent) << c.name;
  }
  Player p;
  p.context.instance = nullptr;
  EXPECT_FALSE(ShouldSendStageReport(p.context));
}

TEST(StageReport, TextHasEveryPieceInItsPlace) {
  Player p;
  // The identity is ID, PT and rectId joined by "_", followed by type 4, PT, rect, wb, isIE, the
  // fixed "-1" and os. Then come a fresh ServerEntry's disk mark and login type, here "1" and
  // "desk", the default partner code "-1" and first-run "1".
  EXPECT_EQ(Text(StageReportText(4, p.context)),
            u"10001_dodud_7=4=dodud=7=chrome=0=-1=win7=1=desk=-1=1");

  p.context.firstRun = false;
  p.context.roleCreated = true;
  p.context.partnerTitleCode = u"360";
  p.server.diskFallback = u"0";
  p.server.loginType = u"web";
  p.instance.ID = u"  10001";  // the whole text is trimmed
  EXPECT_EQ(Text(StageReportText(101, p.context)),
            u"10001_dodud_7=101=dodud=7=chrome=0=-1=win7=0=web=360=0");

  // Without a game instance the identity is "noid" and its fields are empty.
  p.context.instance = nullptr;
  // The rect and the server's disk mark and login type still appear, because only the instance
  // pointer was cleared.
  EXPECT_EQ(Text(StageReportText(5, p.context)), u"noid=5==7===-1==0=web=360=0");
}

TEST(StageReport, AddressCarriesTheTextAsPercentEncodedUtf8) {
  Player p;
  p.context.partnerTitleCode = u"合作 方";
  // Each Chinese character becomes three UTF-8 bytes, and the space becomes "+". "=", "_" and "-"
  // are encoded too, because only letters and digits stay as they are.
  EXPECT_EQ(StageReportAddress(4, u"http://127.0.0.1:8098/", p.context),
            "http://127.0.0.1:8098/WriteUserMsg?str="
            "10001%5Fdodud%5F7%3D4%3Ddodud%3D7%3Dchrome%3D0%3D%2D1%3Dwin7%3D1%3Ddesk%3D"
            "%E5%90%88%E4%BD%9C+%E6%96%B9%3D1");
}

// The expected UTF-8 holds only where the ANSI code page is 936, as the input field's comment
// says.
TEST(UrlEncode, CasesOfTheEncoding) {
  struct Case {
    const char* name;
    std::string ansi;  // code page 936 bytes
    std::string encoded;
  } cases[] = {
      {"letters and digits stay", "Ab09", "Ab09"},
      {"every white space is a plus", "a b\tc\nd\re\vf\fg", "a+b+c+d+e+f+g"},
      {"separators", "=_-.~%+&", "%3D%5F%2D%2E%7E%25%2B%26"},
      {"Chinese: three UTF-8 bytes", "\xBA\xCF", "%E5%90%88"},
      {"Greek: two UTF-8 bytes, no overlong form", "\xA6\xB8", "%CE%A9"},
      {"mixed", "id=\xBA\xCF 1", "id%3D%E5%90%88+1"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UrlEncodeUtf8(c.ansi), c.encoded) << c.name;
  }
  EXPECT_EQ(AnsiToUtf8("a\xBA\xCF"), "a\xE5\x90\x88");
}

// Type "0" leaves pid empty even though an account id is given. In the last expectation, the ad
// code is encoded with "%20" for its space, unlike the stage text's "+".
TEST(InstallReport, AddressOfEachType) {
  DualString endpoint(u"http://127.0.0.1:8080/b/ad/s/weiduan/");
  EXPECT_EQ(InstallReportAddress(endpoint, u"ad77", u"0", u"10001", u"02FC00000001000306A9-0-0"),
            "http://127.0.0.1:8080/b/ad/s/weiduan/?name=ad77&pid=&mcode=02FC00000001000306A9-0-0"
            "&type=0");
  EXPECT_EQ(InstallReportAddress(endpoint, u"ad77", u"1", u"10001", u"M"),
            "http://127.0.0.1:8080/b/ad/s/weiduan/?name=ad77&pid=10001&mcode=M&type=1");
  // A code that would add a parameter or break the request line is encoded.
  EXPECT_EQ(InstallReportAddress(endpoint, u"a&pid=9 x", u"1", u"1", u"M"),
            "http://127.0.0.1:8080/b/ad/s/weiduan/?name=a%26pid%3D9%20x&pid=1&mcode=M&type=1");
}

}  // namespace
}  // namespace hm
