// md5_bench FILE [--size MB] [--runs N] [--reference]
// Times CMD5Checksum::GetMD5 over FILE (written first with pseudo-random
// bytes when missing or of another size), and the SHA-256 the engine takes
// beside it (common/sha256, over the file in 64 KiB blocks). With
// --reference (native build) it also times `md5sum FILE` and `sha256sum
// FILE` in the same run, checks that the digests agree and prints the
// throughput ratios. The best of N runs counts; one untimed read first puts
// the file in the page cache.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "common/file_open.h"
#include "common/md5.h"
#include "common/sha256.h"

namespace {

using Clock = std::chrono::steady_clock;

bool PrepareFile(const char* path, uint64_t size) {
  if (std::FILE* f = std::fopen(path, "rb")) {
    std::fseek(f, 0, SEEK_END);
    long existing = std::ftell(f);
    std::fclose(f);
    if (existing >= 0 && static_cast<uint64_t>(existing) == size) return true;
  }
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return false;
  std::vector<uint32_t> block(1 << 16);
  uint32_t x = 2463534242u;
  for (uint64_t written = 0; written < size;) {
    for (uint32_t& v : block) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      v = x;
    }
    size_t n = static_cast<size_t>(
        std::min<uint64_t>(size - written, block.size() * sizeof(uint32_t)));
    if (std::fwrite(block.data(), 1, n, f) != n) {
      std::fclose(f);
      return false;
    }
    written += n;
  }
  return std::fclose(f) == 0;
}

double Seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

// SHA-256 of the file by common/sha256, in lower-case hexadecimal; empty
// when it cannot be read.
std::string Sha256File(const char* path) {
  hm::UniqueFile file = hm::OpenFile(hm::DualString(path), "rb");
  if (!file) return "";
  hm::Sha256 hash;
  std::vector<uint8_t> block(1 << 16);
  for (size_t n; (n = std::fread(block.data(), 1, block.size(), file.get())) > 0;) hash.Update(block.data(), n);
  return hm::HexText(hash.Finish());
}

#ifndef _WIN32
// Runs sha256sum on the file; the digest, empty on failure.
std::string RunSha256sum(const char* path) {
  std::string command = std::string("sha256sum '") + path + "'";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "";
  char line[512] = {0};
  bool got = std::fgets(line, sizeof line, pipe) != nullptr;
  pclose(pipe);
  return got && std::strlen(line) >= 64 ? std::string(line, 64) : "";
}

// Runs md5sum on the file; the digest in upper case, empty on failure.
std::string RunMd5sum(const char* path) {
  std::string command = std::string("md5sum '") + path + "'";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "";
  char line[512] = {0};
  bool got = std::fgets(line, sizeof line, pipe) != nullptr;
  pclose(pipe);
  if (!got || std::strlen(line) < 32) return "";
  std::string digest(line, 32);
  for (char& c : digest) {
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  }
  return digest;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: md5_bench FILE [--size MB] [--runs N] [--reference]\n");
    return 2;
  }
  const char* path = argv[1];
  uint64_t megabytes = 256;
  int runs = 5;
  bool reference = false;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc) {
      megabytes = std::strtoull(argv[++i], nullptr, 10);
    } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--reference") == 0) {
      reference = true;
    }
  }
  if (runs < 1) runs = 1;
  uint64_t size = megabytes << 20;
  if (!PrepareFile(path, size)) {
    std::fprintf(stderr, "md5_bench: cannot write %s\n", path);
    return 1;
  }
  hm::DualString file(path);
  std::string digest = hm::DualString(hm::CMD5Checksum::GetMD5(file)).Narrow();  // warm-up
  // Runs alternate between the two so that load from elsewhere hits both alike.
  double best = 1e30, bestTheirs = 1e30;
#ifdef _WIN32
  // md5sum is timed by scripts/bench-md5.sh around the Windows build.
  (void)reference;
  (void)bestTheirs;
#else
  std::string theirs = reference ? RunMd5sum(path) : "";
#endif
  for (int r = 0; r < runs; ++r) {
    Clock::time_point start = Clock::now();
    hm::DualString result = hm::CMD5Checksum::GetMD5(file);
    double s = Seconds(start);
    if (s < best) best = s;
#ifndef _WIN32
    if (reference) {
      start = Clock::now();
      RunMd5sum(path);
      s = Seconds(start);
      if (s < bestTheirs) bestTheirs = s;
    }
#endif
  }
  double mb = static_cast<double>(size) / (1 << 20);
  std::printf("GetMD5  %s  %.0f MB  best of %d %.3f s  %.1f MB/s\n", digest.c_str(), mb, runs, best,
              mb / best);
#ifndef _WIN32
  if (reference) {
    std::printf("md5sum  %s  %.0f MB  best of %d %.3f s  %.1f MB/s\n", theirs.c_str(), mb, runs,
                bestTheirs, mb / bestTheirs);
    if (theirs != digest) {
      std::printf("digests differ\n");
      return 1;
    }
    std::printf("ratio (GetMD5 throughput / md5sum throughput): %.2f\n", bestTheirs / best);
  }
#endif
  // The SHA-256 beside it.
  std::string sha = Sha256File(path);
  double bestSha = 1e30, bestShaTheirs = 1e30;
  for (int r = 0; r < runs; ++r) {
    Clock::time_point start = Clock::now();
    Sha256File(path);
    bestSha = std::min(bestSha, Seconds(start));
#ifndef _WIN32
    if (reference) {
      start = Clock::now();
      RunSha256sum(path);
      bestShaTheirs = std::min(bestShaTheirs, Seconds(start));
    }
#endif
  }
  std::printf("SHA-256 %s  %.0f MB  best of %d %.3f s  %.1f MB/s (%.2f times MD5's time)\n", sha.c_str(), mb, runs,
              bestSha, mb / bestSha, bestSha / best);
#ifndef _WIN32
  if (reference) {
    std::string shaTheirs = RunSha256sum(path);
    std::printf("sha256sum %s  %.0f MB  best of %d %.3f s  %.1f MB/s\n", shaTheirs.c_str(), mb, runs, bestShaTheirs,
                mb / bestShaTheirs);
    if (shaTheirs != sha) {
      std::printf("SHA-256 digests differ\n");
      return 1;
    }
    std::printf("ratio (SHA-256 throughput / sha256sum throughput): %.2f\n", bestShaTheirs / bestSha);
  }
#endif
  return digest.size() == 32 && sha.size() == 64 ? 0 : 1;
}
