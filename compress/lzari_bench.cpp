// LZARI benchmark: throughput and compression ratio over a directory of
// files, in-process and one process per file.
//
//   lzari_bench corpus DIR [--runs N] [--process-runs K] [--cli PROGRAM]
//   lzari_bench decode DIR [--runs N]
//                             decode only: the corpus is encoded once, then
//                             the decoder and the plain decoder
//                             (lzari_plain_decoder.h, the classic decoder's
//                             shape) take turns over it, N runs each
//   lzari_bench e IN OUT      encode one file (what the per-process timing runs)
//   lzari_bench d IN OUT      decode one file
//
// The per-process timing runs this program's own e/d commands: a stand-alone
// coder linked with the codec alone, as the classic program is. With --cli it
// runs "PROGRAM compress IN OUT" and
// "PROGRAM decompress IN OUT" instead.
// Figures are MB/s (10^6 bytes) of original data.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "compress/lzari.h"
#include "compress/lzari_encoder.h"
#include "compress/lzari_plain_decoder.h"

// Passed to posix_spawn so that each timed child process inherits this process's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// Goals: three times the classic decoder, no slower than the classic
// encoder, no larger output (whole-process medians on the corpus).
constexpr double kClassicDecode = 12.4;
// Encode goal in MB/s of original data; the in-process and whole-process encode rates are each
// held to it directly, with higher counting as met.
constexpr double kClassicEncode = 5.5;
// Compressed size over original size; PrintLine treats lower as better, so for example 0.450 meets
// this goal and 0.470 does not.
constexpr double kClassicRatio = 0.459;

// False only when the file cannot be opened; otherwise `out` is replaced with every byte the
// stream yields.
bool ReadAll(const std::string& path, Bytes* out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  out->assign(std::istreambuf_iterator<char>(f), {});
  return true;
}

double Seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// Takes the vector by value so sorting leaves the caller's order alone; with an even count it
// averages the two middle values, e.g. {1, 3, 4, 9} gives 3.5. Every caller passes at least one
// value.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

class FileSource : public hm::ByteSource {
 public:
  explicit FileSource(std::FILE* f) : f_(f) {}
  // fread returns 0 both at the end and on an error, so ferror tells them apart. Nothing read with
  // the error flag set is -1; otherwise the count is returned, and 0 means the end.
  std::ptrdiff_t Read(uint8_t* buffer, size_t size) override {
    size_t n = std::fread(buffer, 1, size, f_);
    return n == 0 && std::ferror(f_) ? -1 : static_cast<std::ptrdiff_t>(n);
  }

 private:
  std::FILE* f_;
};

class FileSink : public hm::ByteSink {
 public:
  explicit FileSink(std::FILE* f) : f_(f) {}
  // True only when every byte was handed to the stream.
  bool Write(const uint8_t* data, size_t size) override { return std::fwrite(data, 1, size, f_) == size; }

 private:
  std::FILE* f_;
};

// One file through the codec, streaming, as a stand-alone coder program would.
int CodeOne(bool encode, const char* in, const char* out) {
  if (!encode) return hm::LZARI().DecodeFile(out, in) ? 0 : 1;
  std::FILE* src = std::fopen(in, "rb");
  if (!src) return 1;
  std::FILE* dst = std::fopen(out, "wb");
  if (!dst) return 1;
  std::fseek(src, 0, SEEK_END);
  long size = std::ftell(src);
  std::fseek(src, 0, SEEK_SET);
  FileSource source(src);
  FileSink sink(dst);
  bool ok = hm::LzariEncoder().Encode(source, static_cast<uint64_t>(size), sink) == hm::LzariEncoder::Status::kOk;
  std::fclose(src);
  // The close result counts because buffered bytes may only fail to reach the file when it is
  // flushed at close.
  return std::fclose(dst) == 0 && ok ? 0 : 1;
}

// Seconds from just before the spawn to the child's exit, so process start-up is part of the
// figure. -1 when the spawn fails or the child does not exit normally with status 0. posix_spawn
// does not search PATH, so argv[0] must be a path.
double RunProcess(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  // posix_spawn takes non-const pointers but does not change the strings; `args` must stay alive
  // until the spawn returns.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  auto t0 = Clock::now();
  pid_t pid;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  auto t1 = Clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return Seconds(t0, t1);
}

// `data` holds the original bytes; `stream` holds their encoding, filled in later by the benchmark
// loops.
struct FileData {
  std::string name;
  std::string path;
  Bytes data;
  Bytes stream;
};

void PrintLine(const char* what, double mbs, double goal, bool higherIsBetter, const char* unit) {
  bool met = higherIsBetter ? mbs >= goal : mbs <= goal;
  std::printf("  %-28s %8.3f %-5s goal %s %6.3f  %s\n", what, mbs, unit, higherIsBetter ? ">=" : "<=",
              goal, met ? "met" : "NOT MET");
}

// Skips anything that is not a regular file and fails on the first file it cannot read. A
// directory error and an empty directory both report "no files". Sorting by name keeps the run
// order and the class tables the same from run to run.
bool LoadCorpus(const std::string& dir, std::vector<FileData>* files) {
  std::error_code ec;
  // With an error_code the iterator does not throw: a missing directory sets `ec` and yields no
  // entries.
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    if (!e.is_regular_file()) continue;
    FileData f;
    f.name = e.path().filename().string();
    f.path = e.path().string();
    if (!ReadAll(f.path, &f.data)) {
      std::fprintf(stderr, "cannot read %s\n", f.path.c_str());
      return false;
    }
    files->push_back(std::move(f));
  }
  if (ec || files->empty()) {
    std::fprintf(stderr, "no files in %s\n", dir.c_str());
    return false;
  }
  std::sort(files->begin(), files->end(), [](const FileData& a, const FileData& b) { return a.name < b.name; });
  return true;
}

// Decoding alone, the decoder against the plain decoder in the same run:
// their runs alternate, so a machine that gets busier slows both alike.
int DecodeOnly(int argc, char** argv) {
  std::string dir = argv[2];
  int runs = 5;
  // Options are read in pairs, so an option given last with no value is ignored. Runs are at least
  // 1, so Median always has values.
  for (int i = 3; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--runs")) runs = std::max(1, std::atoi(argv[i + 1]));
    else {
      std::fprintf(stderr, "unknown option %s\n", argv[i]);
      return 2;
    }
  }
  std::vector<FileData> files;
  if (!LoadCorpus(dir, &files)) return 1;
  uint64_t original = 0;
  for (auto& f : files) {
    // Encoded once, outside the timed loop: only decoding is measured here.
    f.stream = hm::EncodeBuffer(f.data.data(), f.data.size());
    original += f.data.size();
  }
  std::vector<double> fast, plain;
  // Per class: bytes and the decoder's time in each run.
  std::map<std::string, std::pair<uint64_t, std::vector<double>>> byClass;
  for (const auto& f : files) {
    // The class is the name up to its first underscore, or the whole name when it has none
    // ("text_a.txt" gives "text").
    auto& c = byClass[f.name.substr(0, f.name.find('_'))];
    c.first += f.data.size();
    // One slot per run; every file of the class adds its time into the same slot.
    c.second.assign(runs, 0.0);
  }
  for (int run = 0; run < runs; ++run) {
    double t = 0, tp = 0;
    for (const auto& f : files) {
      Bytes back;
      // Room for the declared length plus the up to 59 extra bytes Decode may write, so that no
      // reallocation falls inside the timed span.
      back.reserve(f.data.size() + 64);
      auto t0 = Clock::now();
      hm::LZARI::Status s = hm::DecodeBuffer(f.stream.data(), f.stream.size(), &back);
      auto t1 = Clock::now();
      Bytes again = hm::lzari::PlainDecode(f.stream);
      auto t2 = Clock::now();
      // Checked after both timings so the comparison stays outside them; any mismatch ends the
      // benchmark with exit 1.
      if (s != hm::LZARI::Status::kOk || back != f.data || again != f.data) {
        std::fprintf(stderr, "decode failed: %s\n", f.name.c_str());
        return 1;
      }
      t += Seconds(t0, t1);
      tp += Seconds(t1, t2);
      byClass[f.name.substr(0, f.name.find('_'))].second[run] += Seconds(t0, t1);
    }
    fast.push_back(t);
    plain.push_back(tp);
  }
  // Each rate is the whole corpus in MB divided by the median total seconds of one run.
  const double rate = original / 1e6 / Median(fast), plainRate = original / 1e6 / Median(plain);
  std::printf("LZARI decode: %zu files, %.1f MB (median of %d alternating runs)\n", files.size(),
              original / 1e6, runs);
  std::printf("  decoder                      %8.3f MB/s\n", rate);
  std::printf("  plain decoder                %8.3f MB/s\n", plainRate);
  std::printf("  decoder per class (MB/s):");
  // Per class: the class's bytes divided by the median of its per-run decode times.
  for (const auto& c : byClass) std::printf(" %s %.1f", c.first.c_str(), c.second.first / 1e6 / Median(c.second.second));
  std::printf("\n");
  std::printf("  decode is %.2f times the plain decoder in this run, %.2f times the classic decoder's %.1f MB/s\n",
              rate / plainRate, rate / kClassicDecode, kClassicDecode);
  return 0;
}

int Corpus(int argc, char** argv) {
  std::string dir = argv[2];
  // A `--process-runs` of 0 skips the whole-process part entirely.
  int runs = 5, processRuns = 3;
  std::string cli;
  for (int i = 3; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--runs")) runs = std::max(1, std::atoi(argv[i + 1]));
    else if (!std::strcmp(argv[i], "--process-runs")) processRuns = std::max(0, std::atoi(argv[i + 1]));
    else if (!std::strcmp(argv[i], "--cli")) cli = argv[i + 1];
    else {
      std::fprintf(stderr, "unknown option %s\n", argv[i]);
      return 2;
    }
  }
  std::vector<FileData> files;
  if (!LoadCorpus(dir, &files)) return 1;
  std::error_code ec;
  uint64_t original = 0, compressed = 0;
  std::map<std::string, std::pair<uint64_t, uint64_t>> byClass;
  std::vector<double> encodeTimes, decodeTimes;
  // Each run encodes and decodes every file again; `f.stream` keeps the last run's encoding, which
  // the size totals below use.
  for (int run = 0; run < runs; ++run) {
    double enc = 0, dec = 0;
    for (auto& f : files) {
      auto t0 = Clock::now();
      f.stream = hm::EncodeBuffer(f.data.data(), f.data.size());
      auto t1 = Clock::now();
      Bytes back;
      back.reserve(f.data.size() + 64);
      hm::LZARI::Status s = hm::DecodeBuffer(f.stream.data(), f.stream.size(), &back);
      auto t2 = Clock::now();
      if (s != hm::LZARI::Status::kOk || back != f.data) {
        std::fprintf(stderr, "round trip failed: %s\n", f.name.c_str());
        return 1;
      }
      enc += Seconds(t0, t1);
      dec += Seconds(t1, t2);
    }
    encodeTimes.push_back(enc);
    decodeTimes.push_back(dec);
  }
  for (const auto& f : files) {
    original += f.data.size();
    compressed += f.stream.size();
    std::string cls = f.name.substr(0, f.name.find('_'));
    byClass[cls].first += f.data.size();
    byClass[cls].second += f.stream.size();
  }
  // For example, 1,000,000 bytes that compress to 459,000 give 0.459.
  double ratio = double(compressed) / double(original);
  std::printf("LZARI benchmark: %zu files, %.1f MB, compressed %.1f MB\n", files.size(), original / 1e6,
              compressed / 1e6);
  std::printf("compression ratio per class:");
  for (const auto& c : byClass)
    std::printf(" %s %.3f", c.first.c_str(), double(c.second.second) / double(c.second.first));
  std::printf("\nin-process (median of %d runs over the corpus):\n", runs);
  const double decodeRate = original / 1e6 / Median(decodeTimes);
  PrintLine("decode", decodeRate, 3 * kClassicDecode, true, "MB/s");
  std::printf("  decode is %.2f times the classic decoder's %.1f MB/s\n", decodeRate / kClassicDecode,
              kClassicDecode);
  PrintLine("encode", original / 1e6 / Median(encodeTimes), kClassicEncode, true, "MB/s");
  PrintLine("ratio", ratio, kClassicRatio, false, "");

  if (processRuns > 0) {
    // The Linux path of the running binary, so the child processes run this same build.
    std::string self = fs::canonical("/proc/self/exe").string();
    // Outputs go to memory-backed storage where there is one, and are
    // removed before every run: the timing is of the coder and the process,
    // not of the disk's write-back of replaced files.
    fs::path scratch = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    // The process id in the name keeps benchmarks running at the same time from sharing a
    // directory.
    fs::path tmp = scratch / ("lzari_bench_" + std::to_string(getpid()));
    fs::create_directories(tmp);
    double encSum = 0, decSum = 0;
    std::vector<double> encRates, decRates;
    for (const auto& f : files) {
      std::string packed = (tmp / "packed").string();
      std::string restored = (tmp / "restored").string();
      std::vector<double> et, dt;
      for (int k = 0; k < processRuns; ++k) {
        // Errors are ignored through `ec`; on the first pass the files do not exist yet.
        fs::remove(packed, ec);
        fs::remove(restored, ec);
        // The decode step reads the packed file that the encode step just wrote, so both must
        // succeed for the run to count.
        double e = cli.empty() ? RunProcess({self, "e", f.path, packed})
                               : RunProcess({cli, "compress", f.path, packed});
        double d = cli.empty() ? RunProcess({self, "d", packed, restored})
                               : RunProcess({cli, "decompress", packed, restored});
        if (e < 0 || d < 0) {
          std::fprintf(stderr, "process failed on %s\n", f.name.c_str());
          return 1;
        }
        et.push_back(e);
        dt.push_back(d);
      }
      // Only the output of the last process run is compared with the original.
      Bytes back;
      if (!ReadAll(restored, &back) || back != f.data) {
        std::fprintf(stderr, "whole-process round trip failed: %s\n", f.name.c_str());
        return 1;
      }
      // Corpus rate is total bytes over the sum of per-file medians, so large files weigh more.
      encSum += Median(et);
      decSum += Median(dt);
      // Per-file rates, whose median weighs every file equally whatever its size.
      encRates.push_back(f.data.size() / 1e6 / Median(et));
      decRates.push_back(f.data.size() / 1e6 / Median(dt));
    }
    fs::remove_all(tmp, ec);
    std::printf("whole-process, one process per file (%s, median of %d runs per file):\n",
                cli.empty() ? "lzari_bench e/d" : cli.c_str(), processRuns);
    PrintLine("decode, corpus / sum", original / 1e6 / decSum, 3 * kClassicDecode, true, "MB/s");
    PrintLine("encode, corpus / sum", original / 1e6 / encSum, kClassicEncode, true, "MB/s");
    std::printf("  per-file median rate: decode %.3f MB/s, encode %.3f MB/s\n", Median(decRates),
                Median(encRates));
  }
  return 0;
}

}  // namespace

// Extra arguments after IN OUT are ignored; the first letter is enough to choose, since only "e"
// and "d" reach that call.
int main(int argc, char** argv) {
  if (argc >= 4 && (!std::strcmp(argv[1], "e") || !std::strcmp(argv[1], "d")))
    return CodeOne(argv[1][0] == 'e', argv[2], argv[3]);
  if (argc >= 3 && !std::strcmp(argv[1], "corpus")) return Corpus(argc, argv);
  if (argc >= 3 && !std::strcmp(argv[1], "decode")) return DecodeOnly(argc, argv);
  std::fprintf(stderr,
               "usage: lzari_bench corpus DIR [--runs N] [--process-runs K] [--cli PROGRAM]\n"
               "       lzari_bench decode DIR [--runs N]\n"
               "       lzari_bench e|d IN OUT\n");
  // Exit 2 for bad usage, the same code as an unknown option.
  return 2;
}
