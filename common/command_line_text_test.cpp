#include "common/command_line_text.h"

#include <gtest/gtest.h>

#include <string>

namespace hm {
namespace {

TEST(CommandLineText, DecodingTable) {
  struct Case {
    const char* name;
    std::string in;
    std::u16string out;
  } cases[] = {
      {"percent, plus", "a%20b+c", u"a b c"},
      {"letters", "%41%62", u"Ab"},
      {"three-byte characters", "%E4%B8%AD%E6%96%87", u"\u4E2D\u6587"},
      {"two-byte character", "%C3%A9", u"\u00E9"},
      {"four bytes: a surrogate pair", "%F0%9F%98%80", u"\xD83D\xDE00"},
      {"raw UTF-8 bytes", "\xE6\xBC\x94", u"\u6F14"},
      // Each byte that starts no well-formed sequence is U+FFFD on its own.
      {"stray bytes before HWND", "%80%81%90HWND=", u"\uFFFD\uFFFD\uFFFDHWND="},
      {"overlong three-byte P", "%E0%81%90HWND=", u"\uFFFD\uFFFD\uFFFDHWND="},
      {"overlong two-byte P", "%C1%90HWND=", u"\uFFFD\uFFFDHWND="},
      {"overlong four-byte P", "%F0%80%81%90", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"overlong comma", "%C0%AC", u"\uFFFD\uFFFD"},
      {"encoded surrogate", "%ED%A0%80", u"\uFFFD\uFFFD\uFFFD"},
      {"past U+10FFFF", "%F4%90%80%80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"lead byte above 0xF4", "%F5%80%80%80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"0xFF", "%FF", u"\uFFFD"},
      {"cut short at the end", "x%E4%B8", u"x\uFFFD\uFFFD"},
      {"cut short by ASCII, which stays", "%E4%B8PHWND=", u"\uFFFD\uFFFDPHWND="},
      {"lead byte without continuation", "%E6z", u"\uFFFDz"},
      {"NUL keeps the rest", "a%00b", u"a\uFFFDb"},
      // A non-hexadecimal character counts as 0xFF before the shift and mask.
      {"non-hexadecimal digits", "%zz", u"\uFFFD"},
      {"one non-hexadecimal digit", "%4z", u"O"},
      {"escape cut off by the end", "abc%", u"abc%"},
      {"half an escape at the end", "abc%4", u"abc%4"},
      {"empty", "", u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeCommandLineBytes(c.in), c.out) << c.name;
  }
}

// Over every pair of a byte of 0x80 or above and any byte, followed by a few
// telling bytes: the ASCII characters of the decoded text are exactly the
// ASCII bytes given, in order. So a high byte never becomes ASCII and never
// takes an ASCII byte with it.
TEST(CommandLineText, HighBytesNeitherMakeNorHideAscii) {
  const unsigned char tails[] = {0x00, 0x41, 0x50, 0x7F, 0x80, 0x81, 0x90, 0xA0, 0xBF, 0xC0, 0xE0, 0xF4, 0xFF};
  for (int lead = 0x80; lead <= 0xFF; ++lead) {
    for (int second = 0; second <= 0xFF; ++second) {
      for (unsigned char tail : tails) {
        std::string bytes{static_cast<char>(lead), static_cast<char>(second), static_cast<char>(tail)};
        if (bytes.find_first_of("%+") != std::string::npos) continue;  // the percent step's
        std::u16string asciiIn;
        for (unsigned char b : bytes) {
          if (b != 0 && b < 0x80) asciiIn += static_cast<char16_t>(b);  // NUL becomes U+FFFD
        }
        std::u16string asciiOut;
        for (char16_t c : DecodeCommandLineBytes(bytes)) {
          if (c < 0x80) asciiOut += c;
        }
        ASSERT_EQ(asciiOut, asciiIn) << std::hex << lead << " " << second << " " << int(tail);
      }
    }
  }
}

TEST(CommandLineText, DecodedLineFromTheWideForm) {
  EXPECT_EQ(std::u16string(DecodedCommandLine(DualString(u"ID=1,x=%80%81%90HWND=7")).View()),
            u"ID=1,x=\uFFFD\uFFFD\uFFFDHWND=7");
  EXPECT_EQ(std::u16string(DecodedCommandLine(DualString(u"Servername=%E6%BC%94")).View()), u"Servername=\u6F14");
  EXPECT_EQ(std::u16string(DecodedCommandLine(DualString()).View()), u"");
}

TEST(CommandLineText, EscapesThatRunPastTheirItem) {
  struct Case {
    const char* item;
    bool runsPast;
  } cases[] = {
      {"a=100%", true}, {"a=%4", true},   {"%", true},       {"a=%41", false}, {"a=%%41", false},
      {"a=%%4", false}, {"a=%zz", false}, {"a=1", false},    {"", false},      {"%E4%B8", false},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeRunsPastItem(DualString(c.item)), c.runsPast) << c.item;
}

}  // namespace
}  // namespace hm
