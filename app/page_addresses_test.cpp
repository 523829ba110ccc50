#include "app/page_addresses.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/codepage.h"

namespace hm {
namespace {

// Takes its argument by value, so the conversion never touches the value under test.
std::string U8(DualString s) { return s.HasText() ? ToUtf8(s.Wide(), static_cast<size_t>(s.length)) : "<none>"; }

// Each row gives a key, an address and the expected value; "-1" marks an absent key, while
// "key=&pwd=p" shows a present key with an empty value.
TEST(PageAddresses, GetUrlParam) {
  struct Case {
    const char16_t* key;
    const char16_t* address;
    const char* value;
  } cases[] = {
      {u"ip=", u"http://h/client.html?servername=S&ip=1.2.3.4&x=1", "1.2.3.4"},
      {u"ip=", u"http://h/client.html?ip=9", "9"},
      {u"pwd=", u"http://h/client.html?ip=9&key=k", "-1"},
      {u"key=", u"http://h/?key=&pwd=p", ""},
      // A plain substring search: "ip=" inside "zip=" is found first.
      {u"ip=", u"http://h/?zip=1&ip=2", "1"},
      {u"ip=", u"", "-1"},
  };
  // The address is streamed after a failure so the failing row can be found.
  for (const Case& c : cases) {
    EXPECT_EQ(U8(GetUrlParam(c.key, DualString(c.address))), c.value) << U8(DualString(c.address));
  }
}

// Checks that positions map to ApplyServerText's fifteen targets, that a short text changes only
// its leading fields, and that fields past the fifteenth are dropped.
TEST(PageAddresses, ServerTextFieldsByPosition) {
  GameInstance instance;
  ServerEntry server;
  // Fifteen distinct values, so a swap of any two targets shows up in the vector comparison.
  ApplyServerText(DualString(u"S1|1.2.3.4|7|qzone|id|pw|w|ie|1|c|r|d|9|8|sg"), instance, server);
  std::vector<std::string> got = {U8(server.serverName), U8(server.serverAddress), U8(server.rectId),
                                  U8(instance.PT),       U8(instance.ID),          U8(instance.Key),
                                  U8(instance.os),       U8(instance.wb),          U8(instance.isIE),
                                  U8(server.copyAddress), U8(server.resourceAddress), U8(server.cdnAddress),
                                  U8(server.clientVersion), U8(server.serverPort), U8(server.signature)};
  std::vector<std::string> want = {"S1", "1.2.3.4", "7", "qzone", "id", "pw", "w", "ie", "1",
                                   "c",  "r",       "d", "9",     "8",  "sg"};
  EXPECT_EQ(got, want);

  // Fewer fields leave the rest; more are ignored.
  ApplyServerText(DualString(u"S2|5.6.7.8"), instance, server);
  EXPECT_EQ(U8(server.serverName), "S2");
  EXPECT_EQ(U8(server.rectId), "7");
  // Seventeen fields: the fifteenth, "o", lands in signature, and "p" and "q" are ignored.
  ApplyServerText(DualString(u"a|b|c|d|e|f|g|h|i|j|k|l|m|n|o|p|q"), instance, server);
  EXPECT_EQ(U8(server.signature), "o");
  ApplyServerText(DualString(std::u16string(5000, u'|').c_str()), instance, server);
  EXPECT_EQ(U8(server.signature), "");
}

// Each row copies the base inputs and changes them with its own adjust function, so every row
// starts from the same values.
TEST(PageAddresses, LoginPageAddress) {
  LoginPageInputs base;
  // The base address ends in "?", so the added parameters start with "&", as in "?&channel=".
  base.loginUrl = u"http://p/zonelist.html?";
  base.partnerLoginUrl = u"http://w/login";
  base.loginType = u"desk";
  base.positionCode = u"P9";
  base.machineCode = u"MC";
  base.platformCode = u"dodud";
  struct Case {
    const char* name;
    void (*adjust)(LoginPageInputs&);
    const char* address;
  } cases[] = {
      {"no channel, no qudao", [](LoginPageInputs&) {}, "http://p/zonelist.html?"},
      {"qudao after an existing ?",
       [](LoginPageInputs& i) {
         i.channel = u"abc";
         i.firstRun = true;
       },
       "http://p/zonelist.html?&channel=abc&mcode=MC&first_time=1"},
      {"qudao without a query",
       [](LoginPageInputs& i) {
         // Without "?" in the address, the first added parameter starts with "?".
         i.loginUrl = u"http://p/z";
         i.channel = u"abc";
       },
       "http://p/z?channel=abc&mcode=MC&first_time=0"},
      {"channel directory, desk login", [](LoginPageInputs& i) { i.channelFlag = true; },
       "http://p/zonelist.html?&pos=P9"},
      {"channel directory, no query",
       [](LoginPageInputs& i) {
         i.channelFlag = true;
         i.loginUrl = u"http://p/z";
       },
       "http://p/z?pos=P9"},
      {"channel directory, web login",
       [](LoginPageInputs& i) {
         // With the channel flag and a "web" login nothing is added, and the channel "abc" is
         // ignored.
         i.channelFlag = true;
         i.loginType = u"web";
         i.channel = u"abc";
       },
       "http://p/zonelist.html?"},
      {"partner platform", [](LoginPageInputs& i) { i.platformType = 1; i.channel = u"abc"; }, "http://w/login"},
      {"wan360 code", [](LoginPageInputs& i) { i.platformCode = u"wan360"; }, "http://w/login"},
  };
  for (const Case& c : cases) {
    LoginPageInputs in = base;
    c.adjust(in);
    EXPECT_EQ(U8(LoginPageAddress(in)), c.address) << c.name;
  }
}

TEST(PageAddresses, HandOver) {
  // The keys are in another order than the server text's: the text is still built in its fixed
  // order, so port 8 follows version 9 in it.
  const char16_t* example =
      u"http://h/x/client.html?servername=S1&ip=1.2.3.4&rectid=7&pf=&key=&pwd=&os=w&wb=ie&isIE=1"
      u"&copyurl=c&port=8&resourceurl=r&cdnurl=d&version=9&sign=";
  // later is not a first run, so it gets view.html plus picver 42; first is a first run with no
  // client started, so v.html; firstStarted is a first run after a client started, so view.html
  // with an empty picver.
  HandOverInputs later;
  later.loginPageAddress = u"http://h/login.html?channel=c";
  later.pictureVersion = u"42";
  HandOverInputs first;
  first.loginPageAddress = later.loginPageAddress;
  first.firstRun = true;
  HandOverInputs firstStarted = first;
  firstStarted.clientStarted = 1;

  // In the first-run row only pf and pwd are present, so every other field reads "-1" and the
  // password lands in the sixth field.
  struct Case {
    const char* name;
    std::u16string address;
    HandOverInputs in;
    HandOver::Action action;
    const char* serverText;
    const char* view;
  } cases[] = {
      // An empty "pf=" stands for the default platform code.
      {"example", example, later, HandOver::kClientPage, "S1|1.2.3.4|7|dodud|||w|ie|1|c|r|d|9|8|",
       "http://h/x/view.html?servername=S1&ip=1.2.3.4&rectid=7&pf=&key=&pwd=&os=w&wb=ie&isIE=1"
       "&copyurl=c&port=8&resourceurl=r&cdnurl=d&version=9&sign=&picver=42"},
      {"first run", u"http://h/client.html?pf=qq&pwd=k", first, HandOver::kClientPage,
       "-1|-1|-1|qq|-1|k|-1|-1|-1|-1|-1|-1|-1|-1|-1", "http://h/v.html?pf=qq&pwd=k"},
      {"first run, client started", u"http://h/client.html?pf=-1", firstStarted, HandOver::kClientPage,
       "-1|-1|-1|dodud|-1|-1|-1|-1|-1|-1|-1|-1|-1|-1|-1", "http://h/view.html?pf=-1&picver="},
      {"percent-encoded name", u"http://h/client.html?servername=%E6%BC%94&key=a%2Bb", later,
       HandOver::kClientPage, "演|-1|-1|dodud|a+b|-1|-1|-1|-1|-1|-1|-1|-1|-1|-1",
       "http://h/view.html?servername=%E6%BC%94&key=a%2Bb&picver=42"},
      {"other page", u"http://h/zonelist.html?a=1", later, HandOver::kNavigate, "<none>", "<none>"},
      {"no http", u"about:blank", later, HandOver::kNavigate, "<none>", "<none>"},
      {"serverinfo", u"serverinfo:S|1.1.1.1|3|pf|i|k|o|w|1|c|http://r/|http://d/|v|p|s", later,
       HandOver::kServerInfo, "S|1.1.1.1|3|pf|i|k|o|w|1|c|http://r/|http://d/|v|p|s", "<none>"},
      // The address test comes first: a server text without "http" is not ours.
      {"serverinfo without http", u"serverinfo:S|1", later, HandOver::kNavigate, "<none>", "<none>"},
      {"client.html without query", u"http://h/client.html", later, HandOver::kNavigate, "<none>", "<none>"},
  };
  for (const Case& c : cases) {
    HandOver h = DecideHandOver(DualString(c.address.c_str()), c.in);
    EXPECT_EQ(h.action, c.action) << c.name;
    EXPECT_EQ(U8(h.serverText), c.serverText) << c.name;
    EXPECT_EQ(U8(h.viewAddress), c.view) << c.name;
  }
  // platformSid is returned on its own and is not part of the server text, where ip=1 fills the
  // second field.
  HandOver sid = DecideHandOver(DualString(u"http://h/client.html?platformSid=77&ip=1"), later);
  EXPECT_EQ(U8(sid.platformSid), "77");
  EXPECT_EQ(U8(sid.serverText), "-1|1|-1|dodud|-1|-1|-1|-1|-1|-1|-1|-1|-1|-1|-1");

  // Applied, the example's missing password reads "-1", its empty key stays empty.
  GameInstance instance;
  ServerEntry server;
  // A present but empty "key=" is the fifth field and lands in instance.ID as ""; the missing
  // "pwd=" gives "-1" in instance.Key.
  ApplyServerText(DecideHandOver(DualString(u"http://h/client.html?key=&ip=2"), later).serverText, instance,
                  server);
  EXPECT_EQ(U8(instance.Key), "-1");
  EXPECT_EQ(U8(instance.ID), "");
}

// Only the login page's own site hands a server over: scheme, host and
// port as the browser reads them from the address, whatever their spelling.
TEST(PageAddresses, HandOverOnlyFromTheLoginPagesOrigin) {
  // Each row gives the login page and a navigation: a taken row must be kClientPage with a server
  // text and a view address, and any other row kForeignHandOver with neither.
  struct Case {
    const char* name;
    const char16_t* login;
    const char16_t* address;
    bool taken;
  } cases[] = {
      {"same host and page path", u"http://login.game.cn/l.html", u"http://login.game.cn/x/client.html?ip=1", true},
      {"letter case and default port", u"http://Login.Game.CN:80/l.html", u"http://LOGIN.game.cn/client.html?ip=1",
       true},
      {"https default port", u"https://login.game.cn/", u"https://login.game.cn:443/client.html?ip=1", true},
      {"loopback with port", u"http://127.0.0.1:8098/l", u"http://127.0.0.1:8098/client.html?ip=1", true},
      {"IPv6", u"http://[::1]:81/l", u"http://[::1]:81/client.html?ip=1", true},
      {"another host", u"http://login.game.cn/l.html", u"http://evil.cn/client.html?ip=1", false},
      {"a subdomain", u"http://game.cn/l.html", u"http://evil.game.cn/client.html?ip=1", false},
      {"a longer host", u"http://game.cn/l.html", u"http://game.cn.evil.cn/client.html?ip=1", false},
      {"another port", u"http://login.game.cn/l.html", u"http://login.game.cn:8080/client.html?ip=1", false},
      {"another scheme", u"http://login.game.cn/l.html", u"https://login.game.cn/client.html?ip=1", false},
      {"the login host as a user name", u"http://login.game.cn/l.html",
       u"http://login.game.cn@evil.cn/client.html?ip=1", false},
      {"a user name before the login host", u"http://login.game.cn/l.html",
       u"http://evil.cn@login.game.cn/client.html?ip=1", true},
      {"the login host in the path", u"http://login.game.cn/l.html", u"http://evil.cn/login.game.cn/client.html?ip=1",
       false},
      {"the login host after a backslash", u"http://login.game.cn/l.html",
       u"http://evil.cn\\login.game.cn/client.html?ip=1", false},
      {"the login host in the query", u"http://login.game.cn/l.html",
       u"http://evil.cn/client.html?ip=1&u=http://login.game.cn/", false},
      {"a percent-encoded host", u"http://login.game.cn/l.html", u"http://login%2Egame.cn/client.html?ip=1", false},
      {"a trailing dot", u"http://login.game.cn/l.html", u"http://login.game.cn./client.html?ip=1", false},
      {"a port out of range", u"http://login.game.cn/l.html", u"http://login.game.cn:65616/client.html?ip=1", false},
      {"not http", u"http://login.game.cn/l.html", u"file://login.game.cn/client.html?http", false},
      {"no login page", u"", u"http://login.game.cn/client.html?ip=1", false},
      {"a login page without a host", u"about:blank", u"http://login.game.cn/client.html?ip=1", false},
  };
  for (const Case& c : cases) {
    HandOverInputs in;
    in.loginPageAddress = c.login;
    HandOver h = DecideHandOver(DualString(c.address), in);
    // The action alone is not enough: HasText below also checks that a rejected hand-over carries
    // no server text or view address.
    EXPECT_EQ(h.action, c.taken ? HandOver::kClientPage : HandOver::kForeignHandOver) << c.name;
    EXPECT_EQ(h.serverText.HasText(), c.taken) << c.name;
    EXPECT_EQ(h.viewAddress.HasText(), c.taken) << c.name;
  }
  // Lower-casing, a dropped user part, the leading-zero port "0443" read as 443, and a query and
  // fragment cut off all come out in one origin.
  EXPECT_EQ(U8(AddressOrigin(DualString(u"HTTPS://User:pw@Host.CN:0443/p?q#f"))), "https://host.cn:443");
}

// The rows cover a "(" after the "_", no "(", no "_", a second "_" kept in the code, "_" alone
// giving empty text, and a "(" before the "_" giving empty text.
TEST(PageAddresses, PartnerTitleCode) {
  struct Case {
    const char16_t* name;
    const char* code;
  } cases[] = {{u"Haulmark_12345(2)", "12345"}, {u"Haulmark_12345", "12345"}, {u"Haulmark", "0"},
               {u"a_b_c(1)(2)", "b_c"},          {u"_", ""},                   {u"a(1)_b", ""}};
  for (const Case& c : cases) EXPECT_EQ(U8(PartnerTitleCode(DualString(c.name))), c.code) << U8(DualString(c.name));
}

}  // namespace
}  // namespace hm
