// demo_page: the game platform's page with the plug-in, as a browser shows it.
// It loads npNxGamePlugin.dll through NPAPI (the shared page host: a
// top-level browser window, the plug-in's child window, the page's `window`
// and `location` objects) and plays the page's part of one game start:
//
//   CheckSafe, InitA, NeedUpdate, Download of the micro-client package; the
//   plug-in installs and starts Haulmark.exe, whose progress arrives as
//   "PMessage"/"SetCurPercent" calls; Haulmark.exe starts the game client
//   and the plug-in embeds Haulmark.exe's window in the page ("ShowGame");
//   the game client plays its scenario; then the page goes away and every
//   process of the road must end.
//
// What each side saw is written to the events file (one "MS<TAB>SIDE<TAB>TEXT"
// line each, MS counted from the page's first call; the first line holds the
// wall clock of that moment in Unix milliseconds), so that the caller can
// merge it with what the operator's services stored. The window tree that
// proves both embeddings and the measurements are printed and written too.
//
//   demo_page --plugin DLL --home HOMEPATH --page ADDRESS --package URL
//             --file FILE --version N --args TEXT --client-log PATH
//             --events PATH [--seconds N] [--idle N] [--screenshot-pause MS]
//
// HOMEPATH becomes %homepath% (the plug-in installs into the system drive +
// HOMEPATH + "\NxGame\"). Exit status 0 when every step of the road was seen,
// 1 with a message naming the failed step otherwise, 2 for bad arguments.
#include <windows.h>
#include <psapi.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "plugin/testing/np_page_host_win.h"

namespace {

using hm::testing::IntArg;
using hm::testing::NpBrowser;
using hm::testing::NpPage;
using hm::testing::PageCall;
using hm::testing::TextArg;

std::string Utf8(const std::wstring& text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
  return out;
}
std::string Utf8(const std::u16string& text) { return Utf8(std::wstring(text.begin(), text.end())); }

// What each side saw, in the order the page learnt of it.
class Timeline {
 public:
  Timeline() : start_(GetTickCount()) {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const uint64_t t = static_cast<uint64_t>(now.dwHighDateTime) << 32 | now.dwLowDateTime;
    startUnixMs_ = t / 10000 - 11644473600000ULL;
  }
  DWORD Since(DWORD tick) const { return tick - start_; }
  void Add(DWORD tick, const std::string& side, const std::string& text, bool print = true) {
    events_.push_back({Since(tick), side, text});
    if (print) {
      std::printf("[%7.3f s] %-12s %s\n", Since(tick) / 1000.0, side.c_str(), text.c_str());
      std::fflush(stdout);
    }
  }
  void Add(const std::string& side, const std::string& text, bool print = true) {
    Add(GetTickCount(), side, text, print);
  }
  bool Write(const std::wstring& path) const {
    std::ofstream out(Utf8(path), std::ios::binary);
    out << "start\t" << startUnixMs_ << "\n";
    for (const Event& e : events_) {
      std::string text = e.text;
      for (char& c : text) {
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
      }
      out << e.ms << "\t" << e.side << "\t" << text << "\n";
    }
    return static_cast<bool>(out);
  }

 private:
  struct Event {
    DWORD ms;
    std::string side;
    std::string text;
  };
  DWORD start_;
  uint64_t startUnixMs_;
  std::vector<Event> events_;
};

// The page's calls as they arrive; progress numbers are counted, not printed.
class PageCalls {
 public:
  PageCalls(NpPage* page, Timeline* timeline) : page_(page), timeline_(timeline) {}
  void Update() {
    std::vector<PageCall> calls = page_->Calls();
    for (; seen_ < calls.size(); ++seen_) {
      const PageCall& c = calls[seen_];
      std::string text = c.isNumber ? std::to_string(c.number) : Utf8(c.text);
      all_.push_back(c);
      bool progress = c.function == "SetCurPercent" || (c.function == "PMessage" && StartsWith(c.text, u"Percent="));
      if (progress) ++progressCalls_;
      // The first progress call of each kind is shown; the rest are counted.
      bool show = !progress || progressShown_[c.function]++ == 0;
      timeline_->Add(c.tick, "page", c.function + "(" + text + ")", show);
    }
  }
  bool Has(const std::string& function, const std::u16string& text) {
    Update();
    for (const PageCall& c : all_) {
      if (c.function == function && (text.empty() || c.text == text)) return true;
    }
    return false;
  }
  DWORD TickOf(const std::string& function, const std::u16string& text) {
    for (const PageCall& c : all_) {
      if (c.function == function && c.text == text) return c.tick;
    }
    return 0;
  }
  int progressCalls() const { return progressCalls_; }

 private:
  static bool StartsWith(const std::u16string& text, const char16_t* prefix) {
    return text.compare(0, std::char_traits<char16_t>::length(prefix), prefix) == 0;
  }
  NpPage* page_;
  Timeline* timeline_;
  size_t seen_ = 0;
  std::vector<PageCall> all_;
  int progressCalls_ = 0;
  std::map<std::string, int> progressShown_;
};

// New lines of a growing UTF-8 log file (the game client's).
class LogFollower {
 public:
  explicit LogFollower(std::wstring path) : path_(std::move(path)) {}
  std::vector<std::string> NewLines() {
    std::vector<std::string> lines;
    std::ifstream in(Utf8(path_), std::ios::binary);
    if (!in) return lines;
    in.seekg(static_cast<std::streamoff>(offset_));
    std::string line;
    while (std::getline(in, line)) {
      if (in.eof()) break;  // a line still being written
      offset_ += line.size() + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
      all_.push_back(line);
    }
    return lines;
  }
  bool Has(const std::string& prefix) const {
    for (const std::string& l : all_) {
      if (l.compare(0, prefix.size(), prefix) == 0) return true;
    }
    return false;
  }

 private:
  std::wstring path_;
  size_t offset_ = 0;
  std::vector<std::string> all_;
};

struct WindowSearch {
  const wchar_t* className;
  HWND found;
};

BOOL CALLBACK FindClassInTree(HWND window, LPARAM parameter) {
  auto* search = reinterpret_cast<WindowSearch*>(parameter);
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  if (std::wstring(name) == search->className) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

// A window of the class anywhere on the desktop, top-level or embedded.
HWND FindAnywhere(const wchar_t* className) {
  WindowSearch search{className, nullptr};
  EnumWindows(FindClassInTree, reinterpret_cast<LPARAM>(&search));
  if (search.found == nullptr) EnumChildWindows(GetDesktopWindow(), FindClassInTree, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

DWORD ProcessOf(HWND window) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  return process;
}

std::string Describe(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  RECT r = {};
  GetWindowRect(window, &r);
  char line[256];
  std::snprintf(line, sizeof line, "%s (process %lu, %ldx%ld at %ld,%ld%s)", Utf8(std::wstring(name)).c_str(),
                ProcessOf(window), r.right - r.left, r.bottom - r.top, r.left, r.top,
                IsWindowVisible(window) ? ", visible" : ", hidden");
  return line;
}

// From the game client's window up to the desktop, one line a level.
std::vector<std::string> WindowChain(HWND window) {
  std::vector<std::string> chain;
  for (HWND w = window; w != nullptr && w != GetDesktopWindow(); w = GetAncestor(w, GA_PARENT)) {
    chain.push_back(Describe(w));
  }
  return chain;
}

double ProcessorSeconds(HANDLE process) {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0.0;
  auto seconds = [](const FILETIME& t) {
    return (static_cast<uint64_t>(t.dwHighDateTime) << 32 | t.dwLowDateTime) / 1e7;
  };
  return seconds(kernel) + seconds(user);
}

SIZE_T PeakWorkingSet(HANDLE process) {
  PROCESS_MEMORY_COUNTERS counters = {};
  counters.cb = sizeof counters;
  return GetProcessMemoryInfo(process, &counters, sizeof counters) ? counters.PeakWorkingSetSize : 0;
}

struct Options {
  std::wstring plugin, home, page, package, file, version, args, clientLog, events;
  DWORD seconds = 600;
  DWORD idleSeconds = 10;
};

bool ParseOptions(int argc, wchar_t** argv, Options* o) {
  std::map<std::wstring, std::wstring*> texts = {
      {L"--plugin", &o->plugin},   {L"--home", &o->home},       {L"--page", &o->page},
      {L"--package", &o->package}, {L"--file", &o->file},       {L"--version", &o->version},
      {L"--args", &o->args},       {L"--client-log", &o->clientLog}, {L"--events", &o->events}};
  for (int i = 1; i + 1 < argc; i += 2) {
    std::wstring name = argv[i];
    if (texts.count(name)) {
      *texts[name] = argv[i + 1];
    } else if (name == L"--seconds") {
      o->seconds = wcstoul(argv[i + 1], nullptr, 10);
    } else if (name == L"--idle") {
      o->idleSeconds = wcstoul(argv[i + 1], nullptr, 10);
    } else {
      return false;
    }
  }
  if (argc % 2 == 0) return false;
  for (auto& entry : texts) {
    if (entry.second->empty()) return false;
  }
  return true;
}

// One game start from the page's side; Run() returns the exit status.
class Road {
 public:
  explicit Road(const Options& options) : o_(options), client_(options.clientLog) {}

  int Run() {
    SetEnvironmentVariableW(L"homepath", o_.home.c_str());
    std::string error;
    if (!browser_.Load(o_.plugin, &error)) return Fail("loading the plug-in", error);
    page_ = std::make_unique<NpPage>(&browser_, 1024, 700, Utf8(o_.page));
    if (!page_->ok()) return Fail("creating the plug-in on the page", "NPP_New, NPP_SetWindow or the scriptable object");
    calls_ = std::make_unique<PageCalls>(page_.get(), &timeline_);
    timeline_.Add("page", "loaded " + Utf8(o_.page) + " with the plug-in");

    // The page's order: CheckSafe, InitA, NeedUpdate, then Download.
    timeline_.Add("page", std::string("CheckSafe() = ") + (page_->CallBool("CheckSafe", {}) ? "true" : "false"));
    if (!page_->Call("InitA", {IntArg(kTopOffset)})) return Fail("InitA", Exception());
    timeline_.Add("page", "InitA(" + std::to_string(kTopOffset) + ")");
    std::string folder = Utf8(o_.file.substr(0, o_.file.find_last_of(L"/\\") == std::wstring::npos
                                                    ? 0
                                                    : o_.file.find_last_of(L"/\\")));
    std::string version = Utf8(o_.version);
    bool update = page_->CallBool("NeedUpdate", {TextArg(folder.c_str()), TextArg(version.c_str())});
    timeline_.Add("page", "NeedUpdate(\"" + folder + "\", \"" + version + "\") = " + (update ? "true" : "false"));
    if (!update) return Fail("NeedUpdate", "a fresh install directory must need the package");

    std::string url = Utf8(o_.package), file = Utf8(o_.file), args = Utf8(o_.args);
    downloadTick_ = GetTickCount();
    if (!page_->Call("Download", {TextArg(url.c_str()), TextArg(file.c_str()), TextArg(args.c_str())})) {
      return Fail("Download (the page check refused the page or the package)", Exception());
    }
    timeline_.Add("page", "Download(\"" + url + "\", \"" + file + "\", ...)");

    // The worker downloads, checks and starts the package: state 4.
    int32_t state = -1;
    bool started = Pump([&] {
      state = page_->CallInt("GetState");
      return state == 4 || state == 3;
    }, 120000);
    if (!started || state != 4) {
      return Fail("installing and starting the package (GetState " + std::to_string(state) + ")",
                  "the plug-in's PluginRecord.txt in the install directory");
    }
    timeline_.Add("page", "GetState() = 4, GetPercent() = " + std::to_string(page_->CallNumber("GetPercent")));

    // Haulmark.exe makes its window at once; the page knows its process from it.
    if (!Pump([&] { return FindAnywhere(L"Velmora") != nullptr; }, 60000)) {
      return Fail("the micro-client's window", "Haulmark.exe did not make its \"Velmora\" window");
    }
    HWND main = FindAnywhere(L"Velmora");
    haulmark_ = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | SYNCHRONIZE, FALSE, ProcessOf(main));
    timeline_.Add("page", "the micro-client runs: " + Describe(main));

    // Its download, reported to the page.
    if (!WaitForCall("PMessage", u"DownloadStart", 120000)) return Fail("\"DownloadStart\"", kTrace);
    if (!WaitForCall("PMessage", u"DownloadFinish", o_.seconds * 1000)) return Fail("\"DownloadFinish\"", kTrace);
    peakDuringDownload_ = PeakWorkingSet(haulmark_);
    if (calls_->progressCalls() == 0) return Fail("download progress", "no \"Percent=\" or \"SetCurPercent\" call");

    // The game client starts; the plug-in embeds the micro-client's window.
    if (!WaitForCall("PMessage", u"StartClient", 120000)) return Fail("\"StartClient\"", kTrace);
    if (!WaitForCall("PMessage", u"ShowGame", 120000)) {
      return Fail("\"ShowGame\" (the micro-client's window embedded in the page)", kTrace);
    }
    showGameTick_ = calls_->TickOf("PMessage", u"ShowGame");
    HWND game = nullptr;
    bool embedded = Pump([&] {
      game = FindAnywhere(L"HmSampleClient");
      if (game == nullptr || !IsWindowVisible(game)) return false;
      HWND parent = GetAncestor(game, GA_PARENT);
      return parent != nullptr && ProcessOf(parent) == GetProcessId(haulmark_) &&
             GetAncestor(parent, GA_PARENT) == page_->pluginWindow();
    }, 60000);
    const std::vector<std::string> chain = WindowChain(game != nullptr ? game : main);
    timeline_.Add("page", "window tree:");
    for (const std::string& line : chain) timeline_.Add("page", "  " + line);
    if (!embedded) return Fail("the embeddings (game client in the micro-client, the micro-client in the page)", kTrace);
    gameClient_ = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, ProcessOf(game));

    // The game client plays its scenario.
    if (!Pump([&] { return client_.Has("note scenario-done"); }, 180000)) {
      return Fail("the game client's scenario", "the game client's log (" + Utf8(o_.clientLog) + ")");
    }
    // The embedded client idles: what does the micro-client cost now?
    const double before = ProcessorSeconds(haulmark_);
    const DWORD from = GetTickCount();
    Pump([] { return false; }, o_.idleSeconds * 1000);
    const double used = ProcessorSeconds(haulmark_) - before;
    idleSeconds_ = (GetTickCount() - from) / 1000.0;
    idleCpu_ = used;

    // The page goes away: the browser destroys the plug-in's window and instance.
    timeline_.Add("page", "the page goes away");
    page_->Unload();
    bool ended = Pump([&] {
      return WaitForSingleObject(haulmark_, 0) == WAIT_OBJECT_0 &&
             (gameClient_ == nullptr || WaitForSingleObject(gameClient_, 0) == WAIT_OBJECT_0);
    }, 60000);
    DWORD code = 1;
    GetExitCodeProcess(haulmark_, &code);
    timeline_.Add("page", ended ? "the micro-client and the game client ended (exit code " + std::to_string(code) + ")"
                                : "processes still running after 60 s");
    Follow();
    if (!ended) return Fail("every process gone", kTrace);
    if (code != 0) return Fail("the micro-client's exit code", kTrace);
    Summary();
    timeline_.Write(o_.events);
    return 0;
  }

 private:
  static constexpr int kTopOffset = 24;
  static constexpr const char* kTrace = "the micro-client's TimeRecord.txt and the plug-in's PluginRecord.txt";

  std::string Exception() {
    std::string exception;
    page_->Call("GetState", {}, nullptr, &exception);
    return exception.empty() ? "the plug-in refused the call" : exception;
  }

  // What the game client logged since the last look.
  void Follow() {
    if (calls_) calls_->Update();
    for (const std::string& line : client_.NewLines()) {
      // Its field lines repeat the command line; a reply repeated at once
      // (the visibility every 100 ms) is counted, not listed.
      if (line.compare(0, 6, "field ") == 0) continue;
      if (line == lastClientLine_) {
        ++repeats_;
        continue;
      }
      if (repeats_ > 0) timeline_.Add("game client", "  (the line above " + std::to_string(repeats_) + " times more)");
      repeats_ = 0;
      lastClientLine_ = line;
      timeline_.Add("game client", line);
    }
  }
  std::string lastClientLine_;
  int repeats_ = 0;

  template <typename Done>
  bool Pump(Done done, DWORD timeoutMs) {
    return NpBrowser::PumpUntil([&] {
      Follow();
      return done();
    }, timeoutMs);
  }

  bool WaitForCall(const std::string& function, const std::u16string& text, DWORD timeoutMs) {
    return Pump([&] { return calls_->Has(function, text); }, timeoutMs);
  }

  void Summary() {
    std::printf("\n== measured\n");
    if (showGameTick_ != 0) {
      timeline_.Add("measured", "time to play (\"Download\" to \"ShowGame\"): " +
                                    Seconds(showGameTick_ - downloadTick_) + " s");
    }
    DWORD start = calls_->TickOf("PMessage", u"DownloadStart"), done = calls_->TickOf("PMessage", u"DownloadFinish");
    if (start != 0 && done != 0) {
      timeline_.Add("measured", "download (\"DownloadStart\" to \"DownloadFinish\"): " + Seconds(done - start) + " s");
    }
    timeline_.Add("measured", "micro-client peak working set up to \"DownloadFinish\": " +
                                  std::to_string(peakDuringDownload_ / 1024) + " KiB");
    char cpu[160];
    std::snprintf(cpu, sizeof cpu, "micro-client processor time with the embedded client idle: %.2f s in %.1f s (%.1f %% of one core)",
                  idleCpu_, idleSeconds_, idleSeconds_ > 0 ? 100.0 * idleCpu_ / idleSeconds_ : 0.0);
    timeline_.Add("measured", cpu);
  }

  static std::string Seconds(DWORD ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", ms / 1000.0);
    return text;
  }

  int Fail(const std::string& step, const std::string& detail) {
    Follow();
    std::fprintf(stderr, "demo_page: the road stopped at: %s (%s)\n", step.c_str(), detail.c_str());
    timeline_.Add("page", "FAILED: " + step);
    timeline_.Write(o_.events);
    return 1;
  }

  Options o_;
  NpBrowser browser_;
  std::unique_ptr<NpPage> page_;
  Timeline timeline_;
  std::unique_ptr<PageCalls> calls_;
  LogFollower client_;
  HANDLE haulmark_ = nullptr;
  HANDLE gameClient_ = nullptr;
  DWORD downloadTick_ = 0, showGameTick_ = 0;
  SIZE_T peakDuringDownload_ = 0;
  double idleCpu_ = 0, idleSeconds_ = 0;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::fputs("usage: demo_page --plugin DLL --home HOMEPATH --page ADDRESS --package URL --file FILE\n"
               "                 --version N --args TEXT --client-log PATH --events PATH [--seconds N] [--idle N]\n",
               stderr);
    return 2;
  }
  Road road(options);
  int status = road.Run();
  // A download worker of the plug-in may still be running: end here, as a
  // browser process that closes.
  std::fflush(stdout);
  ExitProcess(static_cast<UINT>(status));
}
