// Scheduler benchmark (a command that prints figures; not a test), in both
// builds (the Windows one runs under Wine):
//  1. for manifests of N entries with a full local list: from the compressed
//     manifest on disk (decode, read) through task generation to the first
//     scheduling passes: time per phase, peak memory, and the heap still in
//     use once generation is over, per entry; the inputs are made by one
//     process and measured by another, once per N;
//  2. the bytes written to the local list while 10,000 files complete.
//
//   scheduler_bench [--md5-only] [--dump DIR] [N...]     (default 10000 50000 100000)
//
// The manifests carry hmpack's SHA-256 attributes beside the MD5;
// --md5-only makes them as earlier publications did, for comparing the cost.
//
// --dump writes the tasks of every run (DIR/tasks_N.txt, table order, the
// temporary home replaced by "HOME\"), the first-download set
// (DIR/first_N.txt) and the final local list of the 10,000-file run
// (DIR/upgrade.xml), so two builds can be compared byte for byte.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/codepage.h"
#include "common/file_helpers.h"
#include "common/file_open.h"
#include "common/md5.h"
#include "common/sha256.h"
#include "compress/lzari_encoder.h"
#include "common/test_temp_dir.h"
#include "download/bench/process_probe.h"
#include "download/engine.h"
#include "download/file_ops.h"
#include "download/file_task.h"
#include "download/local_list.h"
#include "download/manifest.h"
#include "download/scheduler.h"
#include "download/task_dump.h"

namespace hm {
namespace {

class BenchHost : public SilentHost, public QuietSchedulerHost, public SchedulerEvents {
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

// A real MD5 text for entry i: the digest of its key, in lower case.
std::string DigestText(int i) {
  const std::string key = Key(i);
  CMD5Checksum md5;
  md5.Update(reinterpret_cast<const uint8_t*>(key.data()), key.size());
  uint8_t digest[16];
  md5.Final(digest);
  std::string text;
  for (uint8_t byte : digest) {
    static const char kDigits[] = "0123456789abcdef";
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

// Whether the manifests carry the SHA-256 attributes hmpack publishes
// beside the MD5 ("--md5-only": the shape of earlier publications).
bool gWithSha256 = true;

// A real SHA-256 text for entry i and a salt: the digest of its key.
std::string Sha256Text(int i, const char* salt) { return HexText(Sha256Of(Key(i) + salt)); }

// The text of a manifest of n entries; every tenth is marked for the first
// download, every third is compressed.
std::string BenchManifestText(int n) {
  std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<Files>\n";
  char line[512];
  for (int i = 0; i < n; ++i) {
    const bool compressed = i % 3 == 0;
    const int size = 1000 + i % 5000;
    std::snprintf(line, sizeof line,
                  "    <file file=\"%s\" ctime=\"1000\" md5=\"%s\" needcompress=\"%d\" size=\"%d\" "
                  "NeedFirstDownLoad=\"%s\" isres=\"0\" idx=\"%d\"",
                  Name(i).c_str(), DigestText(i).c_str(), compressed ? 1 : 0, size, i % 10 == 0 ? "1" : "0", i);
    text += line;
    if (gWithSha256) {
      text += " sha256=\"" + Sha256Text(i, "") + "\"";
      if (compressed) text += " unzipsize=\"" + std::to_string(size * 3) + "\" zipsha256=\"" + Sha256Text(i, "z") + "\"";
    }
    text += " />\n";
  }
  text += "</Files>\n";
  return text;
}

DualString ManifestZipPath(const DualString& home) {
  DualString path(home);
  path += u"data\\system\\newupgrade.xml.zip";
  return path;
}

DualString ManifestXmlPath(const DualString& home) {
  DualString path(home);
  path += u"data\\system\\newupgrade.xml";
  return path;
}

// The manifest as FetchManifest finds it after the download: LZARI-encoded.
void WriteCompressedManifest(int n, const DualString& home) {
  std::string text = BenchManifestText(n);
  LzariEncoder::Options fast;
  fast.chainDepth = 16;
  fast.optimalParse = false;
  std::vector<uint8_t> encoded =
      EncodeBuffer(reinterpret_cast<const uint8_t*>(text.data()), text.size(), fast);
  DualString zip = ManifestZipPath(home);
  EnsureParentDirectory(zip);
  UniqueFile file = OpenFile(zip, "wb");
  if (!file || std::fwrite(encoded.data(), 1, encoded.size(), file.get()) != encoded.size()) {
    std::fprintf(stderr, "cannot write the manifest\n");
    std::exit(1);
  }
}

// Decoded, then read like a fetched manifest.
void ReadBenchManifest(DownloadEngine& engine, int n, const DownloadSource& source) {
  WriteCompressedManifest(n, source.home);
  if (!DecodeAndReadManifest(engine, ManifestZipPath(source.home), ManifestXmlPath(source.home), source)) {
    std::fprintf(stderr, "cannot read the manifest\n");
    std::exit(1);
  }
}

// A local list of n entries: one in twenty has another MD5 (needs download).
void WriteLocalList(int n, const DualString& home) {
  SilentHost host;
  LocalFileList list;
  for (int i = 0; i < n; ++i) {
    Md5Digest md5 = Md5Digest::FromNarrow(DigestText(i % 20 == 0 ? i + n : i).c_str());
    list.UpdateEntry(1000, i % 3 == 0 ? 1 : 0, DualString(Key(i).c_str()), md5);
  }
  list.Save(home, host);
}

using bench::HeapInUse;
using bench::PeakMegabytes;

// Writes `table`'s task dump with the temporary home replaced by "HOME\".
void DumpTable(const std::string& path, TaskTable& table, const DualString& home) {
  DualString temp(path.c_str());
  temp += u".raw";
  SaveTaskDump(temp, table);
  std::string bytes;
  if (UniqueFile in = OpenFile(temp, "rb")) {
    char buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, in.get())) > 0) bytes.append(buffer, got);
  }
  DualString homeCopy(home);
  std::string homeText = homeCopy.Narrow();
  std::string out;
  for (size_t at = 0;;) {
    size_t found = bytes.find(homeText, at);
    out.append(bytes, at, found == std::string::npos ? std::string::npos : found - at);
    if (found == std::string::npos) break;
    out += "HOME\\";
    at = found + homeText.size();
  }
  if (UniqueFile file = OpenFile(DualString(path.c_str()), "wb")) std::fwrite(out.data(), 1, out.size(), file.get());
  std::remove(NarrowFilePath(temp).c_str());
}

// The measured run over inputs made beforehand in `source.home`.
void GenerationRun(int n, const DownloadSource& source, const std::string& dumpDir) {
  {
    BenchHost host(u"1");
    DownloadEngine engine(host, nullptr);  // reads manifests it wrote itself
    DownloadScheduler scheduler(engine, host, host, source.home);
    const size_t heapBefore = HeapInUse();
    const double processBefore = bench::CurrentMegabytes();

    auto start = std::chrono::steady_clock::now();
    engine.localFileList.LoadAhead(source.home, host);  // as the scheduler does before the manifest
    if (!DecodeAndReadManifest(engine, ManifestZipPath(source.home), ManifestXmlPath(source.home), source)) {
      std::fprintf(stderr, "cannot read the manifest\n");
      std::exit(1);
    }
    double manifest = Seconds(start);
    const double peakTasks = PeakMegabytes();
    auto phase = std::chrono::steady_clock::now();
    engine.localFileList.Get(source.home, host);  // what is left of the list's load
    double localList = Seconds(phase);
    const double peakList = PeakMegabytes();
    phase = std::chrono::steady_clock::now();
    scheduler.GenerateTasks();
    double generation = Seconds(phase);
    const size_t heapAfter = HeapInUse();
    phase = std::chrono::steady_clock::now();
    scheduler.DownloadTick();  // admits the first-download set
    scheduler.DownloadTick();  // a scheduling pass that starts transfers
    double passes = Seconds(phase);
    // The phases only: the memory probes between them (a walk of the whole
    // heap) are the benchmark's, not the engine's.
    double total = manifest + localList + generation + passes;
    int64_t decoded = 0;
    FileSizeOf(ManifestXmlPath(source.home), &decoded);
    if (!dumpDir.empty()) {
      DumpTable(dumpDir + "/tasks_" + std::to_string(n) + ".txt", engine.taskIndex, source.home);
      DumpTable(dumpDir + "/first_" + std::to_string(n) + ".txt", scheduler.ActiveTasks(), source.home);
    }
    // The list is read beside the manifest: its share of the heap is what
    // freeing it gives back; the tasks' share is the rest.
    const size_t heapWithList = HeapInUse();
    engine.localFileList.Free();
    const size_t heapList = heapWithList - HeapInUse();
    const size_t heapTasks = heapAfter - heapBefore - heapList;
    std::printf("%7d entries: decode+read %6.3f s, local list %6.3f s, generation %6.3f s, two ticks %6.3f s, "
                "disk to first pass %6.3f s (%5.1f us/entry); first set %5d; peak %6.1f MiB "
                "(%5.1f after the manifest, %5.1f after the local list; %4.1f before reading); "
                "heap after generation %6.1f MiB "
                "(%4.0f B/entry: tasks %4.0f, local list %4.0f; decoded manifest %5.1f MiB, %3.0f B/entry)\n",
                n, manifest, localList, generation, passes, total, total * 1e6 / n, scheduler.Counters().firstTotal,
                PeakMegabytes(), peakTasks, peakList, processBefore, (heapAfter - heapBefore) / 1048576.0,
                static_cast<double>(heapAfter - heapBefore) / n, static_cast<double>(heapTasks) / n,
                static_cast<double>(heapList) / n, decoded / 1048576.0, static_cast<double>(decoded) / n);
    scheduler.StopDownloads();
  }
}

// One N: the inputs by one process, the measured run by another.
void MeasureInChildren(int n, const std::string& dumpDir) {
  TestTempDir dir;
  DualString home = dir.Path();
  std::string homeText = ToUtf8(home.Wide(), home.length);
  std::vector<std::string> args{"--make", std::to_string(n), homeText};
  if (!gWithSha256) args.push_back("--md5-only");
  if (bench::RunSelf(args) != 0) {
    std::fprintf(stderr, "cannot make the inputs\n");
    std::exit(1);
  }
  args = {"--run", std::to_string(n), homeText};
  if (!dumpDir.empty()) args.insert(args.end(), {"--dump", dumpDir});
  if (bench::RunSelf(args) != 0) {
    std::fprintf(stderr, "the measured run failed\n");
    std::exit(1);
  }
}

// 10,000 files completing 30 per pass (the most transfers that run at once).
void LocalListBytes(const std::string& dumpDir) {
  const int n = 10000;
  TestTempDir dir;
  DownloadSource source = BenchSource(dir);
  BenchHost host(u"0");
  DownloadEngine engine(host, nullptr);  // reads manifests it wrote itself
  DownloadScheduler scheduler(engine, host, host, source.home);
  ReadBenchManifest(engine, n, source);
  scheduler.GenerateTasks();
  std::vector<FileTask*> tasks;
  for (engine.taskIndex.Rewind(); !engine.taskIndex.AtEnd(); engine.taskIndex.Advance()) {
    FileTask* task = engine.taskIndex.Current();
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
    for (int k = 0; k < 30 && done < tasks.size(); ++k) engine.SetLoadState(tasks[done++], kLoadComplete);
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
  if (!dumpDir.empty()) {
    DualString copy((dumpDir + "/upgrade.xml").c_str());
    std::remove(NarrowFilePath(copy).c_str());
    if (!RenameFile(list, copy)) std::fprintf(stderr, "cannot keep the local list\n");
  }
  scheduler.StopDownloads();
}

}  // namespace
}  // namespace hm

namespace {

hm::DualString FromArgument(const char* text) {
  std::u16string wide;
  hm::FromUtf8(text, std::strlen(text), &wide);
  return hm::DualString(wide.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  std::string dumpDir;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--md5-only") hm::gWithSha256 = false;
  }
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--md5-only") {
      continue;
    } else if (arg == "--dump" && i + 1 < argc) {
      dumpDir = argv[++i];
    } else if ((arg == "--make" || arg == "--run") && i + 2 < argc) {
      // A child's part: `--make N HOME` or `--run N HOME [--dump DIR]`.
      int n = std::atoi(argv[i + 1]);
      hm::DownloadSource source;
      source.home = FromArgument(argv[i + 2]);
      source.cdnAddress = u"http://127.0.0.1:9/";
      source.resourceAddress = u"http://127.0.0.1:9/";
      source.clientVersion = u"b1";
      if (i + 4 < argc && std::string(argv[i + 3]) == "--dump") dumpDir = argv[i + 4];
      if (arg == "--make") {
        hm::WriteLocalList(n, source.home);
        hm::WriteCompressedManifest(n, source.home);
      } else {
        hm::GenerationRun(n, source, dumpDir);
      }
      std::fflush(stdout);
      return 0;
    } else if (arg == "--help" || arg == "-h" || std::atoi(argv[i]) <= 0) {
      std::printf(
          "usage: scheduler_bench [--md5-only] [--dump DIR] [N...]\n"
          "  For each N (default 10000 50000 100000 manifest entries, with a full local list):\n"
          "  time per phase and per entry from the compressed manifest on disk to the first\n"
          "  scheduling passes, peak memory after each phase, the heap per entry left after\n"
          "  task generation; then the bytes written to the local file list. Each measured run\n"
          "  is a process of its own. --dump DIR writes the tasks and the list for comparing\n"
          "  two builds. The manifests carry the SHA-256 attributes of a publication\n"
          "  (sha256; unzipsize and zipsha256 on compressed entries) beside the MD5;\n"
          "  --md5-only leaves them out, as in earlier publications.\n"
          "  scheduler_bench --make N HOME / --run N HOME [--dump DIR]: one run's parts.\n");
      return arg == "--help" || arg == "-h" ? 0 : 2;
    } else {
      sizes.push_back(std::atoi(argv[i]));
    }
  }
  if (sizes.empty()) sizes = {10000, 50000, 100000};
  for (int n : sizes) hm::MeasureInChildren(n, dumpDir);
  hm::LocalListBytes(dumpDir);
  return 0;
}
