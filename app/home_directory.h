// The home (install) directory: downloaded game data, the game client,
// "TimeRecord.txt" and the state files live there.
//
// Every call reads "dirmode" (and "apppath" where a path is built) from the
// configuration:
//   "local"  ProgramDirectory() + "Velmora\"; not cached, not created
//   "user"   SystemDrive() + ":\" + %homepath% + "\" + apppath; not created
//   other    computed once and cached: an existing apppath directory under
//            the user profile, then on any drive, else the drive with the
//            most free space that takes a test file, else the relative
//            %homepath% + "\" + apppath (currentServer.diskFallback = "0");
//            sets firstRun and creates the directory.
// The default mode takes an existing directory only when no other account
// can change it, or when this account owns it and makes it so (home_access.h);
// one that stays open to others is passed over (its drive too, when a new
// home is made), and where even the fallback is such a folder, a numbered
// one beside it (apppath + ".2\", ".3\", ...) is used. A home is always
// created with an access list of its own.
// The cache and firstRun are written under a lock; the default mode writes
// them once, on the first call (during start-up, on the user-interface
// thread); any thread may call afterwards.
#pragma once

#include <vector>

#include "common/dual_string.h"

namespace hm {

// True when the default mode found its directory missing (the first run for
// this user), unless start-up's DP flag is set. False at process start.
extern bool firstRun;

// The home directory, ending with "\".
DualString HomeDirectory();

// Makes sure the home exists (every mode): a missing one is created with an
// access list of its own; an existing one of the local or user mode is made
// private when this account owns it, and serves in any case (the
// configuration names it). False when it cannot be created.
bool EnsureHomeDirectory();

// The trace lines of the home's choice (refused, made private, created),
// taken once: the home is chosen before the trace file has its folder.
std::vector<DualString> TakeHomeDirectoryNotes();

// Fixes the home directory (ending with "\") for tools that are told where
// to work, such as the headless download driver; no text restores the modes.
void SetHomeDirectory(const DualString& home);

// The name of the write-test file the scan creates and deletes in a root.
extern const char16_t* const kDriveTestFileName;

// Tests: forget the cached directory and reset firstRun to false.
void ResetHomeDirectoryForTest();

}  // namespace hm
