// demo_page: plays the web page's plug-in window for the main job. Starts
// Haulmark.exe with the page's command line and ",PHWND=" of its own window,
// prints every text the micro-client sends to that window, and once the
// first download is finished ("DownloadFinished") and the game client it
// started is shown in the micro-client's window ("ClassName=Velmora", and the
// client's window a child of the micro-client's), closes the micro-client as
// a page that goes away does (WM_CLOSE) and waits for its "GameOver".
// Measured on the way: the time from "DownloadStart" to "DownloadFinished",
// and the micro-client's processor time while it sits idle afterwards.
//
//   demo_page HAULMARK_EXE COMMAND_LINE [SECONDS [IDLE_SECONDS]]
//
// Exit status: 0 when the download finished, the game client was embedded and
// the program shut down in order, 1 otherwise (time limit, no window, no
// embedded client, no "GameOver", exit code).
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

std::vector<std::wstring> texts;
std::vector<DWORD> arrivals;  // tick count of each text

LRESULT CALLBACK PageProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COPYDATA) {
    const COPYDATASTRUCT* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    if (data != nullptr && data->lpData != nullptr) {
      const wchar_t* text = static_cast<const wchar_t*>(data->lpData);
      size_t count = data->cbData / sizeof(wchar_t);
      std::wstring line(text, wcsnlen(text, count));
      texts.push_back(line);
      arrivals.push_back(::GetTickCount());
      // Progress texts arrive every second; the rest is printed.
      if (line.compare(0, 8, L"Percent=") != 0) {
        int n = ::WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, nullptr, 0, nullptr, nullptr);
        std::string utf8(n > 0 ? n - 1 : 0, '\0');
        if (n > 1) ::WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, &utf8[0], n, nullptr, nullptr);
        std::printf("[page] %s\n", utf8.c_str());
        std::fflush(stdout);
      }
    }
    return TRUE;
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

bool Received(const wchar_t* text) {
  for (const std::wstring& t : texts) {
    if (t == text) return true;
  }
  return false;
}

// When `text` first arrived; false when it has not.
bool ArrivalOf(const wchar_t* text, DWORD* tick) {
  for (size_t i = 0; i < texts.size(); ++i) {
    if (texts[i] == text) {
      *tick = arrivals[i];
      return true;
    }
  }
  return false;
}

// The process's user and kernel time, in seconds.
double ProcessorSeconds(HANDLE process) {
  FILETIME created, exited, kernel, user;
  if (!::GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0.0;
  auto seconds = [](const FILETIME& t) {
    return (static_cast<uint64_t>(t.dwHighDateTime) << 32 | t.dwLowDateTime) / 1e7;
  };
  return seconds(kernel) + seconds(user);
}

// Pumps this thread's messages until `done` or the deadline.
template <typename Done>
bool PumpUntil(Done done, DWORD deadline) {
  while (!done()) {
    if (static_cast<LONG>(::GetTickCount() - deadline) >= 0) return false;
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  }
  return true;
}

struct Found {
  DWORD process;
  HWND window;
};

BOOL CALLBACK FindVelmora(HWND window, LPARAM param) {
  Found* found = reinterpret_cast<Found*>(param);
  DWORD process = 0;
  ::GetWindowThreadProcessId(window, &process);
  wchar_t name[64] = L"";
  ::GetClassNameW(window, name, 64);
  if (process == found->process && std::wcscmp(name, L"Velmora") == 0) {
    found->window = window;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fputs("usage: demo_page HAULMARK_EXE COMMAND_LINE [SECONDS [IDLE_SECONDS]]\n", stderr);
    return 2;
  }
  const std::wstring exe = argv[1];
  const DWORD seconds = argc > 3 ? static_cast<DWORD>(std::wcstoul(argv[3], nullptr, 10)) : 600;
  const DWORD idleSeconds = argc > 4 ? static_cast<DWORD>(std::wcstoul(argv[4], nullptr, 10)) : 0;
  WNDCLASSW page = {};
  page.lpfnWndProc = PageProcedure;
  page.hInstance = ::GetModuleHandleW(nullptr);
  page.lpszClassName = L"HaulmarkDemoPage";
  ::RegisterClassW(&page);
  HWND window = ::CreateWindowW(L"HaulmarkDemoPage", L"demo page", WS_OVERLAPPEDWINDOW, 0, 0, 800, 600, nullptr,
                                nullptr, page.hInstance, nullptr);
  if (window == nullptr) return 1;

  std::wstring directory = exe.substr(0, exe.find_last_of(L"\\") + 1);
  std::wstring line = L"\"" + exe + L"\" " + argv[2] + L",PHWND=" +
                      std::to_wstring(reinterpret_cast<intptr_t>(window));
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!::CreateProcessW(exe.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, directory.c_str(), &startup,
                        &process)) {
    std::fprintf(stderr, "demo_page: cannot start the micro-client (%lu)\n", ::GetLastError());
    return 1;
  }
  ::CloseHandle(process.hThread);
  const DWORD deadline = ::GetTickCount() + seconds * 1000;
  bool finished = PumpUntil([] { return Received(L"DownloadFinished"); }, deadline);
  Found found = {process.dwProcessId, nullptr};
  ::EnumWindows(FindVelmora, reinterpret_cast<LPARAM>(&found));
  if (!finished) std::fprintf(stderr, "demo_page: no \"DownloadFinished\" within %lu s\n", seconds);
  DWORD started = 0, done = 0;
  if (finished && ArrivalOf(L"DownloadStart", &started) && ArrivalOf(L"DownloadFinished", &done)) {
    std::printf("[page] measured: \"DownloadStart\" to \"DownloadFinished\" in %.1f s\n", (done - started) / 1000.0);
  }
  // The game client starts once the first download is done and asks to be
  // shown ("cmd_brigtclient:"): the micro-client tells the page its window,
  // with the client's window inside it.
  bool embedded = false;
  if (finished) {
    // The window is told first; the client's window is moved in right after.
    embedded = PumpUntil(
        [&] {
          if (!Received(L"ClassName=Velmora")) return false;
          ::EnumWindows(FindVelmora, reinterpret_cast<LPARAM>(&found));
          HWND client =
              found.window != nullptr ? ::FindWindowExW(found.window, nullptr, L"HmSampleClient", nullptr) : nullptr;
          return client != nullptr && ::GetAncestor(client, GA_PARENT) == found.window && ::IsWindowVisible(client);
        },
        ::GetTickCount() + 60000);
    if (embedded) {
      std::printf("[page] the game client's window is shown inside the micro-client's window\n");
    } else {
      std::fputs("demo_page: the game client was not embedded in the micro-client's window\n", stderr);
    }
  }
  if (finished && idleSeconds > 0) {
    // Nothing is transferring now: what does the micro-client cost?
    const double before = ProcessorSeconds(process.hProcess);
    const DWORD from = ::GetTickCount();
    PumpUntil([] { return false; }, from + idleSeconds * 1000);
    const double used = ProcessorSeconds(process.hProcess) - before;
    const double wall = (::GetTickCount() - from) / 1000.0;
    std::printf("[page] measured: the idle micro-client used %.2f s of processor time in %.1f s (%.1f %% of one core)\n",
                used, wall, wall > 0 ? 100.0 * used / wall : 0.0);
  }
  if (found.window == nullptr) std::fputs("demo_page: no \"Velmora\" window\n", stderr);
  // The page goes away: the plug-in closes the micro-client.
  if (found.window != nullptr) ::PostMessageW(found.window, WM_CLOSE, 0, 0);
  bool ended = PumpUntil([&] { return ::WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0; },
                         ::GetTickCount() + 60000);
  DWORD code = 1;
  if (!ended) {
    std::fputs("demo_page: the micro-client did not end after WM_CLOSE\n", stderr);
    ::TerminateProcess(process.hProcess, 1);
  }
  ::GetExitCodeProcess(process.hProcess, &code);
  ::CloseHandle(process.hProcess);
  bool gameOver = Received(L"GameOver");
  if (!gameOver) std::fputs("demo_page: no \"GameOver\" from the micro-client\n", stderr);
  std::printf("[page] micro-client ended with %lu\n", code);
  return finished && embedded && ended && gameOver && code == 0 ? 0 : 1;
}
