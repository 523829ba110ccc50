// The unhandled-exception filter: token and privilege, DbgHelp, the dump
// file, the player's message boxes, the FTP upload and the end of the process.
#include <windows.h>
#include <dbghelp.h>
#include <wininet.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/crash_handler.h"
#include "common/unique_handle_win.h"

namespace hm {
namespace {

// Bounds every step of the upload, so a silent FTP server cannot keep a
// crashed process alive.
constexpr DWORD kFtpTimeoutMs = 10000;

CRITICAL_SECTION dumpLock;
bool dumpLockReady = false;

using MiniDumpWriteDumpFn = BOOL(WINAPI*)(HANDLE, DWORD, HANDLE, MINIDUMP_TYPE,
                                          PMINIDUMP_EXCEPTION_INFORMATION,
                                          PMINIDUMP_USER_STREAM_INFORMATION,
                                          PMINIDUMP_CALLBACK_INFORMATION);

const wchar_t* W(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }
const wchar_t* W(DualString& text) { return reinterpret_cast<const wchar_t*>(text.Wide()); }

void SetTimeouts(HINTERNET handle) {
  DWORD value = kFtpTimeoutMs;
  InternetSetOptionW(handle, INTERNET_OPTION_CONNECT_TIMEOUT, &value, sizeof value);
  InternetSetOptionW(handle, INTERNET_OPTION_SEND_TIMEOUT, &value, sizeof value);
  InternetSetOptionW(handle, INTERNET_OPTION_RECEIVE_TIMEOUT, &value, sizeof value);
  InternetSetOptionW(handle, INTERNET_OPTION_DATA_SEND_TIMEOUT, &value, sizeof value);
  InternetSetOptionW(handle, INTERNET_OPTION_DATA_RECEIVE_TIMEOUT, &value, sizeof value);
}

// The text of an internet error, at most 254 characters.
DualString InternetErrorText(DWORD error) {
  wchar_t buffer[255] = {};
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
                           GetModuleHandleW(L"wininet.dll"), error, 0, buffer, 255, nullptr);
  if (n == 0) {
    n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                       buffer, 255, nullptr);
  }
  if (n == 0) {
    swprintf(buffer, 255, L"Internet error %lu", static_cast<unsigned long>(error));
  }
  buffer[254] = 0;
  return DualString(reinterpret_cast<const char16_t*>(buffer));
}

// Enables or disables one privilege; `previous` receives the old state.
bool SetPrivilege(HANDLE token, const wchar_t* name, bool enable, TOKEN_PRIVILEGES* previous) {
  TOKEN_PRIVILEGES wanted = {};
  if (!LookupPrivilegeValueW(nullptr, name, &wanted.Privileges[0].Luid)) return false;
  wanted.PrivilegeCount = 1;
  wanted.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
  DWORD size = sizeof *previous;
  return AdjustTokenPrivileges(token, FALSE, &wanted, sizeof wanted, previous, &size) &&
         GetLastError() == ERROR_SUCCESS;
}

bool OpenSelfToken(HANDLE* token) {
  const DWORD access = TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY;
  if (OpenThreadToken(GetCurrentThread(), access, TRUE, token)) return true;
  if (GetLastError() != ERROR_NO_TOKEN) return false;
  return OpenProcessToken(GetCurrentProcess(), access, token);
}

HMODULE LoadDbgHelp(const DualString& programDirectory) {
  DualString local(programDirectory);
  local += u"DBGHELP.DLL";
  HMODULE module = LoadLibraryW(W(local));
  if (module == nullptr) module = LoadLibraryW(L"DBGHELP.DLL");
  return module;
}

// Deletes the dumps of the home directory beyond the newest kDumpsKept;
// `written` (the one just written) is never deleted.
void PruneDumps(const DualString& home, const DualString& written) {
  DualString pattern(home);
  pattern += u"*.dmp";
  std::vector<DumpFile> files;
  WIN32_FIND_DATAW found;
  UniqueFindHandle find(FindFirstFileW(W(pattern), &found));
  if (!find) return;
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    uint64_t written = (static_cast<uint64_t>(found.ftLastWriteTime.dwHighDateTime) << 32) |
                       found.ftLastWriteTime.dwLowDateTime;
    files.push_back(DumpFile{DualString(reinterpret_cast<const char16_t*>(found.cFileName)), written});
  } while (FindNextFileW(find.get(), &found));
  find.reset();
  for (const DualString& name : DumpsBeyond(std::move(files), kDumpsKept)) {
    if (name.View() == written.View()) continue;
    DualString path(home);
    path += name;
    DeleteFileW(W(path));
  }
}

// Writes the dump and uploads it; the text for the player's last message
// box (empty for none).
DualString DumpAndUpload(CrashHandler* handler, HANDLE token, EXCEPTION_POINTERS* pointers) {
  const CrashSettings& settings = handler->settings();
  UniqueModule dbghelp(LoadDbgHelp(settings.programDirectory));
  if (!dbghelp) return DualString(kNoDbgHelp);
  auto writeDump = reinterpret_cast<MiniDumpWriteDumpFn>(
      reinterpret_cast<void*>(GetProcAddress(dbghelp.get(), "MiniDumpWriteDump")));
  if (writeDump == nullptr) return DualString(kNoMiniDumpWriteDump);
  // One moment names both the local file and the remote one.
  SYSTEMTIME now;
  GetLocalTime(&now);
  CrashTime time{now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
  handler->dumpPath = settings.homeDirectory;
  handler->dumpPath += DumpFileName(time);
  UniqueFileHandle file(CreateFileW(W(handler->dumpPath), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  DualString message;
  if (!file) {
    message = kDumpCreateFailed;
    message.AppendHex(GetLastError());
    return message;
  }
  TOKEN_PRIVILEGES previous = {};
  bool adjusted = SetPrivilege(token, SE_DEBUG_NAME, true, &previous);
  MINIDUMP_EXCEPTION_INFORMATION exception = {GetCurrentThreadId(), pointers, FALSE};
  // The dump leaves this machine: the small type. MiniDumpNormal holds the
  // exception record, the thread list with each thread's registers and
  // stack, the module list and basic system facts; no heap, no data
  // segments, no handles. FilterMemory keeps of the stacks only what
  // rebuilds a call stack (the values that point into modules and stacks),
  // so text on a stack (an account key being sent) is not carried;
  // FilterModulePaths drops the folders of the module paths (they may name
  // the player).
  const MINIDUMP_TYPE type =
      static_cast<MINIDUMP_TYPE>(MiniDumpNormal | MiniDumpFilterMemory | MiniDumpFilterModulePaths);
  BOOL written = writeDump(GetCurrentProcess(), GetCurrentProcessId(), file.get(), type, &exception, nullptr, nullptr);
  if (adjusted) {
    AdjustTokenPrivileges(token, FALSE, &previous, sizeof previous, nullptr, nullptr);
  }
  if (written) {
    MessageBoxW(nullptr, W(kCrashApology), nullptr, MB_OK);
    message = kDumpWrittenPrefix;
    message += handler->dumpPath;
  }
  file.reset();  // closed before the upload reads it
  if (written) PruneDumps(settings.homeDirectory, DumpFileName(time));
  DualString id = settings.accountId ? settings.accountId() : DualString();
  UploadDump(settings.ftpServer, RemoteDumpName(id, time), handler->dumpPath,
             settings.ftpUser, settings.ftpPassword);  // its result is not shown
  return message;
}

LONG WINAPI WriteCrashDump(EXCEPTION_POINTERS* pointers) {
  CrashHandler* handler = crashHandler;
  if (handler == nullptr) return EXCEPTION_CONTINUE_SEARCH;
  handler->exceptionPointers = pointers;
  DualString message;
  {
    UniqueHandle token;
    if (!OpenSelfToken(token.put())) return EXCEPTION_CONTINUE_SEARCH;
    // Held from here to the end of the process: a second crashing thread
    // waits, and neither truncates nor interleaves with the first one's dump
    // file, whose name may be the same within one second.
    EnterCriticalSection(&dumpLock);
    message = DumpAndUpload(handler, token.get(), pointers);
  }
  if (!message.IsEmpty()) MessageBoxW(nullptr, W(message), nullptr, MB_OK);
  TerminateProcess(GetCurrentProcess(), 0);
  return EXCEPTION_EXECUTE_HANDLER;  // not reached
}

}  // namespace

CrashHandler::CrashHandler(CrashSettings settings) : settings_(std::move(settings)) {
  crashHandler = this;
  if (!dumpLockReady) {
    InitializeCriticalSection(&dumpLock);
    dumpLockReady = true;
  }
  previousFilter_ = reinterpret_cast<void*>(SetUnhandledExceptionFilter(WriteCrashDump));
}

CrashHandler::~CrashHandler() {
  SetUnhandledExceptionFilter(reinterpret_cast<LPTOP_LEVEL_EXCEPTION_FILTER>(previousFilter_));
  if (crashHandler == this) crashHandler = nullptr;
}

DualString UploadDump(const DualString& server, const DualString& remoteName,
                      const DualString& localPath, const DualString& user,
                      const DualString& password) {
  std::u16string host(DualString(server).Wide());
  INTERNET_PORT port = INTERNET_DEFAULT_FTP_PORT;
  size_t colon = host.rfind(u':');
  if (colon != std::u16string::npos) {
    port = static_cast<INTERNET_PORT>(DualString(host.substr(colon + 1).c_str()).ToInt());
    host.resize(colon);
  }
  UniqueInternet session(InternetOpenW(nullptr, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
  if (!session) return InternetErrorText(GetLastError());
  SetTimeouts(session.get());
  DualString userText(user);
  DualString passwordText(password);
  // Active mode: no INTERNET_FLAG_PASSIVE.
  UniqueInternet connection(InternetConnectW(session.get(), W(host.c_str()), port, W(userText),
                                             W(passwordText), INTERNET_SERVICE_FTP, 0, 1));
  if (!connection) return DualString(kFtpConnectFailed);
  SetTimeouts(connection.get());
  DualString remote(remoteName);
  DualString local(localPath);
  // Looked up first, as a fresh listing; whatever it finds does not matter.
  WIN32_FIND_DATAW found;
  UniqueInternet(FtpFindFirstFileW(connection.get(), W(remote), &found, INTERNET_FLAG_RELOAD, 1)).reset();
  if (!FtpPutFileW(connection.get(), W(local), W(remote), FTP_TRANSFER_TYPE_BINARY, 1)) {
    return InternetErrorText(GetLastError());
  }
  return DualString(u"");
}

}  // namespace hm
