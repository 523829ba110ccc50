/*
 * Checks the codec against tables. Each decoding row states whether the bytes are well formed and
 * the UTF-16 that WidenUtf8 must give, which FromUtf8 must also give when the bytes are well
 * formed. Each encoding row gives the bytes ToUtf8 must produce. A round trip over boundary code
 * points and the lowest and highest surrogate pairs checks that FromUtf8 undoes ToUtf8.
 */
#include "common/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace hm {
namespace {

TEST(Utf8Codec, DecodingTable) {
  struct Case {
    const char* name;
    std::string bytes;
    bool wellFormed;       // IsValidUtf8 and FromUtf8's answer
    std::u16string text;   // WidenUtf8, and FromUtf8's when well formed
  } cases[] = {
      {"empty", "", true, u""},
      {"ASCII", "a b\\~", true, u"a b\\~"},
      {"two bytes", "\xCE\xA9", true, u"\u03A9"},
      {"three bytes", "\xE6\xBC\x94\xE7\xA4\xBA", true, u"\u6F14\u793A"},
      {"four bytes: a surrogate pair", "\xF0\x9F\x98\x80", true, u"\xD83D\xDE00"},
      {"highest code point", "\xF4\x8F\xBF\xBF", true, u"\xDBFF\xDFFF"},
      {"embedded NUL", std::string("a\0b", 3), true, std::u16string(u"a\0b", 3)},
      {"lone continuation byte", "a\x80z", false, u"a\uFFFDz"},
      {"cut-off sequence at the end", "a\xE6\xBC", false, u"a\uFFFD\uFFFD"},
      {"lead byte without continuation", "\xE6z", false, u"\uFFFDz"},
      {"overlong slash", "\xC0\xAF", false, u"\uFFFD\uFFFD"},
      {"overlong three bytes", "\xE0\x80\xAF", false, u"\uFFFD\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", false, u"\uFFFD\uFFFD\uFFFD"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", false, u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"bytes never in UTF-8", "\xFE\xFF", false, u"\uFFFD\uFFFD"},
      {"good text after bad", "\xFF\xE4\xB8\xAD", false, u"\uFFFD\u4E2D"},
  };
  // Each refused byte gives its own U+FFFD. C0 AF gives two, because C0 is no lead byte and AF is
  // a lone continuation byte.
  for (const Case& c : cases) {
    EXPECT_EQ(IsValidUtf8(c.bytes.data(), c.bytes.size()), c.wellFormed) << c.name;
    // Seeded with a marker so that a failed FromUtf8 can be seen to leave its output alone.
    std::u16string strict = u"untouched";
    EXPECT_EQ(FromUtf8(c.bytes.data(), c.bytes.size(), &strict), c.wellFormed) << c.name;
    EXPECT_EQ(strict, c.wellFormed ? c.text : u"untouched") << c.name;
    EXPECT_EQ(WidenUtf8(c.bytes.data(), c.bytes.size()), c.text) << c.name;
  }
  // A null pointer gives no text, even with a nonzero count.
  EXPECT_EQ(WidenUtf8(nullptr, 4), u"");
}

TEST(Utf8Codec, EncodingTable) {
  struct Case {
    const char* name;
    std::u16string text;
    std::string bytes;
  } cases[] = {
      {"ASCII", u"abc", "abc"},
      {"last one-byte, first two-byte", u"\u007F\u0080", "\x7F\xC2\x80"},
      {"last two-byte, first three-byte", u"\u07FF\u0800", "\xDF\xBF\xE0\xA0\x80"},
      {"Chinese", u"\u6F14\u793A", "\xE6\xBC\x94\xE7\xA4\xBA"},
      {"surrogate pair joined", u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
      {"lone high surrogate as it stands", u"\xD83Dx", "\xED\xA0\xBDx"},
      {"lone low surrogate as it stands", u"\xDE00", "\xED\xB8\x80"},
      {"pair in the wrong order", u"\xDE00\xD83D", "\xED\xB8\x80\xED\xA0\xBD"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToUtf8(c.text.data(), c.text.size()), c.bytes) << c.name;
  }
  // Every well-formed text comes back from its UTF-8 as it was.
  std::u16string all;
  // 0xD7FF and 0xE000 bracket the surrogate range. Lone surrogates are left out because FromUtf8
  // refuses the bytes ToUtf8 writes for them.
  for (char32_t code : {0x1u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xD7FFu, 0xE000u, 0xFFFDu, 0xFFFFu}) {
    all += static_cast<char16_t>(code);
  }
  // The lowest and highest pairs, U+10000 and U+10FFFF.
  all += u"\xD800\xDC00\xDBFF\xDFFF";
  std::string bytes = ToUtf8(all.data(), all.size());
  std::u16string back;
  ASSERT_TRUE(FromUtf8(bytes.data(), bytes.size(), &back));
  EXPECT_EQ(back, all);
}

}  // namespace
}  // namespace hm
