#include "app/home_directory.h"

#include <cstdint>
#include <mutex>
#include <vector>

#include "app/configuration.h"
#include "app/directories.h"
#include "app/drives.h"
#include "app/launch_records.h"
#include "app/startup_values.h"
#include "common/file_helpers.h"

namespace hm {

bool firstRun = false;
const char16_t* const kDriveTestFileName = u"twt_yunjie_test.txt";

namespace {

std::mutex homeLock;
DualString cache;  // no text until computed
DualString chosen;  // set by SetHomeDirectory; wins over every mode

DualString Join(const DualString& a, const DualString& b) {
  DualString out(a);
  out += b;
  return out;
}

// The default mode's search; runs with homeLock held, at most once per process
// unless a test resets it.
DualString ComputeHome(DualString appPath) {
  if (appPath.IsEmpty()) appPath = u"VelmoraN\\";

  DualString found;
  DualString inProfile = Join(UserProfileDirectory(), appPath);
  if (DirectoryExists(inProfile)) {
    firstRun = false;
    return inProfile;
  }

  DriveScan& drives = ActiveDrives();
  std::vector<DualString> roots = drives.Roots();
  for (const DualString& root : roots) {
    DualString candidate = Join(root, appPath);
    if (DirectoryExists(candidate)) {
      firstRun = false;
      return candidate;
    }
  }

  // The largest free space so far rises before the write test, so a larger
  // drive that cannot be written still raises the bar for the drives after it.
  uint64_t largest = 0;
  for (const DualString& root : roots) {
    uint64_t free = drives.FreeBytes(root);
    if (free > largest) {
      largest = free;
      if (drives.WriteTest(Join(root, DualString(kDriveTestFileName)))) found = Join(root, appPath);
    }
  }
  if (!found.HasText()) {
    currentServer.diskFallback = u"0";
    found = Join(Join(EnvironmentVariable(u"homepath"), DualString(u"\\")), appPath);
  }

  firstRun = !DirectoryExists(found);
  if (startupValues.dpFlag) firstRun = false;
  EnsureDirectory(found);
  return found;
}

}  // namespace

DualString HomeDirectory() {
  {
    std::lock_guard<std::mutex> guard(homeLock);
    if (chosen.HasText()) return chosen;
  }
  DualString mode = ReadServerInfo(u"dirmode");
  if (mode == u"local") return Join(ProgramDirectory(), DualString(u"Velmora\\"));
  if (mode == u"user") {
    DualString drive = SystemDrive();
    drive += u":\\";
    DualString home = Join(Join(drive, EnvironmentVariable(u"homepath")), DualString(u"\\"));
    home += ReadServerInfo(u"apppath");
    std::lock_guard<std::mutex> guard(homeLock);
    cache = home;
    return home;
  }
  {
    std::lock_guard<std::mutex> guard(homeLock);
    if (cache.HasText()) return cache;
  }
  DualString appPath = ReadServerInfo(u"apppath");
  std::lock_guard<std::mutex> guard(homeLock);
  if (!cache.HasText()) cache = ComputeHome(appPath);
  return cache;
}

void SetHomeDirectory(const DualString& home) {
  std::lock_guard<std::mutex> guard(homeLock);
  chosen = home;
}

void ResetHomeDirectoryForTest() {
  std::lock_guard<std::mutex> guard(homeLock);
  cache = DualString();
  chosen = DualString();
  firstRun = false;
}

}  // namespace hm
