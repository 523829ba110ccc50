/*
 * Tests the platform-independent parts of system information. OperatingSystemNameFor is driven
 * through a table of version facts and FormatMachineCode through fixed inputs. MachineCode and
 * OperatingSystemName run on the test machine itself, where only the shape of their results can be
 * checked. U turns a DualString into UTF-16 text so that results can be compared with literals.
 */
#include "common/system_info.h"

#include <gtest/gtest.h>

#include <string>

namespace hm {
namespace {

std::u16string U(DualString text) {
  return std::u16string(text.Wide(), text.length);
}

TEST(SystemInfoTest, OperatingSystemNameTable) {
  constexpr uint32_t nt = OsVersionFacts::kPlatformNt, w9x = OsVersionFacts::kPlatform9x;
  // Each case sets all six facts. A null expected value means the name must have no text, which
  // the table uses for NT 4.1, 5.3, 6.2 and 6.3. Versions outside the named range, 3.51 and 10.0,
  // get the fixed fallback text instead. For 5.2, a 64-bit workstation is always XP x64. Otherwise
  // it is Server 2003, with R2 added only when serverR2 is set.
  struct Case {
    uint32_t platform, major, minor;
    bool workstation, x64, r2;
    const char16_t* expected;  // null: no text
  } cases[] = {
      {nt, 4, 0, true, false, false, u"Microsoft Windows NT 4.0"},
      {w9x, 4, 0, true, false, false, u"Microsoft Windows 95"},
      {w9x, 4, 10, true, false, false, u"Microsoft Windows 98"},
      {w9x, 4, 90, true, false, false, u"Microsoft Windows Me"},
      {nt, 4, 1, true, false, false, nullptr},
      {nt, 5, 0, true, false, false, u"Microsoft Windows 2000"},
      {nt, 5, 1, true, true, false, u"Microsoft Windows XP"},
      {nt, 5, 2, true, true, false, u"Microsoft Windows XP Professional x64 Edition"},
      {nt, 5, 2, true, true, true, u"Microsoft Windows XP Professional x64 Edition"},
      {nt, 5, 2, true, false, false, u"Microsoft Windows Server 2003"},  // 32-bit workstation
      {nt, 5, 2, false, true, false, u"Microsoft Windows Server 2003"},
      {nt, 5, 2, false, false, true, u"Microsoft Windows Server 2003 R2"},
      {nt, 5, 3, true, false, false, nullptr},
      {nt, 6, 0, true, false, false, u"Microsoft Windows Vista"},
      {nt, 6, 0, false, false, false, u"Microsoft Windows Server 2008"},
      {nt, 6, 1, true, true, false, u"Microsoft Windows 7"},
      {nt, 6, 1, false, true, true, u"Microsoft Windows Server 2008 R2"},
      {nt, 6, 2, true, false, false, nullptr},
      {nt, 6, 3, true, false, false, nullptr},
      {nt, 3, 51, true, false, false, u"未知操作系统"},
      {nt, 10, 0, true, true, false, u"未知操作系统"},
  };
  for (const Case& c : cases) {
    OsVersionFacts facts;
    facts.platformId = c.platform;
    facts.major = c.major;
    facts.minor = c.minor;
    facts.workstation = c.workstation;
    facts.x64Processor = c.x64;
    facts.serverR2 = c.r2;
    DualString name = OperatingSystemNameFor(facts);
    if (c.expected == nullptr) {
      // Streaming major.minor after a failed check names the case that failed.
      EXPECT_FALSE(name.HasText()) << c.major << "." << c.minor;
    } else {
      EXPECT_EQ(U(name), c.expected) << c.major << "." << c.minor;
    }
  }
}

TEST(SystemInfoTest, MachineCodeFormat) {
  const uint8_t adapter[6] = {0x00, 0x11, 0x22, 0xAA, 0xBB, 0xCC};
  // The code is the six adapter bytes as twelve upper-case hex digits, followed by the first
  // number as eight hex digits. The other two numbers follow, each after a dash and padded to
  // eight digits, so 0x12AB becomes 000012AB.
  EXPECT_EQ(U(FormatMachineCode(adapter, 0x000306A9, 0, 0)),
            u"001122AABBCC000306A9-00000000-00000000");
  const uint8_t other[6] = {0x0A, 0xFF, 0x01, 0x10, 0x00, 0x0F};
  EXPECT_EQ(U(FormatMachineCode(other, 0xFFFFFFFF, 0x12AB, 0xC0DE0001)),
            u"0AFF0110000FFFFFFFFF-000012AB-C0DE0001");
}

TEST(SystemInfoTest, MachineCodeOfThisMachineHasTheFixedShape) {
  std::u16string code = U(MachineCode());
  // 38 = 12 address digits + 8 + dash + 8 + dash + 8, which puts the dashes at indexes 20 and 29.
  ASSERT_EQ(code.size(), 38u) << DualString(code.c_str()).Narrow();
  for (size_t i = 0; i < code.size(); ++i) {
    char16_t c = code[i];
    if (i == 20 || i == 29) {
      EXPECT_EQ(c, u'-') << i;
    } else {
      EXPECT_TRUE((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F')) << i;
    }
  }
  EXPECT_EQ(U(MachineCode()), code);  // stable between calls
}

TEST(SystemInfoTest, OperatingSystemNameOfThisMachine) {
  DualString name = OperatingSystemName();
  // Both checks are made because a failed lookup returns DualString(u"").
  EXPECT_TRUE(name.HasText());
  EXPECT_FALSE(name.IsEmpty());
}

}  // namespace
}  // namespace hm
