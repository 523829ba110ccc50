// hmfetch: runs the download engine headless, as the micro-client would after
// a server was chosen, until the first-download set of a CDN deployment is on
// disk or a time limit passes. For operators checking a deployment, and for
// the end-to-end runs of the project.
//
//   hmfetch [--timeout SECONDS] [--on-demand 0|1] [--paced-by-transfers | --eager-passes]
//           [--game NAME]
//           HOME_DIR COMMAND_LINE
//
// COMMAND_LINE is the micro-client's own: comma-separated KEY=value items
// ("cdnurl=", "version=", "resurl=", "ID=", "Ip=", "charIndex=", ...).
// Exit status: 0 complete, 1 failed or timed out, 2 bad usage.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <memory>
#include <thread>

#include "app/command_line.h"
#include "app/home_directory.h"
#include "app/launch_records.h"
#include "app/operator_keys.h"
#include "app/release_trust.h"
#include "common/release_statement.h"
#include "common/signature_check.h"
#include "common/time_record.h"
#include "common/codepage.h"
#include "common/file_helpers.h"
#include "common/file_open.h"
#include "console_host.h"
#include "download/decompress.h"
#include "download/decompress.h"
#include "download/engine.h"
#include "download/file_task.h"
#include "download/manifest.h"
#include "download/scheduler.h"

namespace hm {
namespace {

// No transfer runs and no decode is under way for the tasks being worked:
// everything the last pass started is done.
bool TransfersSettled(DownloadEngine& engine, DownloadScheduler& scheduler) {
  if (engine.scheduledRunning.load() != 0) return false;
  TaskTable& active = scheduler.ActiveTasks();
  for (active.Rewind(); !active.AtEnd(); active.Advance()) {
    FileTask* task = active.Current();
    if (task != nullptr && (task->binthread || task->loadstate.load() == kLoadDecompressing)) return false;
  }
  return true;
}

constexpr const char* kUsage =
    "usage: hmfetch [--timeout SECONDS] [--on-demand 0|1] [--paced-by-transfers | --eager-passes]\n"
    "               [--game NAME]\n"
    "               HOME_DIR COMMAND_LINE\n"
    "  Downloads the first-download set of the game that COMMAND_LINE names\n"
    "  (the micro-client's comma-separated KEY=value items: cdnurl=, version=,\n"
    "  resurl=, ID=, Ip=, charIndex=, ...) into HOME_DIR, at the engine's real\n"
    "  one-second tick, printing the status texts and a progress line.\n"
    "  --timeout SECONDS   give up after this long (default 600)\n"
    "  --on-demand 0|1     1 (default): only the files needed first; 0: every file\n"
    "  --paced-by-transfers  run each scheduling pass as soon as the last one's\n"
    "                      transfers and decodes are done, not once a second: the\n"
    "                      passes the scheduler's own rules need (tick and budget)\n"
    "  --eager-passes      as the micro-client with \"eagerpasses=1\": besides the\n"
    "                      tick, a pass runs as soon as a transfer or decode ends\n"
    "  --game NAME         the game whose signed manifests are taken (default\n"
    "                      Velmora); like the micro-client, a manifest whose\n"
    "                      statement is older than one accepted before (recorded\n"
    "                      in HOME_DIR and in the profile's Haulmark folder) is refused\n"
    "  Exit status: 0 complete, 1 failed or timed out, 2 bad usage.\n";

struct Options {
  int timeoutSeconds = 600;
  bool onDemand = true;
  bool pacedByTransfers = false;
  bool eagerPasses = false;
  std::string game = kDemoGameName;
  std::string home;
  std::string commandLine;
};

bool ParseOptions(int argc, char** argv, Options* options) {
  int positional = 0;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if ((arg == "--timeout" || arg == "--on-demand") && i + 1 < argc) {
      char* end = nullptr;
      long value = std::strtol(argv[++i], &end, 10);
      if (end == argv[i] || *end != 0 || value < 0) return false;
      if (arg == "--timeout") options->timeoutSeconds = static_cast<int>(value);
      else options->onDemand = value != 0;
    } else if (arg == "--game" && i + 1 < argc) {
      options->game = argv[++i];
      if (options->game.empty()) return false;
    } else if (arg == "--paced-by-transfers") {
      options->pacedByTransfers = true;
    } else if (arg == "--eager-passes") {
      options->eagerPasses = true;
    } else if (arg == "-h" || arg == "--help") {
      return false;
    } else if (positional == 0) {
      options->home = arg;
      ++positional;
    } else if (positional == 1) {
      options->commandLine = arg;
      ++positional;
    } else {
      return false;
    }
  }
  return positional == 2 && options->timeoutSeconds > 0 && !(options->pacedByTransfers && options->eagerPasses);
}

// The home directory as the engine writes paths: "\" separators and a
// trailing "\".
DualString HomePath(const std::string& given) {
  std::string path = given;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  if (path.empty() || path.back() != '\\') path += '\\';
  DualString out(path.c_str());
  return out;
}

void Fail(const char* message) {
  std::fprintf(stderr, "hmfetch: %s\n", message);
}

// The driver's loop waits for its next timer here, or less when the engine
// asks for an eager pass.
class LoopWaker : public PassWaker {
 public:
  void WakeForPass() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      wanted_ = true;
    }
    wake_.notify_one();
  }
  // Waits until `until` or a wish for a pass; whether a pass is wanted
  // (the wish is then taken).
  bool WaitUntil(std::chrono::steady_clock::time_point until) {
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait_until(lock, until, [this] { return wanted_; });
    bool wanted = wanted_;
    wanted_ = false;
    return wanted;
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool wanted_ = false;
};

// Ends the process when the whole run, the manifest stage included (it runs
// inside StartDownload and may wait on a slow server), outlasts --timeout.
class Watchdog {
 public:
  explicit Watchdog(int seconds)
      : thread_([this, seconds] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (done_.wait_for(lock, std::chrono::seconds(seconds), [this] { return finished_; })) return;
          std::fprintf(stderr, "hmfetch: timed out after %d s\n", seconds);
          std::fflush(stderr);
          std::fflush(stdout);
          std::_Exit(1);
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      finished_ = true;
    }
    done_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  std::thread thread_;
};

int Run(const Options& options) {
  DualString home = HomePath(options.home);
  if (!CreatePathDirectories(home)) {
    Fail("cannot create the home directory");
    return 1;
  }
  SetHomeDirectory(home);
  SetTimeRecordFolder(HomeDirectory);
  DualString timeRecord(home);
  timeRecord += u"TimeRecord.txt";
  RemoveFile(timeRecord);

  GameInstance instance;
  ParseCommandLine(DualString(options.commandLine.c_str()), instance, currentServer);
  if (instance.charIndex == -1) {
    std::random_device device;
    instance.charIndex = static_cast<int32_t>(device() % 4) + 1;
  }
  if (currentServer.cdnAddress == u"-1" || currentServer.clientVersion == u"-1") {
    Fail("the command line needs cdnurl= and version=");
    return 2;
  }
  std::printf("home %s, character slot %d\n", options.home.c_str(), instance.charIndex);

  // The host and the engine outlive a transfer that would not stop (see the
  // end): they are made here and let go only when every thread is done.
  std::unique_ptr<ConsoleHost> hostOwner(new ConsoleHost(options.onDemand));
  ConsoleHost& host = *hostOwner;
  host.target.accountId = instance.ID;
  host.target.characterSlot = instance.charIndex;
  host.target.serverAddress = currentServer.serverAddress;
  host.target.clientVersion = currentServer.clientVersion;
  host.target.cdnAddress = currentServer.cdnAddress;
  host.target.resourceAddress = currentServer.resourceAddress;
  host.target.autoStart = currentServer.autoStart == u"1";
  // Manifests are taken only with the operator's signature (the keys built in).
  if (OperatorPublicKeysAreDemo()) std::fprintf(stderr, "hmfetch: demo signing key: not for release\n");
  std::unique_ptr<DownloadEngine> engineOwner(
      new DownloadEngine(host, std::make_shared<PublicKeyVerifier>(OperatorPublicKeys())));
  DownloadEngine& engine = *engineOwner;
  engine.SetGameName(options.game);
  engine.SetProfileSerialRecord(PlayerSerialRecord());
  DownloadScheduler scheduler(engine, host, host, home);
  scheduler.SetThreadNumber(host.ServerInfo(u"threadnum"));
  // Outlives a transfer that would not stop, as the engine does.
  std::unique_ptr<LoopWaker> wakerOwner(new LoopWaker);
  LoopWaker& waker = *wakerOwner;
  if (options.eagerPasses) {
    scheduler.SetEagerPasses(true);
    engine.SetPassWaker(&waker);
  }
  std::thread worker([&engine] { DecompressWorker(engine); });

  int64_t finishedFiles = 0;
  int64_t finishedBytes = 0;
  host.onFinished = [&] {
    finishedFiles = scheduler.Counters().firstTotal;
    finishedBytes = scheduler.Counters().totalBytes;
  };

  auto start = std::chrono::steady_clock::now();
  auto deadline = start + std::chrono::seconds(options.timeoutSeconds);
  Watchdog watchdog(options.timeoutSeconds + 2);  // the loop below normally ends first
  host.SetTimer(kTimerTick, 1000);
  scheduler.StartDownload();
  int64_t lastBytes = 0;
  auto lastTime = start;
  int32_t passes = 0;
  int32_t startPass = -1;  // the pass that reported "DownloadStart"
  int32_t eagerPasses = 0;
  while (!host.firstDownloadDone && !host.needsServerChoice) {
    int32_t id;
    int64_t wait;
    if (!host.NextTimer(&id, &wait)) break;
    auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait);
    if (options.pacedByTransfers && id == kTimerTick) {
      while (!TransfersSettled(engine, scheduler) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      due = std::chrono::steady_clock::now();
    }
    if (due > deadline) break;
    if (options.eagerPasses) {
      if (waker.WaitUntil(due)) {
        scheduler.EagerPass();
        ++eagerPasses;
        continue;
      }
    } else {
      std::this_thread::sleep_until(due);
    }
    host.TimerFired(id);
    scheduler.OnTimer(id);
    if (id == kTimerTick) {
      ++passes;
      if (startPass < 0 && host.started) startPass = passes;
    }
    const SchedulerCounters& counters = scheduler.Counters();
    if (id == kTimerTick && counters.firstTotal > 0 && !host.firstDownloadDone) {
      auto now = std::chrono::steady_clock::now();
      double seconds = std::chrono::duration<double>(now - lastTime).count();
      double rate = seconds > 0 ? (counters.downloadedBytes - lastBytes) / seconds : 0;
      lastBytes = counters.downloadedBytes;
      lastTime = now;
      std::printf("[progress] %d/%d files, %.1f/%.1f MB, %.2f MB/s, %d running\n",
                  counters.doneCount, counters.firstTotal, counters.downloadedBytes / 1048576.0,
                  counters.totalBytes / 1048576.0, rate / 1048576.0, engine.scheduledRunning.load());
      std::fflush(stdout);
    }
  }

  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  int status = 0;
  if (host.firstDownloadDone) {
    std::printf("first-download set complete: %lld files, %.1f MB in %.1f s\n",
                static_cast<long long>(finishedFiles), finishedBytes / 1048576.0, elapsed);
    if (startPass > 0) {
      std::printf("scheduling passes: %d; from the one that reported \"DownloadStart\" to the one that "
                  "finished: %d intervals%s\n",
                  passes, passes - startPass, options.pacedByTransfers ? " (each pass as soon as the last one's work was done)" : "");
    }
    if (options.eagerPasses) std::printf("eager passes: %d\n", eagerPasses);
  } else if (host.needsServerChoice) {
    Fail("the command line names no account (ID=) or server (Ip=)");
    status = 1;
  } else if (engine.taskIndex.Count() == 0) {
    Fail("the manifest could not be fetched (see the status lines above)");
    status = 1;
  } else {
    std::fprintf(stderr, "hmfetch: timed out after %.0f s: %d of %d files complete\n", elapsed,
                 scheduler.Counters().doneCount, scheduler.Counters().firstTotal);
    status = 1;
  }
  const bool allStopped = scheduler.StopDownloads();
  engine.stopFlag = true;
  worker.join();
  if (!allStopped) {
    // A transfer thread still runs: it keeps using the engine and its host
    // until the process ends.
    engineOwner.release();
    hostOwner.release();
    wakerOwner.release();
  }
  return status;
}

}  // namespace
}  // namespace hm

int main(int argc, char** argv) {
  hm::Options options;
  if (!hm::ParseOptions(argc, argv, &options)) {
    std::fputs(hm::kUsage, stderr);
    return 2;
  }
  return hm::Run(options);
}
