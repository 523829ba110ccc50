// Facts about the machine and the program: the operating-system name, the
// machine identity text, the program's version number and the desktop
// shortcut. Windows build: the system's calls; native build: see each call.
// None of these lock; CreateDesktopShortcut initialises COM on the calling
// thread for its own duration.
#pragma once

#include <cstdint>

#include "common/dual_string.h"

namespace hm {

// What the operating-system name is made from.
struct OsVersionFacts {
  static constexpr uint32_t kPlatform9x = 1;  // VER_PLATFORM_WIN32_WINDOWS
  static constexpr uint32_t kPlatformNt = 2;  // VER_PLATFORM_WIN32_NT
  uint32_t platformId = kPlatformNt;
  uint32_t major = 0;
  uint32_t minor = 0;
  bool workstation = true;  // product type VER_NT_WORKSTATION
  bool x64Processor = false;  // the native processor architecture is AMD64
  bool serverR2 = false;      // system metric 89 (SM_SERVERR2) is not 0
};

// "Microsoft Windows XP" and so on; "未知操作系统" for an unknown major
// version; no text for an unknown minor version of a known major one.
DualString OperatingSystemNameFor(const OsVersionFacts& facts);
// The running system's name; an empty text when the version query fails.
// Native build: the kernel's name and release ("Linux 6.1.0-...").
DualString OperatingSystemName();

// Twelve upper-case hex digits of the adapter address, then "%08X-" of the
// processor signature, then "%08X-%08X" of EDX and ECX of CPUID leaf 3.
DualString FormatMachineCode(const uint8_t adapter[6], uint32_t signature, uint32_t leaf3Edx,
                             uint32_t leaf3Ecx);
// The machine identity: the first NetBIOS adapter's address (twelve zeros
// when there is none) and the processor's CPUID. Native build: the address of
// the first network interface (in index order) that has a non-zero one.
DualString MachineCode();

// Returned by ProgramVersion when the executable has no version resource.
constexpr int32_t kNoProgramVersion = 9999;
// major * 1000 + minor * 100 + build * 10 + revision of the product version
// in the version resource of the running executable (1.2.3.4 gives 1234);
// kNoProgramVersion, with *found false, when it has none. Native build:
// always kNoProgramVersion.
int32_t ProgramVersion(bool* found = nullptr);
// The same for any executable file.
int32_t ProgramVersionOf(const DualString& executable, bool* found = nullptr);

// Makes "<desktop>\<name>.lnk" pointing at `target`, working in the target's
// directory, with the icon "zr.ico" of that directory. `noShortcut` is the
// current game instance's no-shortcut text: anything but "-1" means the
// player does not want one. False, and no link left behind, when refused or
// when anything fails; `name` must be a plain file name (no "\", "/", ":",
// "*", "?", '"', "<", ">", "|"). Native build: always false.
bool CreateDesktopShortcut(const DualString& name, const DualString& target,
                           const DualString& noShortcut);

namespace detail {
// The platform layer under MachineCode: the six address bytes (zeros when
// nothing was found).
void FirstAdapterAddress(uint8_t adapter[6]);
}  // namespace detail

}  // namespace hm
