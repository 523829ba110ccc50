// The plug-in loaded through NPAPI by the page host, driven as a page would:
// page check, signed package download, start, embedding, message relay,
// reports, and the refusals that keep unsigned, partial or escaping
// packages from running.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <set>
#include <thread>

#include "plugin/testing/np_page_host_win.h"
#include "plugin/testing/plugin_test_env_win.h"

namespace hm {
namespace testing {
namespace {

constexpr DWORD kWaitMs = 30000;
const char16_t kStartFailed[] = u"\u542f\u52a8\u5931\u8d25\uff0c\u8bf7\u5237\u65b0\u7f51\u9875";
const char kPackage[] = "nx/Haulmark.exe";
const char kPackageUrl[] = "http://127.0.0.1/nx/Haulmark.exe";

std::string Describe(const std::vector<PageCall>& calls) {
  std::string s;
  for (const PageCall& c : calls) {
    s += c.function + "(" + (c.isNumber ? std::to_string(c.number) : Utf8(c.text)) + ") ";
  }
  return s;
}

int Count(const std::vector<PageCall>& calls, const std::string& function, const std::u16string& text) {
  return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const PageCall& c) {
    return c.function == function && c.text == text;
  }));
}

class PluginPage : public ::testing::Test {
 protected:
  void SetUp() override {
    PluginSandbox& box = PluginSandbox::Get();
    ASSERT_TRUE(box.ok());
    box.Reset();
    std::string error;
    ASSERT_TRUE(browser_.Load(box.dll(), &error)) << error;
    page_ = std::make_unique<NpPage>(&browser_, 960, 640);
    ASSERT_TRUE(page_->ok());
  }
  void TearDown() override {
    page_.reset();
    PluginSandbox::Get().EndStandins();
    browser_.Unload();
  }

  PluginSandbox& box() { return PluginSandbox::Get(); }
  std::wstring Installed(const char* relative) {
    std::wstring r(relative, relative + strlen(relative));
    for (wchar_t& c : r) {
      if (c == L'/') c = L'\\';
    }
    return box().installDir() + r;
  }
  std::string StandinArgs(const std::wstring& log, const char* extra = "") {
    return "ShowFlag=1,standinlog=" + Utf8(log) + extra;
  }
  void Download(const char* url, const char* file, const std::string& arguments, const char* method = "Download") {
    ASSERT_TRUE(page_->Call(method, {TextArg(url), TextArg(file), TextArg(arguments.c_str())}));
  }
  // Polls "GetState" as a page would until it leaves 0 and 1.
  int32_t WaitForWorker() {
    int32_t state = -1;
    NpBrowser::PumpUntil([&] {
      state = page_->CallInt("GetState");
      return state >= 2 && !(state == 2 && page_->Calls().empty());
    }, kWaitMs);
    return state;
  }
  bool WaitForCall(const std::string& function, const std::u16string& text) {
    return NpBrowser::PumpUntil([&] { return Count(page_->Calls(), function, text) > 0; }, kWaitMs);
  }
  std::string StandinLog(const std::wstring& log) { return ReadFileBytes(log); }
  // Transfer files left in the package folder.
  std::vector<std::wstring> PartialFiles() {
    std::vector<std::wstring> found;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(Installed("nx/*.partial").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return found;
    do found.push_back(data.cFileName); while (FindNextFileW(find, &data));
    FindClose(find);
    return found;
  }
  bool WaitForLog(const std::wstring& log, const std::string& text) {
    return NpBrowser::PumpUntil([&] { return StandinLog(log).find(text) != std::string::npos; }, kWaitMs);
  }

  NpBrowser browser_;
  std::unique_ptr<NpPage> page_;
};

TEST_F(PluginPage, FreshModuleStateAndArgumentChecks) {
  EXPECT_EQ(page_->CallInt("GetState"), 0);
  EXPECT_EQ(page_->CallNumber("GetPercent"), 0.0);
  struct Case {
    const char* method;
    std::vector<NPVariant> args;
  } bad[] = {
      {"InitA", {}},
      {"InitA", {TextArg("abc")}},
      {"InitA", {IntArg(1), IntArg(2)}},
      {"GetState", {IntArg(1)}},
      {"Download", {TextArg("a"), TextArg("b")}},
      {"ShowGameView", {DoubleArg(0.5)}},
      {"NoSuchMethod", {}},
  };
  for (const Case& c : bad) {
    std::string exception;
    EXPECT_FALSE(page_->Call(c.method, c.args, nullptr, &exception)) << c.method;
    EXPECT_FALSE(exception.empty()) << c.method;
  }
  // Nothing ran: no reports were sent and no state changed (the page check
  // asked about the page once, for the first call).
  EXPECT_TRUE(box().RequestsOf("install").empty());
  EXPECT_TRUE(box().RequestsOf("daily").empty());
  EXPECT_EQ(box().RequestsOf("check").size(), 1u);
  EXPECT_EQ(page_->CallInt("GetState"), 0);
  NPVariant text = {};
  ASSERT_TRUE(page_->Call("toString", {}, &text));
  EXPECT_EQ(text.type, NPVariantType_String);
  EXPECT_FALSE(page_->CallBool("CheckSafe", {}));
  EXPECT_FALSE(page_->CallBool("CheckSafe", {}));
}

// This test build carries the repository's demo package key: the version
// resource and the first line of the trace say so, and the trace stays
// bounded however much is written to it.
TEST_F(PluginPage, DemoKeyBuildSaysSoAndTheTraceStaysBounded) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(box().dll().c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(box().dll().c_str(), 0, size, info.data()));
  wchar_t* comments = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\StringFileInfo\\040904b0\\Comments",
                             reinterpret_cast<void**>(&comments), &length));
  EXPECT_EQ(std::wstring(comments), L"demo signing key: not for release");

  // Refused downloads write one trace line each.
  std::wstring record = box().installDir() + L"PluginRecord.txt";
  for (int i = 0; i < 3; ++i) Download(kPackageUrl, "nx/DBGHELP.DLL", "x=1");
  std::string trace = ReadFileBytes(record);
  EXPECT_EQ(trace.rfind("demo signing key: not for release = ", 0), 0u) << trace;
  EXPECT_EQ(trace.find("demo signing key"), trace.rfind("demo signing key")) << "once, at the start";

  // A full record is set aside and a new one starts, with the same first line.
  ASSERT_TRUE(WriteFileBytes(record, std::string(300 * 1024, 'x')));
  Download(kPackageUrl, "nx/DBGHELP.DLL", "x=1");
  EXPECT_EQ(ReadFileBytes(box().installDir() + L"PluginRecord.old.txt").size(), 300u * 1024);
  trace = ReadFileBytes(record);
  EXPECT_LT(trace.size(), 1024u);
  EXPECT_EQ(trace.rfind("demo signing key: not for release = ", 0), 0u) << trace;
}

TEST_F(PluginPage, InitAReportsFirstRunAndOncePerDay) {
  ASSERT_TRUE(page_->Call("InitA", {IntArg(32)}));
  // The page check's question about the page comes first, then the reports.
  std::vector<std::string> requests = box().Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].rfind("check ", 0), 0u) << requests[0];
  requests.erase(requests.begin());
  EXPECT_EQ(requests[0].rfind("install /MyService.asmx/WriteUserMsg?str=", 0), 0u) << requests[0];
  EXPECT_EQ(requests[1].rfind("daily /MyService.asmx/WriteUserMsg?str=", 0), 0u) << requests[1];
  // The identity: 12 + 8 hex digits, "-", 8, "-", 8 and the line feed, encoded.
  std::string id = requests[1].substr(requests[1].find("str=") + 4);
  EXPECT_EQ(id.size(), 12u + 9 + 9 + 8 + 3) << id;
  EXPECT_EQ(id.substr(id.size() - 3), "%0A");
  char today[16];
  std::time_t now = std::time(nullptr);
  std::strftime(today, sizeof today, "%Y/%m/%d", std::localtime(&now));
  EXPECT_EQ(ReadFileBytes(box().installDir() + L"f.txt"), today);

  ASSERT_TRUE(page_->Call("InitA", {IntArg(32)}));
  EXPECT_EQ(box().Requests().size(), 3u) << "same day: no report, and the page's verdict is kept";

  struct Case {
    const char* content;
    size_t daily;
  } cases[] = {{"null", 1}, {"2001/01/01", 1}, {today, 0}};
  for (const Case& c : cases) {
    box().Control("/reset");
    WriteFileBytes(box().installDir() + L"f.txt", c.content);
    ASSERT_TRUE(page_->Call("InitA", {IntArg(32)}));
    EXPECT_EQ(box().RequestsOf("daily").size(), c.daily) << c.content;
    EXPECT_TRUE(box().RequestsOf("install").empty()) << c.content;
    EXPECT_EQ(ReadFileBytes(box().installDir() + L"f.txt"), today) << c.content;
  }
}

TEST_F(PluginPage, VersionFilesTable) {
  CreateDirectoryW(Installed("nx").c_str(), nullptr);
  struct Case {
    const char* content;  // nullptr: no version.txt
    const char* version;
    bool update;
  } cases[] = {{"11", "12", true}, {"12", "12", false}, {nullptr, "0", false}, {nullptr, "3", true},
               {"5\n13\n", "12", false}, {"12.9", "13", true}};
  for (const Case& c : cases) {
    DeleteFileW(Installed("nx/version.txt").c_str());
    if (c.content != nullptr) WriteFileBytes(Installed("nx/version.txt"), c.content);
    EXPECT_EQ(page_->CallBool("NeedUpdate", {TextArg("nx"), TextArg(c.version)}), c.update)
        << (c.content ? c.content : "(none)") << " vs " << c.version;
  }
  WriteFileBytes(Installed("nx/tar.txt"), "1\n2\n77\n");
  NPVariant r = {};
  ASSERT_TRUE(page_->Call("GetTarVersion", {TextArg("nx/tar.txt")}, &r));
  EXPECT_EQ(r.value.intValue, 77);
  ASSERT_TRUE(page_->Call("GetTarVersion", {TextArg("../NxGame/nx/tar.txt")}, &r));
  EXPECT_EQ(r.value.intValue, 0) << "a path leaving the install directory is not read";
}

TEST_F(PluginPage, SignedPackageIsDownloadedStartedEmbeddedAndClosedWithThePage) {
  ASSERT_TRUE(box().PublishStandin(kPackage));
  std::wstring log = box().installDir() + L"standin.log";
  ASSERT_TRUE(page_->Call("InitA", {IntArg(40)}));
  Download(kPackageUrl, kPackage, StandinArgs(log));
  ASSERT_EQ(WaitForWorker(), 4) << Describe(page_->Calls());
  EXPECT_FLOAT_EQ(static_cast<float>(page_->CallNumber("GetPercent")), 1.0f);
  EXPECT_EQ(ReadFileBytes(Installed(kPackage)), ReadFileBytes(box().standinExe()));
  EXPECT_TRUE(PartialFiles().empty());
  EXPECT_EQ(ReadFileBytes(Installed("nx/version.txt")), "1") << "the manifest's version is recorded";
  // The page's own origin (the browser's word), then the package's origin
  // (its host at the package port), each with a fresh nonce.
  std::vector<std::string> checks = box().RequestsOf("check");
  ASSERT_EQ(checks.size(), 2u);
  const std::string pageQuestion = "/Service1.asmx/IsLegal?url=http%3A%2F%2F127.0.0.1%3A80&nonce=";
  const std::string packageQuestion = "/Service1.asmx/IsLegal?url=http%3A%2F%2F127.0.0.1%3A" +
                                      std::to_string(box().services().package) + "&nonce=";
  ASSERT_EQ(checks[0].rfind(pageQuestion, 0), 0u) << checks[0];
  ASSERT_EQ(checks[1].rfind(packageQuestion, 0), 0u) << checks[1];
  std::string firstNonce = checks[0].substr(pageQuestion.size());
  EXPECT_EQ(firstNonce.size(), 32u);
  EXPECT_NE(firstNonce, checks[1].substr(packageQuestion.size()));
  EXPECT_EQ(box().RequestsOf("package"),
            (std::vector<std::string>{"/nx/Haulmark.exe", "/nx/Haulmark.exe.manifest"}));

  // The worker's "StartExe" reached the page on the browser thread.
  ASSERT_TRUE(WaitForCall("PMessage", u"StartExe"));
  for (const PageCall& c : page_->Calls()) EXPECT_TRUE(c.onBrowserThread) << c.function;

  // The stand-in reports its window; it becomes a child of the plug-in window.
  ASSERT_TRUE(WaitForCall("PMessage", u"ShowGame")) << Describe(page_->Calls());
  std::vector<HWND> clients = StandinWindows();
  ASSERT_EQ(clients.size(), 1u);
  HWND client = clients[0];
  EXPECT_EQ(GetAncestor(client, GA_PARENT), page_->pluginWindow());
  std::string started = StandinLog(log);
  EXPECT_NE(started.find(",PHWND=" + std::to_string(reinterpret_cast<intptr_t>(page_->pluginWindow()))),
            std::string::npos) << started;
  EXPECT_NE(started.find("\"" + Utf8(Installed(kPackage).substr(0, Installed(kPackage).size() - 12))),
            std::string::npos) << "the program path is quoted: " << started;
  RECT pluginRect, clientRect;
  GetWindowRect(page_->pluginWindow(), &pluginRect);
  GetWindowRect(client, &clientRect);
  EXPECT_EQ(clientRect.top - pluginRect.top, 40);
  EXPECT_EQ(clientRect.left, pluginRect.left);
  EXPECT_EQ(clientRect.right - clientRect.left, pluginRect.right - pluginRect.left);
  EXPECT_EQ(clientRect.bottom - clientRect.top, pluginRect.bottom - pluginRect.top - 40);

  // The visibility report arrives every 100 ms.
  ASSERT_TRUE(WaitForLog(log, "recv WebShow:"));
  ShowWindow(page_->pluginWindow(), SW_HIDE);
  ASSERT_TRUE(WaitForLog(log, "recv WebHide:"));
  ShowWindow(page_->pluginWindow(), SW_SHOW);

  // Messages of the client reach the page.
  page_->ClearCalls();
  COPYDATASTRUCT say = {0, 0, nullptr};
  for (const wchar_t* text : {L"say:DownloadPercent=3.14159", L"say:DownloadFinished", L"say:ClassName=Other"}) {
    say.cbData = static_cast<DWORD>((wcslen(text) + 1) * 2);
    say.lpData = const_cast<wchar_t*>(text);
    SendMessageW(client, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&say));
  }
  std::vector<PageCall> calls = page_->Calls();
  ASSERT_EQ(calls.size(), 3u) << Describe(calls);
  EXPECT_EQ(calls[0].text, u"DownloadPercent=3.14159");
  EXPECT_EQ(calls[1].function, "SetCurPercent");
  EXPECT_NEAR(calls[1].number, 3.14, 1e-5);
  EXPECT_EQ(calls[2].text, u"DownloadFinish");

  // "ShowGameView": 0 hides without moving; 1 refits and shows.
  ASSERT_TRUE(page_->Call("ShowGameView", {IntArg(0)}));
  EXPECT_FALSE(IsWindowVisible(client));
  ASSERT_TRUE(page_->Call("ShowGameView", {IntArg(1)}));
  EXPECT_TRUE(IsWindowVisible(client));

  // The page goes: the client is told to close, once, and answers "GameOver".
  page_->ClearCalls();
  page_->Unload();
  std::string closed = StandinLog(log);
  ASSERT_NE(closed.find("WM_CLOSE"), std::string::npos);
  EXPECT_EQ(closed.find("WM_CLOSE"), closed.rfind("WM_CLOSE"));
  EXPECT_EQ(Count(page_->Calls(), "PMessage", u"GameOver"), 1) << Describe(page_->Calls());
  EXPECT_TRUE(NpBrowser::PumpUntil([] { return StandinWindows().empty(); }, kWaitMs));
}

TEST_F(PluginPage, NotFoundSeventyTimesGivesUp) {
  ASSERT_TRUE(box().PublishStandin(kPackage));
  ASSERT_TRUE(box().Control("/mode?name=/nx/Haulmark.exe&fail404=1000"));
  Download(kPackageUrl, kPackage, "x=1");
  EXPECT_EQ(WaitForWorker(), 3);
  NpBrowser::Pump(200);
  EXPECT_EQ(box().RequestsOf("package").size(), 70u);
  EXPECT_TRUE(page_->Calls().empty()) << Describe(page_->Calls());
  EXPECT_FALSE(FileThere(Installed(kPackage)));
  EXPECT_TRUE(StandinWindows().empty());
}

TEST_F(PluginPage, NotFoundOnceThenFound) {
  ASSERT_TRUE(box().PublishStandin(kPackage));
  ASSERT_TRUE(box().Control("/mode?name=/nx/Haulmark.exe&fail404=1"));
  std::wstring log = box().installDir() + L"standin.log";
  Download(kPackageUrl, kPackage, StandinArgs(log, ",standinhello=0"));
  EXPECT_EQ(WaitForWorker(), 4) << Describe(page_->Calls());
  EXPECT_EQ(box().RequestsOf("package"),
            (std::vector<std::string>{"/nx/Haulmark.exe", "/nx/Haulmark.exe", "/nx/Haulmark.exe.manifest"}));
  EXPECT_TRUE(WaitForCall("PMessage", u"StartExe"));
}

// Downloads that must not replace or run anything; each row starts with an
// installed copy (or none) and checks what is left and what the page heard.
TEST_F(PluginPage, RefusedAndBrokenDownloadsTable) {
  const std::string installedBytes = "installed copy";
  struct Case {
    const char* name;
    const char* url;
    const char* file;
    const char* mode;         // fixture mode for /nx/Haulmark.exe
    const char* checkReply;   // nullptr: "true"
    bool installedCopy;       // an older copy is there before
    bool badSignature;
    int32_t state;            // -1: the page itself was refused (a script exception, state unchanged)
    size_t packageRequests;
    const char16_t* pageCall;  // the one page call expected, nullptr: none
    const char* trace;         // in the plug-in's trace file, nullptr: nothing asked
  } cases[] = {
      {"short body, nothing installed", kPackageUrl, kPackage, "short=1", nullptr, false, false, 2, 1, kStartFailed,
       "package transfer incomplete"},
      {"bad manifest signature", kPackageUrl, kPackage, "", nullptr, true, true, 2, 2, kStartFailed,
       "package refused: bad manifest signature"},
      {"no manifest", kPackageUrl, kPackage, "nosig=1", nullptr, true, false, 2, 2, kStartFailed,
       "package refused: no manifest"},
      {"traversal", kPackageUrl, "../evil.exe", "", nullptr, false, false, 1, 0, nullptr, "download refused"},
      {"absolute", kPackageUrl, "C:\\evil.exe", "", nullptr, false, false, 1, 0, nullptr, "download refused"},
      {"device", kPackageUrl, "nx/con.exe", "", nullptr, false, false, 1, 0, nullptr, "download refused"},
      {"page check says True", kPackageUrl, kPackage, "", "<string xmlns=\"http://tempuri.org\">True</string>", true,
       false, -1, 0, nullptr, "page refused by the page check: Download from http://127.0.0.1:80"},
      {"page check without marker", kPackageUrl, kPackage, "", "<string>true</string>", true, false, -1, 0, nullptr,
       "page refused by the page check"},
      // A port is no part of a host name: nothing is asked or fetched.
      {"port in the URL", "http://127.0.0.1:1/nx/Haulmark.exe", kPackage, "", nullptr, false, false, 1, 0, nullptr,
       "download refused by the page check"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new page for each row: a page's verdict is kept for its life.
    page_.reset();
    box().Reset();
    page_ = std::make_unique<NpPage>(&browser_, 960, 640);
    ASSERT_TRUE(page_->ok());
    ASSERT_TRUE(box().PublishStandin(kPackage));
    if (c.badSignature) {
      std::string forged = "name=Haulmark.exe\nversion=9\nsha256=" + std::string(64, '0') + "\nsignature=" +
                           std::string(512, '7') + "\n";
      WriteFileBytes(box().services().root + L"\\www\\nx\\Haulmark.exe.manifest", forged);
    }
    std::string mode = std::string("/mode?name=/nx/Haulmark.exe&") + c.mode;
    ASSERT_TRUE(box().Control(mode));
    if (c.checkReply != nullptr) {
      std::string reply = c.checkReply;
      std::string encoded;
      for (unsigned char ch : reply) {
        char hex[4];
        snprintf(hex, sizeof hex, "%%%02X", ch);
        encoded += isalnum(ch) ? std::string(1, static_cast<char>(ch)) : std::string(hex);
      }
      ASSERT_TRUE(box().Control("/check?reply=" + encoded));
    }
    CreateDirectoryW(Installed("nx").c_str(), nullptr);
    if (c.installedCopy) WriteFileBytes(Installed(kPackage), installedBytes);
    int32_t before = page_->CallInt("GetState");
    std::string exception;
    bool called = page_->Call("Download", {TextArg(c.url), TextArg(c.file), TextArg("x=1")}, nullptr, &exception);
    EXPECT_EQ(called, c.state != -1) << exception;
    int32_t state = c.state <= 1 ? page_->CallInt("GetState") : WaitForWorker();
    NpBrowser::Pump(300);
    if (c.state == -1) {
      EXPECT_NE(exception.find("may not call Download"), std::string::npos) << exception;
      EXPECT_EQ(state, before);
    } else {
      EXPECT_EQ(state, c.state);
    }
    EXPECT_EQ(box().RequestsOf("package").size(), c.packageRequests);
    std::vector<PageCall> calls = page_->Calls();
    if (c.pageCall == nullptr) {
      EXPECT_TRUE(calls.empty()) << Describe(calls);
    } else {
      ASSERT_EQ(calls.size(), 1u) << Describe(calls);
      EXPECT_EQ(calls[0].text, c.pageCall);
    }
    EXPECT_EQ(ReadFileBytes(Installed(kPackage)), c.installedCopy ? installedBytes : std::string());
    EXPECT_TRUE(PartialFiles().empty());
    EXPECT_FALSE(FileThere(box().installDir() + L"..\\evil.exe"));
    EXPECT_TRUE(StandinWindows().empty());
    if (c.trace != nullptr) {
      EXPECT_NE(ReadFileBytes(box().installDir() + L"PluginRecord.txt").find(c.trace), std::string::npos);
    }
  }
}

TEST_F(PluginPage, ShortBodyStartsTheInstalledCopyUnchanged) {
  // The installed copy is a working program: the failed update leaves it
  // in place and starts it, as a start with whatever is present would.
  ASSERT_TRUE(box().PublishBytes(kPackage, "a newer program that never arrives whole"));
  ASSERT_TRUE(box().Control("/mode?name=/nx/Haulmark.exe&short=1"));
  CreateDirectoryW(Installed("nx").c_str(), nullptr);
  std::string installed = ReadFileBytes(box().standinExe());
  ASSERT_TRUE(WriteFileBytes(Installed(kPackage), installed));
  std::wstring log = box().installDir() + L"standin.log";
  Download(kPackageUrl, kPackage, StandinArgs(log, ",standinhello=0"));
  EXPECT_EQ(WaitForWorker(), 4);
  EXPECT_TRUE(WaitForCall("PMessage", u"StartExe"));
  EXPECT_EQ(ReadFileBytes(Installed(kPackage)), installed);
  EXPECT_TRUE(WaitForLog(log, "start "));
}

TEST_F(PluginPage, SecondDownloadStopsTheFirst) {
  ASSERT_TRUE(box().PublishStandin(kPackage));
  ASSERT_TRUE(box().Control("/mode?name=/nx/Haulmark.exe&fail404=69"));
  Download(kPackageUrl, kPackage, "standinhello=0,first=1");
  DWORD before = GetTickCount();
  Download(kPackageUrl, kPackage, "standinhello=0,second=1");
  EXPECT_LT(GetTickCount() - before, 35000u) << "the stop never waits for the old worker's transfers";
  int32_t state = -1;
  NpBrowser::PumpUntil([&] { return (state = page_->CallInt("GetState")) == 4; }, kWaitMs);
  EXPECT_EQ(state, 4) << Describe(page_->Calls());
  EXPECT_EQ(box().RequestsOf("check").size(), 2u)
      << "the page's and the package's origin once each (kept for the page's life)";
}

// The page's script calls "Download" from the page function that the stop
// of the previous download delivers (the old worker's "pERROR" waits for the
// browser thread): that call starts nothing, so one worker follows the stop.
TEST_F(PluginPage, DownloadFromTheStopsPageCallbackStartsNoSecondWorker) {
  ASSERT_TRUE(box().PublishStandin(kPackage));
  ASSERT_TRUE(box().Control("/mode?name=/nx/Haulmark.exe&nosig=1"));
  Download(kPackageUrl, kPackage, "standinhello=0,first=1");
  // Without pumping, wait until the first worker has refused the package
  // (its record says so just before it calls the page), then until its page
  // call is sent and waiting for this thread: other messages sent to this
  // thread before the refusal must not be taken for it.
  const std::wstring record = box().installDir() + L"PluginRecord.txt";
  DWORD start = GetTickCount();
  while (ReadFileBytes(record).find("package refused: no manifest") == std::string::npos &&
         GetTickCount() - start < kWaitMs) {
    Sleep(10);
  }
  Sleep(200);  // the page call follows the record at once
  while ((HIWORD(GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE) == 0 && GetTickCount() - start < kWaitMs) Sleep(10);
  ASSERT_NE(HIWORD(GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE, 0u) << "the first worker never called the page";
  int nested = 0;
  page_->SetScript([&](const PageCall& call) {
    if (call.function != "pERROR" || nested++ > 0) return;
    page_->Call("Download", {TextArg(kPackageUrl), TextArg(kPackage), TextArg("standinhello=0,nested=1")});
  });
  Download(kPackageUrl, kPackage, "standinhello=0,second=1");
  EXPECT_EQ(nested, 1) << "the stop delivered the old worker's page call";
  page_->SetScript(nullptr);
  page_->ClearCalls();
  EXPECT_EQ(WaitForWorker(), 2);  // the second worker's own "pERROR" arrived
  NpBrowser::Pump(300);
  EXPECT_EQ(box().RequestsOf("package").size(), 4u) << "two workers, each the package and its manifest";
  EXPECT_NE(ReadFileBytes(box().installDir() + L"PluginRecord.txt")
                .find("download ignored: the page's previous download is still being stopped"),
            std::string::npos);
}

TEST_F(PluginPage, StartProtocalStartsTheInstalledProgram) {
  CreateDirectoryW(Installed("nx").c_str(), nullptr);
  ASSERT_TRUE(WriteFileBytes(Installed(kPackage), ReadFileBytes(box().standinExe())));
  std::wstring log = box().installDir() + L"standin.log";
  ASSERT_TRUE(page_->Call("InitA", {IntArg(0)}));
  EXPECT_FALSE(page_->CallBool("StartProtocal", {TextArg("..\\nx\\Haulmark.exe"), TextArg("x=1")}));
  EXPECT_EQ(Count(page_->Calls(), "PMessage", u"StartExe"), 0);
  EXPECT_TRUE(page_->CallBool("StartProtocal", {TextArg(kPackage), TextArg(StandinArgs(log).c_str())}));
  EXPECT_EQ(page_->CallInt("GetState"), 4);
  EXPECT_EQ(Count(page_->Calls(), "PMessage", u"StartExe"), 1);
  ASSERT_TRUE(WaitForCall("PMessage", u"ShowGame"));
  ASSERT_EQ(StandinWindows().size(), 1u);
  EXPECT_EQ(GetAncestor(StandinWindows()[0], GA_PARENT), page_->pluginWindow());
  EXPECT_FALSE(page_->CallBool("StartProtocal", {TextArg("nx/missing.exe"), TextArg("x=1")}));
}

// Texts sent to the plug-in window, from the micro-client the page started
// (the stand-in, which forwards "say:TEXT") and from a stranger (this test
// process, and a copy of the stand-in the plug-in did not start): only the
// started client's texts act.
TEST_F(PluginPage, ClientMessagesTableThroughThePluginWindow) {
  CreateDirectoryW(Installed("nx").c_str(), nullptr);
  ASSERT_TRUE(WriteFileBytes(Installed(kPackage), ReadFileBytes(box().standinExe())));
  std::wstring log = box().installDir() + L"standin.log";
  ASSERT_TRUE(page_->Call("InitA", {IntArg(0)}));
  ASSERT_TRUE(page_->CallBool("StartProtocal", {TextArg(kPackage), TextArg(StandinArgs(log, ",standinhello=0").c_str())}));
  ASSERT_TRUE(NpBrowser::PumpUntil([] { return StandinWindows().size() == 1; }, kWaitMs));
  HWND client = StandinWindows()[0];
  auto fromClient = [&](const std::wstring& message) {
    std::wstring say = L"say:" + message;
    COPYDATASTRUCT data = {0, static_cast<DWORD>((say.size() + 1) * 2), const_cast<wchar_t*>(say.c_str())};
    SendMessageW(client, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
  };
  HWND own = CreateWindowExW(0, L"STATIC", L"stranger", WS_OVERLAPPED, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
  auto fromStranger = [&](const std::wstring& message, HWND sender) {
    COPYDATASTRUCT data = {0, static_cast<DWORD>((message.size() + 1) * 2), const_cast<wchar_t*>(message.c_str())};
    SendMessageW(page_->pluginWindow(), WM_COPYDATA, reinterpret_cast<WPARAM>(sender), reinterpret_cast<LPARAM>(&data));
  };
  struct Case {
    const wchar_t* message;
    const char* calls;
  } cases[] = {
      {L"GameOver", "PMessage(GameOver) "},
      {L"DownloadStart", "PMessage(DownloadStart) "},
      {L"StartClient", "PMessage(StartClient) "},
      {L"DownloadFinished", "PMessage(DownloadFinish) "},
      {L"pERROR=disk", "PMessage(pERROR=disk) "},
      {L"DownloadPercent=42", "PMessage(DownloadPercent=42) SetCurPercent(42.000000) "},
      {L"DownloadPercent=3.14159", "PMessage(DownloadPercent=3.14159) SetCurPercent(3.140000) "},
      {L"ClassName=", ""},
      {L"GHwnd=0", ""},
      {L"\u4e2d\u6587", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(std::wstring(c.message)));
    page_->ClearCalls();
    fromClient(c.message);
    NpBrowser::Pump(20);
    std::string got = Describe(page_->Calls());
    EXPECT_EQ(got.substr(0, std::string(c.calls).size()), c.calls);
    EXPECT_EQ(page_->Calls().size(), std::string(c.calls).empty() ? 0u
                                                                  : static_cast<size_t>(std::count(c.calls, c.calls + strlen(c.calls), ')')));
    // The same text from a stranger, naming a window of its own or none:
    // nothing.
    page_->ClearCalls();
    fromStranger(c.message, own);
    fromStranger(c.message, nullptr);
    NpBrowser::Pump(20);
    EXPECT_TRUE(page_->Calls().empty()) << Describe(page_->Calls());
  }
  // A stranger's "shutdown" does not close the started client.
  fromStranger(L"shutdown", own);
  fromStranger(L"shutdown", nullptr);
  NpBrowser::Pump(100);
  EXPECT_EQ(StandinLog(log).find("WM_CLOSE"), std::string::npos);
  EXPECT_NE(ReadFileBytes(box().installDir() + L"PluginRecord.txt").find("text ignored: not sent by the micro-client"),
            std::string::npos);

  // A window the plug-in did not start (here the test's own), even reported
  // by the started client, is never embedded, however often it is reported.
  page_->ClearCalls();
  std::wstring reported = L"GHwnd=" + std::to_wstring(reinterpret_cast<intptr_t>(own));
  fromClient(reported);
  fromClient(reported);
  NpBrowser::Pump(200);
  EXPECT_EQ(Count(page_->Calls(), "PMessage", u"ShowGame"), 0);
  EXPECT_EQ(GetAncestor(own, GA_PARENT), GetDesktopWindow());
  DestroyWindow(own);

  // A stale client window: the handle of a window that is gone is not taken,
  // so nothing is embedded, shown or sent.
  page_->ClearCalls();
  HWND gone = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  DestroyWindow(gone);
  fromClient(L"GHwnd=" + std::to_wstring(reinterpret_cast<intptr_t>(gone)));
  NpBrowser::Pump(300);  // the embedding timer and the visibility report run on it
  ASSERT_TRUE(page_->Call("ShowGameView", {IntArg(1)}));
  ASSERT_TRUE(page_->Call("Tes", {TextArg("NoSuchClass"), IntArg(1)}));
  SetWindowPos(page_->pluginWindow(), nullptr, 0, 0, 500, 300, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_EQ(Count(page_->Calls(), "PMessage", u"ShowGame"), 0);
  EXPECT_NE(GetAncestor(client, GA_PARENT), page_->pluginWindow()) << "the client itself was never reported";
}

TEST_F(PluginPage, MissingPageFunctionsDoNotCutTheWorkerShort) {
  ASSERT_TRUE(box().PublishStandin(kPackage));
  page_->RemoveFunction("PMessage");
  page_->RemoveFunction("pERROR");
  std::wstring log = box().installDir() + L"standin.log";
  Download(kPackageUrl, kPackage, StandinArgs(log, ",standinhello=0"));
  int32_t state = -1;
  NpBrowser::PumpUntil([&] { return (state = page_->CallInt("GetState")) == 4; }, kWaitMs);
  EXPECT_EQ(state, 4);
  EXPECT_TRUE(WaitForLog(log, "start "));
}

// A second plug-in window (another page, or another `object` element) has
// handlers of its own: it neither clears the first page's nor takes its
// texts, and it has none until its own "InitA".
TEST_F(PluginPage, SecondPluginWindowHasItsOwnHandlers) {
  CreateDirectoryW(Installed("nx").c_str(), nullptr);
  ASSERT_TRUE(WriteFileBytes(Installed(kPackage), ReadFileBytes(box().standinExe())));
  std::wstring log = box().installDir() + L"standin.log";
  ASSERT_TRUE(page_->Call("InitA", {IntArg(0)}));
  ASSERT_TRUE(page_->CallBool("StartProtocal", {TextArg(kPackage), TextArg(StandinArgs(log, ",standinhello=0").c_str())}));
  ASSERT_TRUE(NpBrowser::PumpUntil([] { return StandinWindows().size() == 1; }, kWaitMs));
  HWND client = StandinWindows()[0];
  NpPage second(&browser_, 200, 100);
  ASSERT_TRUE(second.ok());
  page_->ClearCalls();
  COPYDATASTRUCT data = {0, sizeof(L"say:GameOver"), const_cast<wchar_t*>(L"say:GameOver")};
  SendMessageW(client, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
  EXPECT_EQ(Count(page_->Calls(), "PMessage", u"GameOver"), 1) << Describe(page_->Calls());
  EXPECT_TRUE(second.Calls().empty());
  ASSERT_TRUE(second.Call("InitA", {IntArg(0)}));
  EXPECT_EQ(second.CallInt("GetState"), 0) << "the first page's start is not the second's";
  SendMessageW(client, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
  EXPECT_EQ(Count(page_->Calls(), "PMessage", u"GameOver"), 2);
  EXPECT_TRUE(second.Calls().empty()) << Describe(second.Calls());
}


// Finds the message boxes of this process as a user would, notes their
// text and answers them with OK.
class BoxAnswerer {
 public:
  BoxAnswerer() : thread_([this] { Run(); }) {}
  ~BoxAnswerer() {
    stop_ = true;
    thread_.join();
  }
  std::vector<std::wstring> texts() {
    std::lock_guard<std::mutex> g(lock_);
    return texts_;
  }

 private:
  static BOOL CALLBACK Visit(HWND window, LPARAM self) {
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    auto* answerer = reinterpret_cast<BoxAnswerer*>(self);
    if (std::wstring(name) == L"#32770" && process == GetCurrentProcessId() && IsWindowVisible(window) &&
        answerer->answered_.insert(window).second) {
      wchar_t text[256] = {};
      GetDlgItemTextW(window, 0xFFFF, text, 256);
      {
        std::lock_guard<std::mutex> g(answerer->lock_);
        answerer->texts_.push_back(text);
      }
      PostMessageW(window, WM_COMMAND, IDOK, 0);
    }
    return TRUE;
  }
  void Run() {
    while (!stop_) {
      EnumWindows(Visit, reinterpret_cast<LPARAM>(this));
      Sleep(50);
    }
  }
  std::mutex lock_;
  std::vector<std::wstring> texts_;
  std::set<HWND> answered_;  // each box is answered once
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST_F(PluginPage, BindWindowWithoutClientShowsItsMessageBox) {
  ASSERT_TRUE(page_->Call("InitA", {IntArg(0)}));
  COPYDATASTRUCT data = {0, sizeof(L"GHwnd=0"), const_cast<wchar_t*>(L"GHwnd=0")};
  SendMessageW(page_->pluginWindow(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
  BoxAnswerer answerer;
  for (const char* text : {"anything", ""}) {
    ASSERT_TRUE(page_->Call("BindWindow", {TextArg(text)}));  // returns once the box is answered
  }
  std::vector<std::wstring> texts = answerer.texts();
  ASSERT_EQ(texts.size(), 2u);
  for (const std::wstring& t : texts) EXPECT_EQ(t, L"\u627e\u4e0d\u5230\u76f8\u5e94\u6e38\u620f2");
  EXPECT_EQ(Count(page_->Calls(), "PMessage", u"ShowGame"), 0);
}

TEST_F(PluginPage, UpdateWithoutInitAWorksWithoutARequestContext) {
  ASSERT_TRUE(box().PublishStandin(kPackage));
  std::wstring log = box().installDir() + L"standin.log";
  Download(kPackageUrl, kPackage, StandinArgs(log, ",standinhello=0"), "Update");
  EXPECT_EQ(WaitForWorker(), 4) << Describe(page_->Calls());
  EXPECT_TRUE(WaitForLog(log, "start "));
}

}  // namespace
}  // namespace testing
}  // namespace hm
