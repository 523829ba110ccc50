#include "download/bench/process_probe.h"

#include <windows.h>
#include <psapi.h>

#include "common/codepage.h"
#include "common/unique_handle_win.h"

namespace hm {
namespace bench {

double PeakMegabytes() {
  PROCESS_MEMORY_COUNTERS counters = {};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0.0;
  return counters.PeakWorkingSetSize / 1048576.0;
}

double CurrentMegabytes() {
  PROCESS_MEMORY_COUNTERS counters = {};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0.0;
  return counters.WorkingSetSize / 1048576.0;
}

size_t HeapInUse() {
  // Every heap of the process: the C runtime's allocations live in one of them.
  HANDLE heaps[64];
  DWORD count = GetProcessHeaps(64, heaps);
  size_t used = 0;
  for (DWORD i = 0; i < count && i < 64; ++i) {
    if (!HeapLock(heaps[i])) continue;
    PROCESS_HEAP_ENTRY entry = {};
    while (HeapWalk(heaps[i], &entry)) {
      if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) used += entry.cbData;
    }
    HeapUnlock(heaps[i]);
  }
  return used;
}

namespace {

// One argument as the C runtime splits a command line back: quoted, with
// the backslashes before a quote (and at the end) doubled.
std::wstring Quoted(const std::wstring& arg) {
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

}  // namespace

int RunSelf(const std::vector<std::string>& args) {
  wchar_t self[MAX_PATH * 4];
  DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
  if (n == 0 || n >= MAX_PATH * 4) return -1;
  // Every argument quoted: the benchmark's folders have spaces in their names.
  std::wstring line = Quoted(self);
  for (const std::string& a : args) {
    std::u16string wide;
    if (!FromUtf8(a.data(), a.size(), &wide)) return -1;
    line += L" " + Quoted(std::wstring(wide.begin(), wide.end()));
  }
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(self, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) return -1;
  UniqueProcessInfo child(process);
  WaitForSingleObject(child.process.get(), INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(child.process.get(), &code);
  return static_cast<int>(code);
}

}  // namespace bench
}  // namespace hm
