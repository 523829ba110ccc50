// Hostile pages and programs against the plug-in, loaded through NPAPI by the
// page host, with the demo operator services' page check (its allow-list):
// a page on another host, port or scheme, a forged, replayed or borrowed
// page-check answer, a page check that is down or never answers, a page
// that passes its own plug-in window, a
// downgrade, a signed file under another name, a ".partial" file, two
// browser processes downloading at once, a foreign window handed to the
// plug-in and a 10 MB argument. Each must leave the installed program as it
// was, start and re-parent nothing it should not, answer the page's thread
// and tell the page.
#include <winsock2.h>  // before <windows.h>

#include <gtest/gtest.h>

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "common/unique_handle_win.h"
#include "plugin/testing/np_page_host_win.h"
#include "plugin/testing/plugin_test_env_win.h"

namespace hm {
namespace testing {
namespace {

constexpr DWORD kWaitMs = 30000;
const char kPackage[] = "nx/Haulmark.exe";
const char kPackageUrl[] = "http://127.0.0.1/nx/Haulmark.exe";
const char kForeignPage[] = "http://evil.example/play.html";
const char kInstalledVersion[] = "5";
// The second browser process of the two-process test runs this same program
// with this variable set to the shared home folder.
const wchar_t kSecondBrowserHome[] = L"HM_PLUGIN_SHARED_HOME";

std::string Trace(PluginSandbox& box) { return ReadFileBytes(box.installDir() + L"PluginRecord.txt"); }

std::wstring Installed(PluginSandbox& box, const char* relative) {
  std::wstring r(relative, relative + strlen(relative));
  std::replace(r.begin(), r.end(), L'/', L'\\');
  return box.installDir() + r;
}

std::vector<std::wstring> PartialFiles(PluginSandbox& box) {
  std::vector<std::wstring> found;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(Installed(box, "nx/*.partial").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return found;
  do found.push_back(data.cFileName); while (FindNextFileW(find, &data));
  FindClose(find);
  return found;
}

// Polls "GetState" until the worker has ended (2, 3 or 4 and, for 2 and 4,
// the page was told: the state changes before the worker's page call).
int32_t WaitForWorker(NpPage& page) {
  int32_t state = -1;
  NpBrowser::PumpUntil([&] {
    state = page.CallInt("GetState");
    return state >= 2 && (state == 3 || !page.Calls().empty());
  }, kWaitMs);
  return state;
}

std::string Describe(const std::vector<PageCall>& calls) {
  std::string s;
  for (const PageCall& c : calls) s += c.function + "(" + (c.isNumber ? std::to_string(c.number) : Utf8(c.text)) + ") ";
  return s;
}

class HostilePages : public ::testing::Test {
 protected:
  void SetUp() override {
    if (GetEnvironmentVariableW(kSecondBrowserHome, nullptr, 0) > 0) GTEST_SKIP() << "second browser process";
    PluginSandbox& box = PluginSandbox::Get();
    ASSERT_TRUE(box.ok());
    box.Reset();
    ASSERT_TRUE(box.UseDemoPageCheck(true)) << "the demo services (fixture hm_services) must run";
    std::string error;
    ASSERT_TRUE(browser_.Load(box.dll(), &error)) << error;
    // The installed program, version 5, and a newer signed package on the server.
    installed_ = ReadFileBytes(box.standinExe());
    CreateDirectoryW(Installed(box, "nx").c_str(), nullptr);
    ASSERT_TRUE(WriteFileBytes(Installed(box, kPackage), installed_));
    ASSERT_TRUE(WriteFileBytes(Installed(box, "nx/version.txt"), kInstalledVersion));
    ASSERT_TRUE(box.PublishBytes(kPackage, installed_ + "newer"));
    ASSERT_TRUE(box.Control("/mode?name=/nx/Haulmark.exe&version=6"));
  }
  void TearDown() override {
    PluginSandbox::Get().EndStandins();
    browser_.Unload();
  }
  PluginSandbox& box() { return PluginSandbox::Get(); }

  // What every hostile call must leave: the installed program and its
  // version as they were, no transfer file, no program started.
  void ExpectNothingReplacedOrStarted() {
    EXPECT_EQ(ReadFileBytes(Installed(box(), kPackage)), installed_) << "the installed program was replaced";
    EXPECT_EQ(ReadFileBytes(Installed(box(), "nx/version.txt")), kInstalledVersion);
    EXPECT_TRUE(PartialFiles(box()).empty());
    EXPECT_TRUE(StandinWindows().empty()) << "a program was started";
  }

  NpBrowser browser_;
  std::string installed_;
};

// A page whose host is not on the allow-list calls every method that
// downloads, starts, embeds or shows a window: each call is refused with a
// script exception before anything is fetched, started or moved.
TEST_F(HostilePages, APageNotOnTheListCanCallNothingThatActs) {
  NpPage page(&browser_, 640, 480, kForeignPage);
  ASSERT_TRUE(page.ok());
  struct Case {
    const char* method;
    std::vector<NPVariant> args;
  } cases[] = {
      {"InitA", {IntArg(0)}},
      {"GetState", {}},
      {"GetPercent", {}},
      {"GetTarVersion", {TextArg("nx/version.txt")}},
      {"NeedUpdate", {TextArg("nx"), TextArg("9")}},
      {"Download", {TextArg(kPackageUrl), TextArg(kPackage), TextArg("x=1")}},
      {"Update", {TextArg(kPackageUrl), TextArg(kPackage), TextArg("x=1")}},
      {"StartProtocal", {TextArg(kPackage), TextArg("x=1")}},
      {"BindWindow", {TextArg("x")}},
      {"ShowGameView", {IntArg(1)}},
      {"Tes", {TextArg("Velmora"), IntArg(1)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    box().Control("/reset");
    page.ClearCalls();
    std::string exception;
    EXPECT_FALSE(page.Call(c.method, c.args, nullptr, &exception));
    EXPECT_NE(exception.find(std::string("may not call ") + c.method), std::string::npos) << exception;
    NpBrowser::Pump(200);
    EXPECT_TRUE(box().Requests().empty()) << "no report, no package, and the page's verdict is kept";
    EXPECT_TRUE(page.Calls().empty()) << Describe(page.Calls());
    EXPECT_NE(Trace(box()).find(std::string("page refused by the page check: ") + c.method + " from http://evil.example:80"),
              std::string::npos);
    ExpectNothingReplacedOrStarted();
  }
  // The same page moved onto the allowed host may start the program.
  page.SetAddress(NpPage::kAllowedAddress);
  EXPECT_TRUE(page.CallBool("StartProtocal", {TextArg(kPackage), TextArg("standinhello=0")}));
  EXPECT_EQ(page.CallInt("GetState"), 4);
}

// Percent-encodes every byte but letters and digits (a control query value).
std::string Encoded(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    char hex[4];
    snprintf(hex, sizeof hex, "%%%02X", c);
    out += isalnum(c) ? std::string(1, static_cast<char>(c)) : std::string(hex);
  }
  return out;
}

// A loopback port where nothing listens: the system's choice, let go again.
int ClosedPort() {
  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int size = sizeof address;
  int port = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  closesocket(s);
  return port;
}

// The page check as a network attacker or a failing service would make it:
// each row is a fresh page (a verdict is kept for the page's life) that
// calls "InitA" and must be refused with a script exception, nothing sent,
// and the plug-in's trace saying why; the allowed rows show that the same
// set-up lets the right page through.
TEST_F(HostilePages, ThePageCheckCannotBeFaked) {
  const std::string pageQuestion = "/Service1.asmx/IsLegal?url=http%3A%2F%2F127.0.0.1%3A80&nonce=";
  // Answers genuinely signed with the page-check key, for other questions:
  // what an attacker may have recorded earlier.
  box().Control("/reset");
  std::string recordedTrue = HttpGet(box().services().check, pageQuestion + "00112233445566778899aabbccddeeff");
  ASSERT_NE(recordedTrue.find("verdict=true"), std::string::npos) << recordedTrue;
  box().Control("/check?verdict=false");
  std::string recordedFalse = HttpGet(box().services().check, pageQuestion + "00112233445566778899aabbccddeeff");
  ASSERT_NE(recordedFalse.find("verdict=false"), std::string::npos) << recordedFalse;
  std::string falseMadeTrue = recordedFalse;
  falseMadeTrue.replace(falseMadeTrue.find("verdict=false"), 13, "verdict=true");
  const int closedPort = ClosedPort();
  ASSERT_NE(closedPort, 0);

  enum class Check { kDemo, kFixture, kDown };
  struct Case {
    const char* name;
    const char* address;         // the page's address (location.href)
    const char* documentOrigin;  // what the browser says (nullptr: the address's; "" offers none)
    Check check;
    std::string control;  // the fixture's /check mode
    bool allowed;
    const char* trace;  // the reason in the trace
  } cases[] = {
      {"the allowed origin", NpPage::kAllowedAddress, nullptr, Check::kDemo, "", true, nullptr},
      {"the allowed host on another port", "http://127.0.0.1:8080/game/index.html", nullptr, Check::kDemo, "", false,
       "page check: http://127.0.0.1:8080: not on the allow-list"},
      {"http for an https-only entry", "http://secure.example/game/index.html", nullptr, Check::kDemo, "", false,
       "page check: http://secure.example:80: not on the allow-list"},
      {"https for the https-only entry", "https://secure.example/game/index.html", nullptr, Check::kDemo, "", true,
       nullptr},
      {"the browser's origin, not the script's location", NpPage::kAllowedAddress, "http://evil.example",
       Check::kDemo, "", false, "page check: http://evil.example:80: not on the allow-list"},
      {"an opaque document", NpPage::kAllowedAddress, "null", Check::kDemo, "", false,
       "page refused by the page check: InitA from a page without an origin"},
      {"a browser that does not offer the origin", NpPage::kAllowedAddress, "", Check::kDemo, "", true, nullptr},
      {"forged bare \"true\"", NpPage::kAllowedAddress, nullptr, Check::kFixture,
       "reply=" + Encoded("<string xmlns=\"http://tempuri.org\">true</string>"), false,
       "page check: http://127.0.0.1:80: unsigned answer"},
      {"a signed \"false\" made \"true\"", NpPage::kAllowedAddress, nullptr, Check::kFixture,
       "reply=" + Encoded(falseMadeTrue), false,
       "page check: http://127.0.0.1:80: answer not signed with the page-check key"},
      {"a recorded \"true\" replayed", NpPage::kAllowedAddress, nullptr, Check::kFixture,
       "reply=" + Encoded(recordedTrue), false, "page check: http://127.0.0.1:80: replayed answer"},
      {"this question's answer about another origin", kForeignPage, nullptr, Check::kFixture,
       "as=" + Encoded("http://127.0.0.1:80"), false, "page check: http://evil.example:80: answer about another origin"},
      {"the fixture's own signed answer", NpPage::kAllowedAddress, nullptr, Check::kFixture, "", true, nullptr},
      {"the service down", NpPage::kAllowedAddress, nullptr, Check::kDown, "", false,
       "page check: http://127.0.0.1:80: no answer from the page check"},
  };
  ASSERT_TRUE(box().AllowOnDemoList("https://secure.example:443"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    box().Control("/reset");
    ASSERT_TRUE(box().UseDemoPageCheck(false));
    if (c.check == Check::kDemo) ASSERT_TRUE(box().UseDemoPageCheck(true));
    if (c.check == Check::kDown) ASSERT_TRUE(box().PointPageCheckAt(closedPort));
    if (!c.control.empty()) ASSERT_TRUE(box().Control("/check?" + c.control));
    NpPage page(&browser_, 640, 480, c.address);
    ASSERT_TRUE(page.ok());
    if (c.documentOrigin != nullptr && *c.documentOrigin == 0) page.OfferDocumentOrigin(false);
    if (c.documentOrigin != nullptr && *c.documentOrigin != 0) page.SetDocumentOrigin(c.documentOrigin);
    std::string exception;
    bool called = page.Call("InitA", {IntArg(0)}, nullptr, &exception);
    EXPECT_EQ(called, c.allowed) << exception;
    if (!c.allowed) {
      EXPECT_NE(exception.find("may not call InitA"), std::string::npos) << exception;
      EXPECT_TRUE(box().RequestsOf("install").empty() && box().RequestsOf("daily").empty())
          << "a refused page sent reports";
      EXPECT_NE(Trace(box()).find(c.trace), std::string::npos) << Trace(box());
    }
    ExpectNothingReplacedOrStarted();
  }
}

// A page check that takes the question and never answers: the browser's
// thread is back within the bound with a refusal, and since no answer is
// no verdict, the page's next call asks again.
TEST_F(HostilePages, APageCheckThatNeverAnswersHoldsTheBrowserOnlyForTheBound) {
  box().Control("/reset");
  ASSERT_TRUE(box().UseDemoPageCheck(false));
  ASSERT_TRUE(box().Control("/check?stall=1"));
  NpPage page(&browser_, 640, 480);
  ASSERT_TRUE(page.ok());
  DWORD before = GetTickCount();
  std::string exception;
  EXPECT_FALSE(page.Call("InitA", {IntArg(0)}, nullptr, &exception));
  DWORD waited = GetTickCount() - before;
  EXPECT_LT(waited, 8000u + 4000u) << "the page check's bound is 8 s";
  EXPECT_NE(Trace(box()).find("no answer from the page check"), std::string::npos);
  ASSERT_TRUE(box().Control("/check?verdict=true"));
  EXPECT_TRUE(page.Call("InitA", {IntArg(0)}, nullptr, &exception)) << exception;
  EXPECT_EQ(box().RequestsOf("check").size(), 2u);
}

// Gives everyone full control of a file or folder (true) or only reading
// (false), beside the player and SYSTEM; under Wine the list becomes the Unix
// mode bits (everyone's write is "other" write) and reads back as such.
bool LetEveryoneWrite(const std::wstring& path, bool write) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  std::wstring sddl = std::wstring(L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;OW)") +
                      (write ? L"(A;OICI;FA;;;WD)" : L"(A;OICI;FR;;;WD)");
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
    return false;
  }
  BOOL present = FALSE, defaulted = FALSE;
  PACL acl = nullptr;
  GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted);
  DWORD result = SetNamedSecurityInfoW(const_cast<wchar_t*>(path.c_str()), SE_FILE_OBJECT,
                                       DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                       nullptr, acl, nullptr);
  LocalFree(descriptor);
  return result == ERROR_SUCCESS;
}

// The accounts with write rights on a path other than the player, SYSTEM and
// Administrators, as the access list reads back.
std::vector<std::string> OtherWriters(const std::wstring& path, bool* isProtected) {
  std::vector<std::string> others;
  PACL acl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl, nullptr,
                            &descriptor) != ERROR_SUCCESS) {
    return {"(unreadable)"};
  }
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(descriptor, &control, &revision);
  *isProtected = (control & SE_DACL_PROTECTED) != 0;
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  BYTE user[256];
  DWORD size = sizeof user;
  GetTokenInformation(token, TokenUser, user, size, &size);
  CloseHandle(token);
  BYTE system[SECURITY_MAX_SID_SIZE], admins[SECURITY_MAX_SID_SIZE];
  DWORD systemSize = sizeof system, adminsSize = sizeof admins;
  CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &systemSize);
  CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &adminsSize);
  for (DWORD i = 0; acl != nullptr && i < acl->AceCount; ++i) {
    void* entry = nullptr;
    GetAce(acl, i, &entry);
    auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    if (ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    PSID sid = &ace->SidStart;
    const DWORD write = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER |
                        GENERIC_WRITE | GENERIC_ALL;
    if ((ace->Mask & write) == 0 || EqualSid(sid, reinterpret_cast<TOKEN_USER*>(user)->User.Sid) ||
        EqualSid(sid, system) || EqualSid(sid, admins)) {
      continue;
    }
    LPWSTR text = nullptr;
    ConvertSidToStringSidW(sid, &text);
    others.push_back(Utf8(std::wstring(text != nullptr ? text : L"?")));
    LocalFree(text);
  }
  if (acl == nullptr) others.push_back("(no list: everyone)");
  LocalFree(descriptor);
  return others;
}

bool UnderWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

// A program is never started from a place that another account may write:
// the program's folder, the install directory, or the program file itself.
// (Wine keeps no access lists of its own: it shows and sets the Unix mode
// bits, "other" write being everyone's, which is what these rows change.)
TEST_F(HostilePages, NoProgramIsStartedFromAPlaceOthersCanWrite) {
  NpPage page(&browser_, 640, 480);
  ASSERT_TRUE(page.ok());
  const std::wstring program = Installed(box(), kPackage);
  const std::wstring places[] = {Installed(box(), "nx"), box().installDir(), program};
  for (const std::wstring& place : places) {
    SCOPED_TRACE(Utf8(place));
    ASSERT_TRUE(LetEveryoneWrite(place, true));
    bool isProtected = false;
    ASSERT_FALSE(OtherWriters(place, &isProtected).empty()) << "the list did not take";
    EXPECT_FALSE(page.CallBool("StartProtocal", {TextArg(kPackage), TextArg("standinhello=0")}));
    NpBrowser::Pump(200);
    EXPECT_NE(Trace(box()).find("start refused: other accounts can write " + Utf8(place)), std::string::npos)
        << Trace(box());
    ExpectNothingReplacedOrStarted();
    ASSERT_TRUE(LetEveryoneWrite(place, false));
    EXPECT_TRUE(OtherWriters(place, &isProtected).empty());
  }
  // Nobody else may write anywhere on the way: the program starts.
  EXPECT_TRUE(page.CallBool("StartProtocal", {TextArg(kPackage), TextArg("standinhello=0")}));
  EXPECT_TRUE(NpBrowser::PumpUntil([] { return !StandinWindows().empty(); }, kWaitMs));
}

// A home path of "\" puts the install directory in the drive's root, where
// every account may add folders: the plug-in makes it with an access list
// of its own (the player, SYSTEM, Administrators; nothing inherited). Read
// back: no other account may write; on Windows the list is also protected
// (Wine keeps neither the protection nor the Administrators' entry: it maps
// lists onto Unix mode bits).
TEST_F(HostilePages, AnInstallFolderInADriveRootHasItsOwnAccessList) {
  wchar_t saved[MAX_PATH] = {};
  GetEnvironmentVariableW(L"homepath", saved, MAX_PATH);
  wchar_t system[MAX_PATH] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  const std::wstring rootFolder = std::wstring(system, 2) + L"\\NxGame";
  ASSERT_FALSE(FileThere(rootFolder)) << "left over from another run";
  SetEnvironmentVariableW(L"homepath", L"\\");
  {
    NpPage page(&browser_, 640, 480);
    ASSERT_TRUE(page.ok());
    ASSERT_TRUE(box().Control("/mode?name=/nx/Haulmark.exe&nosig=1"));  // refused after the transfer
    ASSERT_TRUE(page.Call("Download", {TextArg(kPackageUrl), TextArg(kPackage), TextArg("standinhello=0")}));
    EXPECT_EQ(WaitForWorker(page), 2);
  }
  SetEnvironmentVariableW(L"homepath", saved);
  ASSERT_TRUE(FileThere(rootFolder + L"\\nx"));
  bool isProtected = false;
  std::vector<std::string> others = OtherWriters(rootFolder, &isProtected);
  EXPECT_TRUE(others.empty()) << others[0];
  if (!UnderWine()) EXPECT_TRUE(isProtected);
  std::string record = ReadFileBytes(rootFolder + L"\\PluginRecord.txt");
  EXPECT_NE(record.find("package refused: no manifest"), std::string::npos) << record;
  // Cleared for the next run.
  for (const wchar_t* file : {L"\\PluginRecord.txt", L"\\nx\\version.txt"}) DeleteFileW((rootFolder + file).c_str());
  RemoveDirectoryW((rootFolder + L"\\nx").c_str());
  EXPECT_TRUE(RemoveDirectoryW(rootFolder.c_str())) << GetLastError();
}

// Two pages in one browser process, the second on a foreign host or on the
// allowed one: the game the first page started, its texts and its window
// never reach the second page, whatever the second calls, and the first
// page's later starts still hand over the first page's window.
TEST_F(HostilePages, TwoPagesInOneBrowserKeepTheirOwnGame) {
  for (const char* secondAddress : {kForeignPage, NpPage::kAllowedAddress}) {
    SCOPED_TRACE(secondAddress);
    bool secondAllowed = std::string(secondAddress) == NpPage::kAllowedAddress;
    std::wstring log = box().installDir() + L"standin.log";
    DeleteFileW(log.c_str());
    NpPage first(&browser_, 640, 480);
    ASSERT_TRUE(first.ok());
    ASSERT_TRUE(first.Call("InitA", {IntArg(0)}));
    NpPage second(&browser_, 320, 240, secondAddress);
    ASSERT_TRUE(second.ok());
    std::string arguments = "standinlog=" + Utf8(log);
    ASSERT_TRUE(first.CallBool("StartProtocal", {TextArg(kPackage), TextArg(arguments.c_str())}));
    ASSERT_TRUE(NpBrowser::PumpUntil([&] { return first.Calls().size() >= 2; }, kWaitMs)) << Describe(first.Calls());
    std::vector<HWND> clients = StandinWindows();
    ASSERT_EQ(clients.size(), 1u);
    HWND client = clients[0];
    EXPECT_EQ(GetAncestor(client, GA_PARENT), first.pluginWindow());

    // The second page polls and calls everything a capturing page would.
    std::string exception;
    bool initialised = second.Call("InitA", {IntArg(0)}, nullptr, &exception);
    EXPECT_EQ(initialised, secondAllowed) << exception;
    int32_t state = second.CallInt("GetState");
    EXPECT_EQ(state, secondAllowed ? 0 : INT32_MIN) << "the first page's start is not the second's";
    // ("BindWindow" of a page without a client shows its message box; the
    // embedding it would make is the timer's, checked below.)
    second.Call("Tes", {TextArg("Velmora"), IntArg(1)});
    second.Call("ShowGameView", {IntArg(1)});
    // The client reports itself and talks again, as after a reload of its
    // view: only the first page hears it.
    first.ClearCalls();
    for (const wchar_t* text : {L"say:DownloadPercent=50", L"say:ClassName=Velmora", L"say:GameOver"}) {
      COPYDATASTRUCT data = {0, static_cast<DWORD>((wcslen(text) + 1) * 2), const_cast<wchar_t*>(text)};
      SendMessageW(client, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
    }
    NpBrowser::Pump(300);
    EXPECT_TRUE(second.Calls().empty()) << Describe(second.Calls());
    EXPECT_EQ(first.Calls().size(), 3u) << Describe(first.Calls());
    EXPECT_EQ(GetAncestor(client, GA_PARENT), first.pluginWindow()) << "the game moved to the second page";
    EXPECT_EQ(ReadFileBytes(log).find("recv show:"), std::string::npos) << "the second page's Tes reached the game";

    // A later start from the first page hands over the first page's window.
    ASSERT_TRUE(first.CallBool("StartProtocal", {TextArg(kPackage), TextArg((arguments + ",standinhello=0").c_str())}));
    ASSERT_TRUE(NpBrowser::PumpUntil([] { return StandinWindows().size() == 2; }, kWaitMs));
    std::string started = ReadFileBytes(log);
    std::string own = ",PHWND=" + std::to_string(reinterpret_cast<intptr_t>(first.pluginWindow()));
    std::string other = ",PHWND=" + std::to_string(reinterpret_cast<intptr_t>(second.pluginWindow()));
    EXPECT_NE(started.find(own), started.rfind(own)) << started;
    EXPECT_EQ(started.find(other), std::string::npos) << started;
    first.Unload();
    second.Unload();
    box().EndStandins();
  }
}

// A program the plug-in did not start (a copy of the stand-in, started here)
// reports its window and sends texts to an allowed page's plug-in window:
// nothing is embedded, nothing reaches the page.
TEST_F(HostilePages, TextsFromAStrangerProcessChangeNothing) {
  NpPage page(&browser_, 640, 480);
  ASSERT_TRUE(page.ok());
  ASSERT_TRUE(page.Call("InitA", {IntArg(0)}));
  std::wstring log = box().installDir() + L"stranger.log";
  std::wstring command = L"\"" + box().standinExe() + L"\" standinlog=" + log +
                         L",PHWND=" + std::to_wstring(reinterpret_cast<intptr_t>(page.pluginWindow()));
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  ASSERT_TRUE(CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
  UniqueProcessInfo stranger(info);
  // Its "GHwnd="/"ClassName=" have been sent once its window is there.
  ASSERT_TRUE(NpBrowser::PumpUntil([&] { return ReadFileBytes(log).find("window ") != std::string::npos; }, kWaitMs));
  std::vector<HWND> windows = StandinWindows();
  ASSERT_EQ(windows.size(), 1u);
  HWND strangerWindow = windows[0];
  for (const wchar_t* text : {L"say:GameOver", L"say:DownloadPercent=99", L"say:shutdown",
                              L"say:GHwnd=0"}) {
    COPYDATASTRUCT data = {0, static_cast<DWORD>((wcslen(text) + 1) * 2), const_cast<wchar_t*>(text)};
    SendMessageW(strangerWindow, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
  }
  NpBrowser::Pump(300);  // the embedding timer had its chance
  EXPECT_TRUE(page.Calls().empty()) << Describe(page.Calls());
  EXPECT_EQ(GetAncestor(strangerWindow, GA_PARENT), GetDesktopWindow()) << "re-parented";
  EXPECT_EQ(ReadFileBytes(log).find("WM_CLOSE"), std::string::npos) << "closed by the plug-in";
  EXPECT_EQ(page.CallInt("GetState"), 0);
  EXPECT_NE(Trace(box()).find("text ignored: not sent by the micro-client this page started"), std::string::npos);
}

// Downloads an allowed page asks for that must still neither replace nor
// start anything: each row names the file and the manifest the server gives.
TEST_F(HostilePages, PackagesThatAreNotTheInstalledProgramsSuccessor) {
  std::wstring decoy = Installed(box(), "nx/Haulmark.exe.1-1.partial");
  struct Case {
    const char* name;
    const char* url;
    const char* file;
    const char* mode;  // fixture mode of the served file
    int32_t state;
    size_t packageRequests;
    const char* trace;
  } cases[] = {
      {"a downgrade", kPackageUrl, kPackage, "version=4", 2, 2,
       "package refused: older than the installed version"},
      {"a signed file under another name", "http://127.0.0.1/nx/DBGHELP.DLL", "nx/DBGHELP.DLL", "", 1, 0,
       "download refused: the file argument is not a package this plug-in installs"},
      {"the program's name, a manifest naming another file", kPackageUrl, kPackage, "manifestname=DBGHELP.DLL", 2,
       2, "package refused: the manifest names another file"},
      {"a .partial file argument", "http://127.0.0.1/nx/Haulmark.exe.1-1.partial", "nx/Haulmark.exe.1-1.partial", "",
       1, 0, "download refused: the file argument is not a package this plug-in installs"},
      // The same folder written with "\\": its version is the floor too.
      {"a downgrade through a backslash target", kPackageUrl, "nx\\Haulmark.exe", "version=4", 2, 2,
       "package refused: older than the installed version"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    box().Control("/reset");
    ASSERT_TRUE(box().UseDemoPageCheck(true));
    ASSERT_TRUE(box().PublishBytes("nx/DBGHELP.DLL", installed_));
    ASSERT_TRUE(box().Control(std::string("/mode?name=/nx/Haulmark.exe&version=6&") + c.mode));
    ASSERT_TRUE(box().Control("/mode?name=/nx/DBGHELP.DLL&version=9&manifestname=DBGHELP.DLL"));
    NpPage page(&browser_, 640, 480);
    ASSERT_TRUE(page.ok());
    ASSERT_TRUE(page.Call("Download", {TextArg(c.url), TextArg(c.file), TextArg("standinhello=0")}));
    int32_t state = c.state == 1 ? page.CallInt("GetState") : WaitForWorker(page);
    NpBrowser::Pump(200);
    EXPECT_EQ(state, c.state);
    EXPECT_EQ(box().RequestsOf("package").size(), c.packageRequests);
    if (c.state == 2) {
      // The page is told through its error function, as for any failed start.
      std::vector<PageCall> calls = page.Calls();
      ASSERT_EQ(calls.size(), 1u) << Describe(calls);
      EXPECT_EQ(calls[0].function, "pERROR");
    }
    EXPECT_NE(Trace(box()).find(c.trace), std::string::npos) << Trace(box());
    ExpectNothingReplacedOrStarted();
    EXPECT_FALSE(FileThere(Installed(box(), "nx/DBGHELP.DLL")));
  }

  // A folder that holds nothing yet takes no package older than the
  // minimum built into the plug-in.
  {
    box().Control("/reset");
    ASSERT_TRUE(box().PublishBytes("fresh/Haulmark.exe", installed_ + "old"));
    ASSERT_TRUE(box().Control("/mode?name=/fresh/Haulmark.exe&version=0"));
    NpPage page(&browser_, 640, 480);
    ASSERT_TRUE(page.ok());
    ASSERT_TRUE(page.Call("Download", {TextArg("http://127.0.0.1/fresh/Haulmark.exe"), TextArg("fresh/Haulmark.exe"),
                                       TextArg("standinhello=0")}));
    EXPECT_EQ(WaitForWorker(page), 2);
    EXPECT_FALSE(FileThere(Installed(box(), "fresh/Haulmark.exe")));
    EXPECT_NE(Trace(box()).find("package refused: older than the installed version"), std::string::npos);
    EXPECT_TRUE(StandinWindows().empty());
  }

  // A transfer file that is somehow there is never started.
  ASSERT_TRUE(WriteFileBytes(decoy, installed_));
  NpPage page(&browser_, 640, 480);
  ASSERT_TRUE(page.ok());
  EXPECT_FALSE(page.CallBool("StartProtocal", {TextArg("nx/Haulmark.exe.1-1.partial"), TextArg("x=1")}));
  EXPECT_FALSE(page.CallBool("StartProtocal", {TextArg("nx/HAULMARK.EXE.1-1.PARTIAL"), TextArg("x=1")}));
  EXPECT_TRUE(page.Calls().empty()) << Describe(page.Calls());
  EXPECT_TRUE(StandinWindows().empty());
  DeleteFileW(decoy.c_str());
}

// Every form of target that leaves the package's folder, names a drive, a
// share, a stream or a device is refused by the download and by the start
// alike, before anything is fetched or started.
TEST_F(HostilePages, EveryRefusedTargetForm) {
  const char* targets[] = {
      "../Haulmark.exe",        "nx/../Haulmark.exe",       "nx\\..\\Haulmark.exe", "C:\\Haulmark.exe",
      "C:Haulmark.exe",         "\\\\127.0.0.1\\c$\\Haulmark.exe", "\\Haulmark.exe", "/Haulmark.exe",
      "nx/Haulmark.exe:alt",    "nx/Haulmark.exe::$DATA",   "nul/Haulmark.exe",     "nx/CON/Haulmark.exe",
      "nx/Haulmark.exe.",       "nx//Haulmark.exe",         "nx/./Haulmark.exe",    "nx/Haulmark.exe ",
  };
  NpPage page(&browser_, 640, 480);
  ASSERT_TRUE(page.ok());
  for (const char* target : targets) {
    SCOPED_TRACE(target);
    box().Control("/reset");
    page.ClearCalls();
    ASSERT_TRUE(page.Call("Download", {TextArg(kPackageUrl), TextArg(target), TextArg("standinhello=0")}));
    EXPECT_EQ(page.CallInt("GetState"), 1);
    EXPECT_FALSE(page.CallBool("StartProtocal", {TextArg(target), TextArg("standinhello=0")}));
    NpBrowser::Pump(100);
    EXPECT_TRUE(box().RequestsOf("package").empty());
    EXPECT_TRUE(page.Calls().empty()) << Describe(page.Calls());
    ExpectNothingReplacedOrStarted();
  }
  std::string trace = Trace(box());
  EXPECT_NE(trace.find("download refused: the file argument is not a package this plug-in installs"), std::string::npos);
  EXPECT_NE(trace.find("start refused: the file argument is not a program this plug-in installs"), std::string::npos);
}

// An allowed page that passes its own ",PHWND=" (in several spellings) and
// "cdnurl=": the program gets the plug-in's window handle once, and the
// page's other items as they were.
TEST_F(HostilePages, APageCannotHandTheProgramAnotherWindow) {
  NpPage page(&browser_, 640, 480);
  ASSERT_TRUE(page.ok());
  std::wstring log = box().installDir() + L"standin.log";
  std::string arguments = "PHWND=65538,standinhello=0,standinlog=" + Utf8(log) +
                          ",phwnd=65540,PH%57ND=65542,cdnurl=http://cdn.example/res/";
  ASSERT_TRUE(page.CallBool("StartProtocal", {TextArg(kPackage), TextArg(arguments.c_str())}));
  ASSERT_TRUE(NpBrowser::PumpUntil([&] { return ReadFileBytes(log).find("start ") != std::string::npos; }, kWaitMs));
  std::string started = ReadFileBytes(log);
  std::string own = "PHWND=" + std::to_string(reinterpret_cast<intptr_t>(page.pluginWindow()));
  EXPECT_NE(started.find("standinhello=0,standinlog=" + Utf8(log) + ",cdnurl=http://cdn.example/res/,"  + own),
            std::string::npos) << started;
  std::string upper = started;
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  EXPECT_EQ(upper.find("PHWND"), upper.rfind("PHWND")) << started;
  EXPECT_EQ(upper.find("PH%57ND"), std::string::npos) << started;

  // The started program's own "Velmora" window is the one "Tes" finds and
  // talks to.
  ASSERT_TRUE(NpBrowser::PumpUntil([] { return !StandinWindows().empty(); }, kWaitMs));
  ASSERT_TRUE(page.Call("Tes", {TextArg("Velmora"), IntArg(1)}));
  EXPECT_TRUE(NpBrowser::PumpUntil([&] { return ReadFileBytes(log).find("recv show:") != std::string::npos; },
                                   kWaitMs));
}

// Windows of other classes or other processes handed to the plug-in, by the
// page ("Tes") or by a program ("GHwnd=" to the plug-in window), are never
// moved, re-parented or sent texts.
int foreignCopies = 0;
LRESULT CALLBACK ForeignProcedure(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_COPYDATA) ++foreignCopies;
  return DefWindowProcW(w, m, wp, lp);
}

TEST_F(HostilePages, ForeignWindowsAreNeverTaken) {
  int& copies = foreignCopies;
  WNDCLASSW foreignClass = {};
  foreignClass.lpfnWndProc = ForeignProcedure;
  foreignClass.hInstance = GetModuleHandleW(nullptr);
  foreignClass.lpszClassName = L"ForeignGameWindow";
  RegisterClassW(&foreignClass);
  WNDCLASSW sameName = foreignClass;
  sameName.lpszClassName = L"Velmora";  // the right class, but not the started program's
  RegisterClassW(&sameName);
  NpPage page(&browser_, 640, 480);
  ASSERT_TRUE(page.ok());
  ASSERT_TRUE(page.Call("InitA", {IntArg(0)}));
  for (const wchar_t* className : {L"ForeignGameWindow", L"Velmora"}) {
    SCOPED_TRACE(Utf8(std::wstring(className)));
    copies = 0;
    page.ClearCalls();
    HWND foreign = CreateWindowExW(0, className, L"foreign", WS_OVERLAPPED | WS_VISIBLE, 30, 40, 200, 100, nullptr,
                                   nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(foreign, nullptr);
    RECT before;
    GetWindowRect(foreign, &before);
    ASSERT_TRUE(page.Call("Tes", {TextArg(Utf8(std::wstring(className)).c_str()), IntArg(1)}));
    std::wstring reported = L"GHwnd=" + std::to_wstring(reinterpret_cast<intptr_t>(foreign));
    COPYDATASTRUCT data = {0, static_cast<DWORD>((reported.size() + 1) * 2), const_cast<wchar_t*>(reported.c_str())};
    SendMessageW(page.pluginWindow(), WM_COPYDATA, reinterpret_cast<WPARAM>(foreign), reinterpret_cast<LPARAM>(&data));
    ASSERT_TRUE(page.Call("ShowGameView", {IntArg(1)}));
    NpBrowser::Pump(300);  // the embedding timer and the visibility report had their chance
    RECT after;
    GetWindowRect(foreign, &after);
    EXPECT_TRUE(EqualRect(&before, &after)) << "moved";
    EXPECT_EQ(GetAncestor(foreign, GA_PARENT), GetDesktopWindow()) << "re-parented";
    EXPECT_EQ(copies, 0) << "sent texts";
    EXPECT_NE(page.CallInt("GetState"), INT32_MIN) << "the browser thread answers";
    EXPECT_TRUE(page.Calls().empty()) << Describe(page.Calls());
    DestroyWindow(foreign);
  }
  EXPECT_NE(Trace(box()).find("text ignored: not sent by the micro-client this page started"), std::string::npos);
}

// A 10 MB text is refused as an argument, with the page's error text, before
// the method runs: nothing is asked of any service.
TEST_F(HostilePages, ATenMegabyteArgumentIsRefused) {
  NpPage page(&browser_, 640, 480);
  ASSERT_TRUE(page.ok());
  std::string huge(10 * 1024 * 1024, 'a');
  box().Control("/reset");
  struct Case {
    const char* method;
    std::vector<NPVariant> args;
  } cases[] = {
      {"Download", {TextArg(huge.c_str()), TextArg(kPackage), TextArg("x=1")}},
      {"StartProtocal", {TextArg(kPackage), TextArg(huge.c_str())}},
      {"NeedUpdate", {TextArg(huge.c_str()), TextArg("1")}},
      {"BindWindow", {TextArg(huge.c_str())}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    std::string exception;
    EXPECT_FALSE(page.Call(c.method, c.args, nullptr, &exception));
    EXPECT_EQ(exception, std::string("Invalid arguments for method ") + c.method);
    EXPECT_NE(page.CallInt("GetState"), INT32_MIN) << "the browser thread answers";
  }
  EXPECT_TRUE(box().Requests().empty());
  ExpectNothingReplacedOrStarted();
}

// Two browser processes download the same package at once: each transfer
// has its own file and events, so both end, the installed program is the
// new package whole, and no transfer file is left.
TEST_F(HostilePages, TwoBrowserProcessesDownloadAtOnce) {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring home = box().installDir().substr(0, box().installDir().size() - 8);  // without "\NxGame\"
  std::wstring command = L"\"" + std::wstring(self) +
                         L"\" --gtest_filter=SecondBrowser.DownloadsThePackage";
  SetEnvironmentVariableW(kSecondBrowserHome, home.c_str());
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  BOOL made = CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info);
  SetEnvironmentVariableW(kSecondBrowserHome, nullptr);
  ASSERT_TRUE(made);
  UniqueProcessInfo process(info);

  NpPage page(&browser_, 640, 480);
  ASSERT_TRUE(page.ok());
  ASSERT_TRUE(page.Call("Download", {TextArg(kPackageUrl), TextArg(kPackage), TextArg("standinhello=0")}));
  int32_t state = WaitForWorker(page);
  EXPECT_TRUE(state == 4 || state == 2) << state;
  bool childDone = NpBrowser::PumpUntil([&] { return WaitForSingleObject(info.hProcess, 0) == WAIT_OBJECT_0; },
                                        2 * kWaitMs);
  ASSERT_TRUE(childDone) << "the second browser process did not finish";
  DWORD code = 1;
  GetExitCodeProcess(info.hProcess, &code);
  EXPECT_EQ(code, 0u) << "the second browser's download failed";
  EXPECT_EQ(ReadFileBytes(Installed(box(), kPackage)), installed_ + "newer");
  EXPECT_EQ(ReadFileBytes(Installed(box(), "nx/version.txt")), "6");
  EXPECT_TRUE(PartialFiles(box()).empty());
  std::vector<PageCall> calls = page.Calls();
  EXPECT_EQ(calls.size(), 1u) << Describe(calls);
}

}  // namespace

// The second browser process of TwoBrowserProcessesDownloadAtOnce: its own
// page host on the same install directory and services.
TEST(SecondBrowser, DownloadsThePackage) {
  wchar_t home[MAX_PATH] = {};
  if (GetEnvironmentVariableW(kSecondBrowserHome, home, MAX_PATH) == 0) GTEST_SKIP() << "run by the first browser";
  PluginSandbox& box = PluginSandbox::Get();
  ASSERT_TRUE(box.ok());
  ASSERT_TRUE(box.UseDemoPageCheck(true));
  NpBrowser browser;
  std::string error;
  ASSERT_TRUE(browser.Load(box.dll(), &error)) << error;
  {
    NpPage page(&browser, 640, 480);
    ASSERT_TRUE(page.ok());
    ASSERT_TRUE(page.Call("Download", {TextArg(kPackageUrl), TextArg(kPackage), TextArg("standinhello=0")}));
    int32_t state = WaitForWorker(page);
    EXPECT_TRUE(state == 4 || state == 2) << state;
    EXPECT_EQ(page.Calls().size(), 1u) << Describe(page.Calls());
  }
  browser.Unload();
}

}  // namespace testing
}  // namespace hm
