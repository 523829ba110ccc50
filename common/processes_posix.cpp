/*
 * Finds and kills one process by executable name inside a folder, reading /proc. KillProcessByName
 * takes the sorted ids from ProcessIds and resolves each one through ExecutablePath. It keeps the
 * first process whose file name and folder both match, sends it SIGKILL with retries, then polls
 * Exited until the process no longer runs or the wait runs out.
 */
#include "common/processes.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "common/file_open.h"

namespace hm {
namespace {

std::vector<long> ProcessIds() {
  std::vector<long> ids;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return ids;
  while (struct dirent* e = readdir(proc)) {
    char* end = nullptr;
    long id = std::strtol(e->d_name, &end, 10);
    // Only names made wholly of digits and above zero count as process ids; ".", ".." and "self"
    // fail the end check.
    if (end != e->d_name && *end == 0 && id > 0) ids.push_back(id);
  }
  closedir(proc);
  // Ascending order makes "the first" match the lowest id, which the tests rely on when several
  // processes match.
  std::sort(ids.begin(), ids.end());
  return ids;
}

// The executable's full path; empty when it cannot be read.
std::string ExecutablePath(long id) {
  char target[4096];
  std::string link = "/proc/" + std::to_string(id) + "/exe";
  // readlink adds no terminator, so the string is built from the length n.
  ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
  if (n <= 0) return "";
  std::string path(target, static_cast<size_t>(n));
  const std::string deleted = " (deleted)";
  // The kernel appends " (deleted)" to the link once the executable file has been removed;
  // stripping it keeps the name and folder comparable.
  if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0) {
    path.erase(path.size() - deleted.size());
  }
  return path;
}

// Gone, or a zombie waiting for its parent: either way it no longer runs.
bool Exited(long id) {
  // Signal 0 only tests whether the id exists; ESRCH means it is gone.
  if (kill(static_cast<pid_t>(id), 0) != 0 && errno == ESRCH) return true;
  std::string statFile = "/proc/" + std::to_string(id) + "/stat";
  std::FILE* f = std::fopen(statFile.c_str(), "r");
  // A stat file that cannot be opened also counts as gone.
  if (f == nullptr) return true;
  char line[512] = {0};
  bool got = std::fgets(line, sizeof line, f) != nullptr;
  std::fclose(f);
  if (!got) return true;
  std::string text(line);
  // The state letter follows the last ")" because the command name in parentheses may itself
  // contain ")"; Z and X mean the process no longer runs.
  size_t paren = text.rfind(')');
  return paren != std::string::npos && paren + 2 < text.size() &&
         (text[paren + 2] == 'Z' || text[paren + 2] == 'X');
}

}  // namespace

bool EnableDebugPrivilege() {
  return false;
}

KillResult KillProcessByName(const DualString& exeName, const DualString& folder) {
  if (exeName.IsEmpty() || folder.IsEmpty()) return KillResult::kNotFound;
  std::string wanted = NativePath(exeName);
  std::string within = NativePath(folder);
  // The trailing "/" keeps a prefix folder from matching: "/t/Other Hom/" is not a prefix of
  // "/t/Other Home/x".
  if (within.back() != '/') within += '/';
  for (long id : ProcessIds()) {
    std::string path = ExecutablePath(id);
    size_t slash = path.rfind('/');
    // An unreadable path is empty and has no "/", so that process is passed over.
    if (slash == std::string::npos || path.compare(slash + 1, std::string::npos, wanted) != 0) continue;
    if (path.compare(0, within.size(), within) != 0) continue;
    for (int attempt = 1; attempt <= kKillAttempts; ++attempt) {
      // Other failures, such as EPERM, fall through to the retry below.
      if (kill(static_cast<pid_t>(id), SIGKILL) == 0) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kKillExitWaitMs);
        // Polls every 5 ms for up to kKillExitWaitMs; kKilled is returned even if the deadline
        // passes first.
        while (!Exited(id) && std::chrono::steady_clock::now() < deadline) {
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return KillResult::kKilled;
      }
      if (errno == ESRCH) return KillResult::kKilled;  // it ended on its own meanwhile
      if (attempt < kKillAttempts) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kKillRetryDelayMs));
      }
    }
    // Every attempt failed; later matching processes are not tried.
    return KillResult::kFailed;
  }
  return KillResult::kNotFound;
}

}  // namespace hm
