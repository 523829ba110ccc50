/*
 * Native DriveScan over the roots SetNativeDriveRoots stored in one function-local static. It
 * reports a stored free space that is not negative, and otherwise asks statvfs.
 */
#include <sys/statvfs.h>

#include "app/drives.h"
#include "common/file_open.h"

namespace hm {
namespace {

class NativeDrives : public DriveScan {
 public:
  std::vector<DualString> Roots() override {
    std::vector<DualString> out;
    for (const NativeDriveRoot& r : roots) out.push_back(r.root);
    return out;
  }

  uint64_t FreeBytes(const DualString& root) override {
    for (const NativeDriveRoot& r : roots) {
      // The first entry with an equal root decides; a negative freeBytes falls through to the file
      // system.
      if (r.root == root && r.freeBytes >= 0) return static_cast<uint64_t>(r.freeBytes);
    }
    struct statvfs info;
    if (statvfs(NativePath(root).c_str(), &info) != 0) return 0;
    // Blocks available to unprivileged callers times the fragment size; a failed statvfs reads as
    // unknown, 0.
    return static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
  }

  bool WriteTest(const DualString& file) override {
    if (!OpenFile(file, "wb")) return false;
    RemoveFile(file);
    return true;
  }

  std::vector<NativeDriveRoot> roots;
};

NativeDrives& Native() {
  static NativeDrives drives;
  return drives;
}

}  // namespace

DriveScan& SystemDrives() { return Native(); }

void SetNativeDriveRoots(const std::vector<NativeDriveRoot>& roots) { Native().roots = roots; }

}  // namespace hm
