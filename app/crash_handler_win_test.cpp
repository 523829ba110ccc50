// The crash handler end to end: crash_victim.exe installs it and crashes;
// this test answers the message boxes the player would see, reading their
// texts from the real box windows, then checks the dump in the home directory
// and its copy on the FTP server of the hm_services fixture.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/crash_handler.h"
#include "common/test_temp_dir.h"
#include "common/unique_handle_win.h"

namespace hm {
namespace {

std::wstring Wide(const std::string& utf8) {
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, &out[0], n);
  out.resize(static_cast<size_t>(n - 1));
  return out;
}

std::wstring Wide(DualString text) { return reinterpret_cast<const wchar_t*>(text.Wide()); }

// A Unix path of the build machine as Wine sees it.
std::wstring FromUnix(const std::string& path) {
  std::wstring out = L"Z:" + Wide(path);
  for (wchar_t& c : out) {
    if (c == L'/') c = L'\\';
  }
  return out;
}

// The fixture's "name value" lines.
std::map<std::string, std::string> ServicePorts() {
  std::map<std::string, std::string> values;
  const char* binary = std::getenv("HAULMARK_BINARY_DIR");
  if (binary == nullptr) return values;
  std::ifstream file(FromUnix(std::string(binary) + "/demo/services/run/ports.txt").c_str());
  // "name value" lines; a value (a folder) may hold spaces.
  std::string line;
  while (std::getline(file, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t space = line.find(' ');
    if (space != std::string::npos) values[line.substr(0, space)] = line.substr(space + 1);
  }
  return values;
}

std::string ReadAll(const std::wstring& path) {
  std::ifstream file(path.c_str(), std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

std::vector<std::wstring> FilesIn(const std::wstring& directory, const wchar_t* pattern) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  UniqueFindHandle find(FindFirstFileW((directory + pattern).c_str(), &found));
  if (!find) return names;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
  } while (FindNextFileW(find.get(), &found));
  return names;
}

struct BoxSearch {
  DWORD processId;
  HWND box;
};

BOOL CALLBACK FindBox(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<BoxSearch*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  wchar_t cls[32] = {};
  GetClassNameW(window, cls, 32);
  if (pid == search->processId && lstrcmpW(cls, L"#32770") == 0 && IsWindowVisible(window)) {
    search->box = window;
    return FALSE;
  }
  return TRUE;
}

struct CrashRun {
  DWORD exitCode = STILL_ACTIVE;
  std::vector<std::wstring> boxTexts;  // in the order they appeared
};

// Runs the victim, answers each box with OK, waits (bounded) for its end.
CrashRun RunVictim(const std::wstring& arguments) {
  CrashRun run;
  const char* binary = std::getenv("HAULMARK_BINARY_DIR");
  std::wstring exe = FromUnix(std::string(binary) + "/app/crash_victim.exe");
  std::wstring commandLine = L"\"" + exe + L"\" " + arguments;
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  if (!CreateProcessW(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &info)) {
    ADD_FAILURE() << "cannot start the victim: " << GetLastError();
    return run;
  }
  UniqueProcessInfo child(info);
  HANDLE process = child.process.get();
  // Writing the dump takes Wine up to half a minute: a generous bound.
  for (int i = 0; i < 1800; ++i) {  // 180 s at most
    if (WaitForSingleObject(process, 100) == WAIT_OBJECT_0) break;
    BoxSearch search{child.processId, nullptr};
    EnumWindows(FindBox, reinterpret_cast<LPARAM>(&search));
    if (search.box == nullptr) continue;
    wchar_t text[1024] = {};
    GetDlgItemTextW(search.box, 0xFFFF, text, 1024);  // the box's message text
    run.boxTexts.push_back(text);
    PostMessageW(search.box, WM_COMMAND, IDOK, 0);
    for (int k = 0; k < 100 && IsWindow(search.box); ++k) Sleep(100);  // gone before the next
  }
  if (WaitForSingleObject(process, 0) != WAIT_OBJECT_0) {
    ADD_FAILURE() << "the victim did not end";
    TerminateProcess(process, 99);
    WaitForSingleObject(process, 5000);
  }
  GetExitCodeProcess(process, &run.exitCode);
  return run;
}

template <typename T>
T At(const std::string& bytes, size_t offset) {
  T value{};
  if (offset + sizeof value <= bytes.size()) std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

// The exception stream of a minidump: its thread id and exception code.
bool ExceptionStream(const std::string& dump, uint32_t* threadId, uint32_t* code) {
  if (dump.compare(0, 4, "MDMP") != 0) return false;
  uint32_t streams = At<uint32_t>(dump, 8);
  uint32_t directory = At<uint32_t>(dump, 12);
  for (uint32_t i = 0; i < streams; ++i) {
    size_t entry = directory + i * 12;
    if (At<uint32_t>(dump, entry) != 6) continue;  // ExceptionStream
    uint32_t rva = At<uint32_t>(dump, entry + 8);
    *threadId = At<uint32_t>(dump, rva);
    *code = At<uint32_t>(dump, rva + 8);
    return true;
  }
  return false;
}

class CrashHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ports = ServicePorts();
    ASSERT_TRUE(ports.count("ftp") && ports.count("ftproot")) << "hm_services fixture not running";
    home = Wide(temp.Path());
    account = L"t" + std::to_wstring(GetTickCount()) + L"x" + std::to_wstring(GetCurrentProcessId());
  }
  std::wstring FtpServer() const { return L"127.0.0.1:" + Wide(ports.at("ftp")); }
  // A quoted argument; a closing "\" is doubled so that it does not escape the quote.
  static std::wstring Quoted(const std::wstring& path) {
    return L"\"" + path + (path.empty() || path.back() != L'\\' ? L"" : L"\\") + L"\"";
  }
  std::wstring Arguments(const std::wstring& homeDir, const std::wstring& server,
                         const std::wstring& id, const wchar_t* mode) const {
    return Quoted(homeDir) + L" " + Quoted(home) + L" " + server + L" hmdump demo-dump-upload " +
           id + L" " + mode;
  }
  // The upload folder's path of `remote` ("dumpfile/...").
  std::wstring Uploaded(const std::wstring& remote) const {
    return FromUnix(ports.at("ftproot")) + L"\\" + remote.substr(0, 8) + L"\\" + remote.substr(9);
  }

  TestTempDir temp;
  std::map<std::string, std::string> ports;
  std::wstring home;
  std::wstring account;
};

// "MM-DD-hh-mm-ss.dmp" back to the moment.
CrashTime TimeOfDumpName(const std::wstring& name) {
  CrashTime t;
  swscanf(name.c_str(), L"%d-%d-%d-%d-%d.dmp", &t.month, &t.day, &t.hour, &t.minute, &t.second);
  return t;
}

TEST_F(CrashHandlerTest, CrashOnAThreadLeavesADumpThatArrivesOnTheServer) {
  CrashRun run = RunVictim(Arguments(home, FtpServer(), account, L"thread"));
  EXPECT_EQ(run.exitCode, 0u);
  std::vector<std::wstring> dumps = FilesIn(home, L"*.dmp");
  ASSERT_EQ(dumps.size(), 1u);
  const std::wstring& name = dumps[0];
  ASSERT_EQ(name.size(), 18u);
  CrashTime time = TimeOfDumpName(name);
  EXPECT_EQ(Wide(DumpFileName(time)), name);

  ASSERT_EQ(run.boxTexts.size(), 2u);
  EXPECT_EQ(run.boxTexts[0], Wide(DualString(kCrashApology)));
  EXPECT_EQ(run.boxTexts[1], Wide(DualString(kDumpWrittenPrefix)) + home + name);

  std::string dump = ReadAll(home + name);
  uint32_t threadId = 0, code = 0;
  ASSERT_TRUE(ExceptionStream(dump, &threadId, &code)) << "no MDMP header or exception stream";
  EXPECT_EQ(code, 0xC0000005u);
  EXPECT_EQ(std::to_string(threadId), ReadAll(home + L"crashing_thread.txt"));

  std::wstring remote = Wide(RemoteDumpName(DualString(reinterpret_cast<const char16_t*>(account.c_str())), time));
  EXPECT_EQ(remote.substr(0, 9 + account.size()), L"dumpfile/" + account);
  EXPECT_EQ(ReadAll(Uploaded(remote)), dump) << "the server's copy differs";
}

TEST_F(CrashHandlerTest, TwoThreadsCrashingAtOnceLeaveOneWholeDump) {
  CrashRun run = RunVictim(Arguments(home, FtpServer(), account, L"two"));
  EXPECT_EQ(run.exitCode, 0u);
  std::vector<std::wstring> dumps = FilesIn(home, L"*.dmp");
  ASSERT_EQ(dumps.size(), 1u);  // the second crash waited and never began its own
  ASSERT_EQ(run.boxTexts.size(), 2u);  // one crash handled; the process ended with it
  EXPECT_EQ(run.boxTexts[1], Wide(DualString(kDumpWrittenPrefix)) + home + dumps[0]);
  std::string dump = ReadAll(home + dumps[0]);
  uint32_t threadId = 0, code = 0;
  ASSERT_TRUE(ExceptionStream(dump, &threadId, &code));
  EXPECT_EQ(code, 0xC0000005u);
  std::string id = std::to_string(threadId);
  EXPECT_TRUE(id == ReadAll(home + L"crashing_thread.txt") ||
              id == ReadAll(home + L"crashing_thread2.txt"));
  std::wstring remote =
      Wide(RemoteDumpName(DualString(reinterpret_cast<const char16_t*>(account.c_str())),
                          TimeOfDumpName(dumps[0])));
  EXPECT_EQ(ReadAll(Uploaded(remote)), dump) << "the server's copy differs";
}

TEST_F(CrashHandlerTest, UnreachableServerShowsTheSameBoxes) {
  // Port 1: nobody listens there.
  CrashRun run = RunVictim(Arguments(home, L"127.0.0.1:1", account, L"main"));
  EXPECT_EQ(run.exitCode, 0u);
  std::vector<std::wstring> dumps = FilesIn(home, L"*.dmp");
  ASSERT_EQ(dumps.size(), 1u);
  ASSERT_EQ(run.boxTexts.size(), 2u);
  EXPECT_EQ(run.boxTexts[0], Wide(DualString(kCrashApology)));
  EXPECT_EQ(run.boxTexts[1], Wide(DualString(kDumpWrittenPrefix)) + home + dumps[0]);
  EXPECT_EQ(ReadAll(home + dumps[0]).compare(0, 4, "MDMP"), 0);
}

// The home directory keeps the newest kDumpsKept dumps: older ones of the
// handler's naming go when a new one is written; other files stay.
TEST_F(CrashHandlerTest, OnlyTheNewestDumpsAreKept) {
  const wchar_t* planted[] = {L"01-01-00-00-01.dmp", L"01-01-00-00-02.dmp", L"01-01-00-00-03.dmp",
                              L"01-01-00-00-04.dmp", L"01-01-00-00-05.dmp", L"01-01-00-00-06.dmp"};
  for (int i = 0; i < 6; ++i) {
    std::wstring path = home + planted[i];
    std::ofstream(path.c_str(), std::ios::binary) << "MDMP";
    // Written in 2001, a day apart: older than any new dump, in this order.
    HANDLE f = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ULARGE_INTEGER t;
    t.QuadPart = 126227808000000000ull + static_cast<ULONGLONG>(i) * 864000000000ull;
    FILETIME written = {t.LowPart, t.HighPart};
    SetFileTime(f, nullptr, nullptr, &written);
    CloseHandle(f);
  }
  std::ofstream((home + L"notes.dmp").c_str(), std::ios::binary) << "not a dump of ours";
  CrashRun run = RunVictim(Arguments(home, L"127.0.0.1:1", account, L"main"));
  EXPECT_EQ(run.exitCode, 0u);
  std::vector<std::wstring> kept, fresh;
  for (const std::wstring& name : FilesIn(home, L"*.dmp")) {
    bool old = std::find_if(std::begin(planted), std::end(planted), [&](const wchar_t* p) { return name == p; }) !=
               std::end(planted);
    (old || name == L"notes.dmp" ? kept : fresh).push_back(name);
  }
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::wstring>{L"01-01-00-00-03.dmp", L"01-01-00-00-04.dmp", L"01-01-00-00-05.dmp",
                                             L"01-01-00-00-06.dmp", L"notes.dmp"}));
  ASSERT_EQ(fresh.size(), 1u);
  EXPECT_EQ(ReadAll(home + fresh[0]).compare(0, 4, "MDMP"), 0) << "the new dump";
}

TEST_F(CrashHandlerTest, UnwritableHomeShowsTheErrorAndUploadsNothing) {
  std::wstring missing = home + L"missing\\";
  CrashRun run = RunVictim(Arguments(missing, FtpServer(), account, L"main"));
  EXPECT_EQ(run.exitCode, 0u);
  ASSERT_EQ(run.boxTexts.size(), 1u);
  // ERROR_PATH_NOT_FOUND, in lower-case hexadecimal.
  EXPECT_EQ(run.boxTexts[0], Wide(DualString(kDumpCreateFailed)) + L"3");
  std::vector<std::wstring> uploads =
      FilesIn(FromUnix(ports.at("ftproot")) + L"\\dumpfile\\", (account + L"-*").c_str());
  EXPECT_TRUE(uploads.empty());
}

TEST(UploadDump, RefusedLogInGivesTheConnectMessage) {
  std::map<std::string, std::string> ports = ServicePorts();
  ASSERT_TRUE(ports.count("ftp")) << "hm_services fixture not running";
  TestTempDir temp;
  DualString local = temp.Join(u"d.dmp");
  std::ofstream(Wide(local).c_str(), std::ios::binary) << "MDMP";
  DualString server(reinterpret_cast<const char16_t*>((L"127.0.0.1:" + Wide(ports["ftp"])).c_str()));
  EXPECT_EQ(Wide(UploadDump(server, u"dumpfile/x.dmp", local, u"hmdump", u"wrong")),
            Wide(DualString(kFtpConnectFailed)));
  // A name outside the upload folder is refused by the server: an error text.
  std::wstring name = L"outside-" + std::to_wstring(GetTickCount()) + L".dmp";
  DualString refused = UploadDump(server, reinterpret_cast<const char16_t*>(name.c_str()), local,
                                  u"hmdump", u"demo-dump-upload");
  EXPECT_FALSE(refused.IsEmpty());
}

}  // namespace
}  // namespace hm
