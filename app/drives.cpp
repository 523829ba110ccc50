/*
 * Sends drive scans to a test's replacement when one is set, else to the system's.
 */
#include "app/drives.h"

namespace hm {
namespace {

DriveScan* replacement = nullptr;

}  // namespace

DriveScan& ActiveDrives() {
  return replacement != nullptr ? *replacement : SystemDrives();
}

void ReplaceDrivesForTest(DriveScan* drives) {
  replacement = drives;
}

}  // namespace hm
