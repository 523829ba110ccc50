// The drives the home directory's default mode scans: their roots in the
// order the system lists them, the free space of each and a write test.
//
// Windows: the logical drives. Native build: a list of root directories that
// tests set (empty until they do), with the real free space of each unless a
// test gives one. Tests of either build may also put a whole DriveScan of
// their own in place. Not locked: set up before the scan runs.
#pragma once

#include <cstdint>
#include <vector>

#include "common/dual_string.h"

namespace hm {

class DriveScan {
 public:
  virtual ~DriveScan() = default;
  // Roots such as "C:\", in the system's order.
  virtual std::vector<DualString> Roots() = 0;
  // Free bytes available to the caller on the root's drive; 0 when unknown.
  virtual uint64_t FreeBytes(const DualString& root) = 0;
  // Creates `file` for writing; when that works, closes and deletes it.
  virtual bool WriteTest(const DualString& file) = 0;
};

// The system's drives (see above).
DriveScan& SystemDrives();
// The scan HomeDirectory uses: a test's replacement, else SystemDrives().
DriveScan& ActiveDrives();
// Tests: use `drives` instead of the system's; null gives them back.
void ReplaceDrivesForTest(DriveScan* drives);

// Native build only: the roots SystemDrives() lists. A negative freeBytes
// asks the file system. Ignored by the Windows build.
struct NativeDriveRoot {
  DualString root;
  int64_t freeBytes = -1;
};
void SetNativeDriveRoots(const std::vector<NativeDriveRoot>& roots);

}  // namespace hm
