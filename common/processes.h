// Process privileges and termination by executable name.
#pragma once

#include "common/dual_string.h"

namespace hm {

// Enables SeDebugPrivilege in the process token; true when it is enabled.
// Native build: there is no such privilege; false.
bool EnableDebugPrivilege();

enum class KillResult {
  kNotFound,  // no process has that executable name
  kKilled,    // the first one found was terminated (exit code 0)
  kFailed,    // it could not be opened or terminated
};

// A failed termination is tried this often in all, this far apart.
constexpr int kKillAttempts = 5;
constexpr int kKillRetryDelayMs = 100;
// After terminating, waits at most this long for the process to be gone, so
// that a caller looking again right away does not find it still exiting.
constexpr int kKillExitWaitMs = 2000;

// Enables the debug privilege, walks the running processes and terminates the
// first whose executable name equals `exeName` exactly (case-sensitive), whose
// executable lies in `folder` or below it, and whose id is not 0; the walk
// stops there. A process of that name elsewhere (another micro-client's game,
// another program) or whose path cannot be read is passed over. Windows: a
// process snapshot, the name as the snapshot gives it ("vlm.exe"), the path
// compared without letter case ("\" and "/" alike). Native build: /proc in
// ascending id order, each process's executable, SIGKILL.
KillResult KillProcessByName(const DualString& exeName, const DualString& folder);

}  // namespace hm
