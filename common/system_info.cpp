/*
 * Turns version facts into an operating-system name and builds the machine identity text.
 * MachineCode reads the first adapter address through the platform layer. On x86 builds it also
 * takes the processor signature from CPUID leaf 1 and EDX and ECX of leaf 3. It then formats them
 * with FormatMachineCode; other builds use zeros for the CPUID parts.
 */
#include "common/system_info.h"

#include <cstdio>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace hm {

DualString OperatingSystemNameFor(const OsVersionFacts& f) {
  // Example: major 5, minor 2 on a workstation with an x64 processor gives the XP x64 Edition
  // name. Major 6, minor 2 gives an empty text, and major 10 gives the unknown-system text.
  switch (f.major) {
    case 4:
      if (f.minor == 0) {
        return f.platformId == OsVersionFacts::kPlatformNt ? DualString(u"Microsoft Windows NT 4.0")
                                                          : DualString(u"Microsoft Windows 95");
      }
      if (f.minor == 10) return DualString(u"Microsoft Windows 98");
      if (f.minor == 90) return DualString(u"Microsoft Windows Me");
      return DualString();
    case 5:
      if (f.minor == 0) return DualString(u"Microsoft Windows 2000");
      if (f.minor == 1) return DualString(u"Microsoft Windows XP");
      if (f.minor == 2) {
        if (f.workstation && f.x64Processor) {
          return DualString(u"Microsoft Windows XP Professional x64 Edition");
        }
        return f.serverR2 ? DualString(u"Microsoft Windows Server 2003 R2")
                          : DualString(u"Microsoft Windows Server 2003");
      }
      return DualString();
    case 6:
      if (f.minor == 0) {
        return f.workstation ? DualString(u"Microsoft Windows Vista")
                             : DualString(u"Microsoft Windows Server 2008");
      }
      if (f.minor == 1) {
        return f.workstation ? DualString(u"Microsoft Windows 7")
                             : DualString(u"Microsoft Windows Server 2008 R2");
      }
      return DualString();
    default:
      return DualString(u"未知操作系统");
  }
}

DualString FormatMachineCode(const uint8_t adapter[6], uint32_t signature, uint32_t leaf3Edx,
                             uint32_t leaf3Ecx) {
  // The result is 38 characters (12 + 8 + "-" + 8 + "-" + 8), well inside the 64-byte buffer.
  char text[64];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X%08X-%08X-%08X", adapter[0],
                adapter[1], adapter[2], adapter[3], adapter[4], adapter[5],
                static_cast<unsigned>(signature), static_cast<unsigned>(leaf3Edx),
                static_cast<unsigned>(leaf3Ecx));
  return DualString(text);
}

DualString MachineCode() {
  uint8_t adapter[6] = {0};
  detail::FirstAdapterAddress(adapter);
  uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
  uint32_t signature = 0;
#if defined(__i386__) || defined(__x86_64__)
  __cpuid(1, eax, ebx, ecx, edx);
  // Leaf 1's EAX is the processor signature; the second __cpuid call overwrites all four
  // registers.
  signature = eax;
  // Leaf 3 as it comes, also on processors whose highest leaf is lower.
  __cpuid(3, eax, ebx, ecx, edx);
#endif
  return FormatMachineCode(adapter, signature, edx, ecx);
}

}  // namespace hm
