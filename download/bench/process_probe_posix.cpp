#include "download/bench/process_probe.h"

#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>

extern char** environ;

namespace hm {
namespace bench {

namespace {

// A "Vm...: N kB" line of the kernel's status of this process, in MiB; -1
// when there is none.
double StatusMegabytes(const char* field) {
  double megabytes = -1.0;
  if (FILE* status = std::fopen("/proc/self/status", "r")) {
    char line[256];
    const size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, status) != nullptr) {
      long kilobytes = 0;
      if (std::strncmp(line, field, n) == 0 && std::sscanf(line + n, ": %ld kB", &kilobytes) == 1) {
        megabytes = kilobytes / 1024.0;
        break;
      }
    }
    std::fclose(status);
  }
  return megabytes;
}

}  // namespace

double PeakMegabytes() {
  // The kernel's high-water mark of this process image (getrusage may count
  // the program that started it too).
  double peak = StatusMegabytes("VmHWM");
  if (peak >= 0) return peak;
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;
}

double CurrentMegabytes() { return StatusMegabytes("VmRSS"); }

size_t HeapInUse() { return mallinfo2().uordblks; }

int RunSelf(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::string self = "/proc/self/exe";
  argv.push_back(&self[0]);
  std::vector<std::string> copies(args);
  for (std::string& a : copies) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  pid_t child = 0;
  if (posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace bench
}  // namespace hm
