/*
 * Windows DriveScan over the logical drives: roots from the system's drive string list, free space
 * from GetDiskFreeSpaceExW, and a write test that creates and deletes a file. Each method copies
 * its argument because Wide() is called on a non-const string.
 */
#include <windows.h>

#include "app/drives.h"
#include "common/unique_handle_win.h"

namespace hm {
namespace {

const wchar_t* W(DualString& text) { return reinterpret_cast<const wchar_t*>(text.Wide()); }

class WindowsDrives : public DriveScan {
 public:
  std::vector<DualString> Roots() override {
    std::vector<DualString> roots;
    // A zero-length call returns the buffer size needed, terminators included; the second call
    // fills the list.
    DWORD needed = GetLogicalDriveStringsW(0, nullptr);
    if (needed == 0) return roots;
    std::vector<wchar_t> buffer(needed + 1, 0);
    DWORD got = GetLogicalDriveStringsW(needed, buffer.data());
    // A result larger than the buffer means the drives changed between the calls; the scan then
    // reports none.
    if (got == 0 || got > needed) return roots;
    // Each root ends with a null and the list ends at an empty string, so a list holding "C:\" and
    // "D:\" gives two roots.
    for (const wchar_t* p = buffer.data(); *p != 0; p += wcslen(p) + 1) {
      roots.emplace_back(reinterpret_cast<const char16_t*>(p));
    }
    return roots;
  }

  uint64_t FreeBytes(const DualString& root) override {
    DualString copy(root);
    ULARGE_INTEGER available = {};
    if (!GetDiskFreeSpaceExW(W(copy), &available, nullptr, nullptr)) return 0;
    return available.QuadPart;
  }

  bool WriteTest(const DualString& file) override {
    DualString copy(file);
    UniqueFileHandle handle(CreateFileW(W(copy), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle) return false;
    // The handle was opened without sharing, so it is closed before the delete.
    handle.reset();
    DeleteFileW(W(copy));
    return true;
  }
};

}  // namespace

DriveScan& SystemDrives() {
  static WindowsDrives drives;
  return drives;
}

void SetNativeDriveRoots(const std::vector<NativeDriveRoot>&) {}

}  // namespace hm
