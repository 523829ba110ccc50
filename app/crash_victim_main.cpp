// Test program of the crash handler: installs it with the settings given on
// the command line, then crashes.
//   crash_victim.exe HOME_DIR PROGRAM_DIR FTP_SERVER FTP_USER FTP_PASSWORD ACCOUNT_ID MODE
// MODE "main" writes through a null pointer on the main thread; "thread"
// does it on a second thread, after writing that thread's id in decimal to
// HOME_DIR\crashing_thread.txt; "two" lets two threads crash at once (their
// ids go to crashing_thread.txt and crashing_thread2.txt). Windows
// subsystem, like the micro-client.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>

#include "app/crash_handler.h"

namespace {

hm::DualString Arg(wchar_t** argv, int i) {
  return hm::DualString(reinterpret_cast<const char16_t*>(argv[i]));
}

volatile int* nowhere = nullptr;
HANDLE startTogether = nullptr;  // manual-reset: releases both threads of "two"

struct ThreadStart {
  hm::DualString home;
  const char16_t* idFile;
};

DWORD WINAPI CrashingThread(void* param) {
  const ThreadStart* start = static_cast<ThreadStart*>(param);
  hm::DualString path(start->home);
  path += start->idFile;
  FILE* file = _wfopen(reinterpret_cast<const wchar_t*>(path.Wide()), L"wb");
  if (file != nullptr) {
    std::fprintf(file, "%lu", static_cast<unsigned long>(GetCurrentThreadId()));
    std::fclose(file);
  }
  if (startTogether != nullptr) WaitForSingleObject(startTogether, INFINITE);
  *nowhere = 1;
  return 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr || argc != 8) return 2;
  hm::CrashSettings settings;
  settings.homeDirectory = Arg(argv, 1);
  settings.programDirectory = Arg(argv, 2);
  settings.ftpServer = Arg(argv, 3);
  settings.ftpUser = Arg(argv, 4);
  settings.ftpPassword = Arg(argv, 5);
  hm::DualString id = Arg(argv, 6);
  settings.accountId = [id] { return id; };
  static hm::CrashHandler handler(settings);
  static ThreadStart first{settings.homeDirectory, u"crashing_thread.txt"};
  static ThreadStart second{settings.homeDirectory, u"crashing_thread2.txt"};
  if (lstrcmpW(argv[7], L"thread") == 0) {
    HANDLE thread = CreateThread(nullptr, 0, CrashingThread, &first, 0, nullptr);
    WaitForSingleObject(thread, INFINITE);
    return 3;  // not reached: the handler ends the process
  }
  if (lstrcmpW(argv[7], L"two") == 0) {
    startTogether = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE threads[2] = {CreateThread(nullptr, 0, CrashingThread, &first, 0, nullptr),
                         CreateThread(nullptr, 0, CrashingThread, &second, 0, nullptr)};
    Sleep(200);  // both are waiting on the event by now
    SetEvent(startTogether);
    WaitForMultipleObjects(2, threads, TRUE, INFINITE);
    return 3;
  }
  *nowhere = 1;
  return 3;
}
