/*
 * Finds and terminates one process by executable name inside a folder on Windows.
 * KillProcessByName enables the debug privilege and walks a Toolhelp process snapshot, matching
 * the snapshot's name exactly. It opens each match and checks its full path with InFolder against
 * a folder normalised by Comparable. It then calls TerminateProcess with retries and waits for the
 * process to end.
 */
#include "common/processes.h"

#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <cstring>
#include <cwchar>
#include <string>

#include "common/unique_handle_win.h"

namespace hm {
namespace {

// "\" separators, upper case: paths compared as the file system does.
std::wstring Comparable(std::wstring path) {
  for (wchar_t& c : path) c = c == L'/' ? L'\\' : c;
  // Upper-casing both sides makes "c:/Games" and "C:\GAMES" compare equal.
  if (!path.empty()) ::CharUpperBuffW(&path[0], static_cast<DWORD>(path.size()));
  return path;
}

bool InFolder(HANDLE process, const std::wstring& folder) {
  wchar_t path[MAX_PATH * 4] = L"";
  // A null module gives the process's own executable; n at or above the buffer size means the path
  // was cut off, so it is refused rather than compared.
  DWORD n = ::GetModuleFileNameExW(process, nullptr, path, MAX_PATH * 4);
  if (n == 0 || n >= MAX_PATH * 4 || folder.empty()) return false;
  return Comparable(path).compare(0, folder.size(), folder) == 0;
}

}  // namespace

bool EnableDebugPrivilege() {
  UniqueHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.put())) {
    return false;
  }
  TOKEN_PRIVILEGES privileges;
  std::memset(&privileges, 0, sizeof privileges);
  if (!LookupPrivilegeValueW(nullptr, SE_DEBUG_NAME, &privileges.Privileges[0].Luid)) return false;
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (!AdjustTokenPrivileges(token.get(), FALSE, &privileges, sizeof privileges, nullptr,
                             nullptr)) {
    return false;
  }
  // AdjustTokenPrivileges also succeeds when the privilege was not granted, so the last error
  // tells the two cases apart.
  return GetLastError() == ERROR_SUCCESS;  // not ERROR_NOT_ALL_ASSIGNED
}

KillResult KillProcessByName(const DualString& exeName, const DualString& folder) {
  if (exeName.IsEmpty() || folder.IsEmpty()) return KillResult::kNotFound;
  DualString name(exeName);
  const wchar_t* wanted = reinterpret_cast<const wchar_t*>(name.Wide());
  DualString folderCopy(folder);
  std::wstring within = Comparable(reinterpret_cast<const wchar_t*>(folderCopy.Wide()));
  // The trailing "\" keeps "...\OTHER HOM\" from matching a path under "...\OTHER HOME\".
  if (within.back() != L'\\') within += L'\\';
  // The result is ignored: without the privilege OpenProcess may fail for some processes, which
  // are then skipped below.
  EnableDebugPrivilege();
  UniqueFileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  // A failed snapshot gives kFailed rather than kNotFound, since no process could be looked at.
  if (!snapshot) return KillResult::kFailed;
  PROCESSENTRY32W entry;
  std::memset(&entry, 0, sizeof entry);
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
       more = Process32NextW(snapshot.get(), &entry)) {
    if (entry.th32ProcessID == 0 || std::wcscmp(entry.szExeFile, wanted) != 0) continue;
    UniqueHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_TERMINATE | SYNCHRONIZE,
                                     FALSE, entry.th32ProcessID));
    // A process that cannot be opened with these rights, or that lies outside the folder, is
    // passed over and not counted as a failure.
    if (!process || !InFolder(process.get(), within)) continue;
    for (int attempt = 1; attempt <= kKillAttempts; ++attempt) {
      if (TerminateProcess(process.get(), 0)) {
        // Waits up to kKillExitWaitMs; kKilled is returned whatever the wait yields.
        WaitForSingleObject(process.get(), kKillExitWaitMs);
        return KillResult::kKilled;
      }
      if (attempt < kKillAttempts) Sleep(kKillRetryDelayMs);
    }
    return KillResult::kFailed;
  }
  return KillResult::kNotFound;
}

}  // namespace hm
