// Scheduler benchmark (a command that prints figures; not a test):
//  1. task generation and the first scheduling passes for manifests of N
//     entries with a full local list: time and peak memory, one process per N;
//  2. the bytes written to the local list while 10,000 files complete.
//
//   scheduler_bench [N...]     (default 10000 50000 100000)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <tinyxml.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/file_helpers.h"
#include "common/test_temp_dir.h"
#include "download/engine_state.h"
#include "download/file_ops.h"
#include "download/file_task.h"
#include "download/local_list.h"
#include "download/manifest.h"
#include "download/scheduler.h"

namespace hm {
namespace {

class BenchHost : public QuietSchedulerHost {
 public:
  explicit BenchHost(const char16_t* onDemand) : onDemand_(onDemand) {
    target.accountId = u"bench";
    target.characterSlot = 1;
    target.serverAddress = u"127.0.0.1";
    target.cdnAddress = u"http://127.0.0.1:9/";  // refused at once
    target.resourceAddress = u"http://127.0.0.1:9/";
    target.clientVersion = u"b1";
  }
  DownloadTarget Target() override { return target; }
  DualString ServerInfo(const char16_t* key) override {
    return DualString(key) == u"gameresource_isdownload" ? DualString(onDemand_) : DualString(u"");
  }

 private:
  const char16_t* onDemand_;
  DownloadTarget target;
};

DownloadSource BenchSource(const TestTempDir& dir) {
  DownloadSource source;
  source.home = dir.Path();
  source.cdnAddress = u"http://127.0.0.1:9/";
  source.resourceAddress = u"http://127.0.0.1:9/";
  source.clientVersion = u"b1";
  return source;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

std::string Name(int i) {
  static const char* kinds[] = {"Scene", "Effect", "Sound", "UI", "Terrain", "Monster"};
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "data/GameResources/%s/%03d/res_%06d.tresource", kinds[i % 6], i % 97, i);
  return buffer;
}

std::string Key(int i) {
  DualString key(Name(i).c_str());
  return key.NormalizePath();
}

// A manifest of n entries; every tenth is marked for the first download.
void ReadBenchManifest(int n, const DownloadSource& source) {
  TiXmlDocument document;
  TiXmlElement* files = new TiXmlElement("Files");
  document.LinkEndChild(files);
  for (int i = 0; i < n; ++i) {
    TiXmlElement* e = new TiXmlElement("file");
    e->SetAttribute("file", Name(i).c_str());
    e->SetAttribute("ctime", 1000);
    e->SetAttribute("md5", ("M" + std::to_string(i)).c_str());
    e->SetAttribute("needcompress", i % 3 == 0 ? 1 : 0);
    e->SetAttribute("size", 1000 + i % 5000);
    e->SetAttribute("NeedFirstDownLoad", i % 10 == 0 ? "1" : "0");
    e->SetAttribute("isres", 0);
    e->SetAttribute("idx", i);
    files->LinkEndChild(e);
  }
  ReadManifest(document, source);
}

// A local list of n entries: one in twenty has another MD5 (needs download).
void WriteLocalList(int n, const DualString& home) {
  for (int i = 0; i < n; ++i) {
    DualString md5((i % 20 == 0 ? "X" : "M" + std::to_string(i)).c_str());
    UpdateLocalEntry(1000, i % 3 == 0 ? 1 : 0, DualString(Key(i).c_str()), md5);
  }
  SaveLocalList(home);
  FreeLocalList();
}

void GenerationRun(int n) {
  TestTempDir dir;
  DownloadSource source = BenchSource(dir);
  WriteLocalList(n, source.home);

  BenchHost host(u"1");
  SetDownloadHost(&host);
  DownloadScheduler scheduler(host, source.home);

  auto start = std::chrono::steady_clock::now();
  ReadBenchManifest(n, source);
  double manifest = Seconds(start);
  start = std::chrono::steady_clock::now();
  scheduler.GenerateTasks();
  double generation = Seconds(start);
  start = std::chrono::steady_clock::now();
  scheduler.DownloadTick();  // admits the first-download set
  scheduler.DownloadTick();  // a scheduling pass that starts transfers
  double passes = Seconds(start);
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%7d entries: manifest read %7.3f s, generation %7.3f s, two ticks %7.3f s, "
              "first set %5d, peak memory %6.1f MB\n",
              n, manifest, generation, passes, scheduler.firstTotal, usage.ru_maxrss / 1024.0);
  std::fflush(stdout);
  scheduler.StopDownloads();
  SetDownloadHost(nullptr);
}

// 10,000 files completing 30 per pass (the most transfers that run at once).
void LocalListBytes() {
  const int n = 10000;
  TestTempDir dir;
  DownloadSource source = BenchSource(dir);
  BenchHost host(u"0");
  SetDownloadHost(&host);
  DownloadScheduler scheduler(host, source.home);
  ReadBenchManifest(n, source);
  scheduler.GenerateTasks();
  std::vector<FileTask*> tasks;
  for (taskIndex.Rewind(); !taskIndex.AtEnd(); taskIndex.Advance()) {
    FileTask* task = taskIndex.Current();
    task->bprocing = 1;  // admitted, but never started: the test completes them
    task->bover = 0;
    task->npc = 0;
    tasks.push_back(task);
  }
  DualString list = dir.Join(u"data\\system\\upgrade.xml");
  uint64_t written = 0;
  uint64_t perFileEstimate = 0;
  size_t done = 0;
  int passes = 0;
  auto start = std::chrono::steady_clock::now();
  while (done < tasks.size()) {
    for (int k = 0; k < 30 && done < tasks.size(); ++k) SetLoadState(tasks[done++], kLoadComplete);
    scheduler.DownloadTick();
    ++passes;
    int64_t size = 0;
    FileSizeOf(list, &size);
    written += size;
  }
  double seconds = Seconds(start);
  // Saved after every file instead: list sizes 1..n entries.
  int64_t finalSize = 0;
  FileSizeOf(list, &finalSize);
  double perEntry = static_cast<double>(finalSize) / n;
  for (int k = 1; k <= n; ++k) perFileEstimate += static_cast<uint64_t>(perEntry * k);
  std::printf("local list during a %d-file download: %d saves, %.1f MB written in %.2f s "
              "(saved after every file it would be about %.0f MB); final list %.2f MB\n",
              n, passes, written / 1048576.0, seconds, perFileEstimate / 1048576.0, finalSize / 1048576.0);
  scheduler.StopDownloads();
  SetDownloadHost(nullptr);
}

}  // namespace
}  // namespace hm

int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {10000, 50000, 100000};
  for (int n : sizes) {
    // One process per size, so the peak memory is that size's alone.
    pid_t child = fork();
    if (child == 0) {
      hm::GenerationRun(n);
      std::fflush(stdout);
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
  }
  hm::LocalListBytes();
  return 0;
}
