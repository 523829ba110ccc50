/*
 * Exercises DualString through the three text states, number formatting, appending, the narrow
 * cache and its slices, one-based search positions, comparisons, the path and bar transforms,
 * Replace, ToInt, FromUtf8Text and copies. The code-page cases assume ANSI and OEM code pages in
 * which kGbkZhongWen reads as the expected characters.
 */
#include "common/dual_string.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace hm {
namespace {

// W goes through Wide(), which gives a string with no text an empty text, so checking through W
// changes that state.
std::u16string W(DualString& s) { return s.Wide(); }

// GBK bytes of 中文 (code page 936).
const char kGbkZhongWen[] = "\xD6\xD0\xCE\xC4";

TEST(DualStringStates, NoTextEmptyAndText) {
  DualString none;
  EXPECT_EQ(none.length, 0);
  EXPECT_FALSE(none.HasText());
  EXPECT_STREQ(none.Narrow(), "");
  // The no-text path returns the static empty text without caching it, so the second call takes
  // the same path.
  EXPECT_STREQ(none.Narrow(), "");
  EXPECT_EQ(none.Find(u"a"), -1);
  EXPECT_FALSE(none == u"");
  EXPECT_FALSE(none == "");
  EXPECT_TRUE(none != u"");
  DualString other;
  EXPECT_FALSE(none == other) << "no text never equals anything, not even no text";
  EXPECT_TRUE(none != other);

  // Wide() has now given none an empty text, so the comparisons with "" below become true.
  EXPECT_STREQ(reinterpret_cast<const char*>(none.Wide()), "");
  EXPECT_TRUE(none.HasText());
  EXPECT_EQ(none.length, 0);
  EXPECT_TRUE(none == u"");
  EXPECT_TRUE(none == "");

  DualString empty(u"");
  // Both strings now hold empty text, so they compare equal.
  EXPECT_TRUE(empty == none);
}

TEST(DualStringStates, NullAssignmentGivesNoText) {
  DualString s(u"abc");
  // The cast selects an overload; a bare nullptr would match both pointer overloads.
  s = static_cast<const char16_t*>(nullptr);
  EXPECT_FALSE(s.HasText());
  EXPECT_STREQ(s.Narrow(), "");
  DualString t("abc");
  t = static_cast<const char*>(nullptr);
  EXPECT_FALSE(t.HasText());
  DualString u(u"abc");
  u = DualString();
  EXPECT_FALSE(u.HasText());
  EXPECT_FALSE(DualString(static_cast<const char*>(nullptr)).HasText());
  EXPECT_FALSE(DualString(static_cast<const char16_t*>(nullptr)).HasText());
}

TEST(DualStringStates, SelfAssignmentFromOwnBufferChangesNothing) {
  DualString s(u"keep");
  const char16_t* before = s.Wide();
  // Assigning the string's own buffer takes the early return, so the address stays the same. s = s
  // takes the self-check instead.
  s = before;
  EXPECT_EQ(s.Wide(), before);
  EXPECT_EQ(W(s), u"keep");
  s = s;
  EXPECT_EQ(W(s), u"keep");
}

TEST(DualStringNumbers, IntegersFloatsAndHex) {
  DualString minus5(-5);
  EXPECT_EQ(W(minus5), u"-5");
  DualString f(2.5f);
  EXPECT_EQ(W(f), u"2.50");
  // The float constructor leaves its narrow buffer unmarked, so Narrow converts again.
  EXPECT_STREQ(f.Narrow(), "2.50");
  DualString a(u"x");
  a += 12;
  a += 0.126f;
  a.AppendHex(255);
  // The result is "x", then "12", then 0.126 rounded to "0.13", then 255 as "ff".
  EXPECT_EQ(W(a), u"x120.13ff");
  DualString b;
  b = 1.005f;  // 1.00499999... as a float
  EXPECT_EQ(W(b), u"1.00");
  // Written this way because the literal 2147483648 is not an int.
  b = -2147483647 - 1;
  EXPECT_EQ(W(b), u"-2147483648");
  DualString h;
  h.AppendHex(0);
  EXPECT_EQ(W(h), u"0");
  h.AppendHex(0xDEADBEEF);
  // AppendHex appends without padding: "0" followed by "deadbeef".
  EXPECT_EQ(W(h), u"0deadbeef");
}

TEST(DualStringAppend, NoTextTakesAppendedTextAndEmptyAppendsNothing) {
  DualString s;
  s += u"abc";
  EXPECT_EQ(W(s), u"abc");
  s += DualString(u"");
  s += DualString();
  s += static_cast<const char16_t*>(nullptr);
  // Each of these appends returns early, on zero length or a null pointer.
  s += static_cast<const char*>(nullptr);
  EXPECT_EQ(W(s), u"abc");
  s += "de";
  // s += s copies the text before appending, giving "abcde" twice.
  s += s;
  EXPECT_EQ(W(s), u"abcdeabcde");
  DualString t;
  t += DualString(u"");
  EXPECT_FALSE(t.HasText()) << "appending a zero-length string changes nothing";
}

TEST(DualStringCodePages, ChineseRoundTripsThroughCodePage936) {
  DualString s(kGbkZhongWen);
  // length counts UTF-16 units, two here, not the four narrow bytes.
  EXPECT_EQ(s.length, 2);
  EXPECT_EQ(W(s), u"中文");
  EXPECT_STREQ(s.Narrow(), kGbkZhongWen);
  DualString w(u"中文abc");
  EXPECT_STREQ(w.Narrow(), "\xD6\xD0\xCE\xC4" "abc");
  EXPECT_TRUE(w == "\xD6\xD0\xCE\xC4" "abc");
  EXPECT_STREQ(w.LeftNarrow(1), "\xD6\xD0");
  // LeftNarrow and MidNarrow count UTF-16 units, so they cut only between whole characters of the
  // narrow form.
  EXPECT_STREQ(w.MidNarrow(1, 3), "\xCE\xC4" "a");
}

TEST(DualStringNarrow, CacheAndBufferRules) {
  DualString s(u"abcdef");
  const char* whole = s.Narrow();
  EXPECT_EQ(s.Narrow(), whole) << "cached narrow form is handed out unchanged";
  EXPECT_STREQ(s.LeftNarrow(10), "abcdef");
  EXPECT_STREQ(s.LeftNarrow(3), "abc");
  EXPECT_STREQ(s.Narrow(), "abcdef") << "LeftNarrow leaves the cache invalid";
  EXPECT_EQ(s.LeftNarrow(0), nullptr);
  EXPECT_EQ(s.LeftNarrow(-2), nullptr);
  EXPECT_STREQ(s.MidNarrow(2, 4), "cd");
  // An empty range gives "", while a reversed range or a negative start gives null; (4, 100) is
  // clamped to the last two characters.
  EXPECT_STREQ(s.MidNarrow(3, 3), "");
  EXPECT_STREQ(s.MidNarrow(4, 100), "ef");
  EXPECT_EQ(s.MidNarrow(4, 2), nullptr);
  EXPECT_EQ(s.MidNarrow(-2, 4), nullptr);
  s += u"g";
  EXPECT_STREQ(s.Narrow(), "abcdefg") << "a change invalidates the cache";
  DualString none;
  EXPECT_EQ(none.LeftNarrow(3), nullptr);
}

TEST(DualStringSearch, PositionsAreIndexPlusOne) {
  EXPECT_EQ(DualString(u"a\\b").Find(u"\\"), 2);
  EXPECT_EQ(DualString(u"a\\b\\c").ReverseFind(u'\\'), 4);
  EXPECT_EQ(DualString(u"abc").Find(u"x"), -1);
  EXPECT_EQ(DualString(u"abc").ReverseFind(u'x'), -1);
  EXPECT_EQ(DualString().ReverseFind(u'\\'), -1);
  // "ca" begins at index 2 and is reported as 3.
  EXPECT_EQ(DualString(u"abcabc").Find(u"ca"), 3);

  struct Case {
    const char16_t* text;
    int32_t expected;
  } cases[] = {
      {u"c:\\game\\data\\x", 8}, {u"abc", 0}, {u"c:\\game", 3}, {u"\\\\x", 2}, {u"", 0},
  };
  // Two backslashes followed by x: the first gives 1 and the rest gives 1 more, for 2. "abc" and
  // "" have no backslash and give 0.
  for (const Case& c : cases) {
    EXPECT_EQ(DualString(c.text).PrefixToSecondBackslash(), c.expected)
        << "text: " << DualString(c.text).Narrow();
  }
  EXPECT_EQ(DualString().PrefixToSecondBackslash(), 0);
}

TEST(DualStringCompare, ExactAndCaseSensitive) {
  DualString s(u"Abc");
  EXPECT_TRUE(s == u"Abc");
  EXPECT_FALSE(s == u"abc");
  EXPECT_TRUE(s != u"abc");
  // A null narrow text is never equal.
  EXPECT_FALSE(s == static_cast<const char*>(nullptr));
  EXPECT_TRUE(s != static_cast<const char*>(nullptr));
  EXPECT_TRUE(s == DualString("Abc"));
  EXPECT_FALSE(s == DualString("Ab"));
}

TEST(DualStringTransform, TrimNormalizeReplaceBars) {
  DualString t(u"  \r\n ab c\n");
  EXPECT_STREQ(t.Trim(), "ab c");
  EXPECT_EQ(t.length, 4);
  DualString spaces(u"   ");
  EXPECT_STREQ(spaces.Trim(), "");
  // All-space text trims to an empty text, which still equals u"".
  EXPECT_TRUE(spaces == u"");

  DualString p(u"Data/XML/A.xml\r\n");
  // The text is all ASCII, so NormalizePath lowers case in place after dropping the trailing CR
  // and LF.
  EXPECT_STREQ(p.NormalizePath(), "data\\xml\\a.xml");
  EXPECT_EQ(W(p), u"data\\xml\\a.xml");
  DualString lfcr(u"a\n\r");
  lfcr.NormalizePath();
  // LF is checked before CR, so "\n\r" loses only the CR.
  EXPECT_EQ(W(lfcr), u"a\n");
  DualString none;
  EXPECT_EQ(none.NormalizePath(), nullptr);
  EXPECT_FALSE(none.HasText());
  // 中 is D6 D0; a trail byte in 'A'..'Z' (here 0x41 in 丄 = 81 41)
  // must survive lower-casing.
  DualString chinese(u"Dir/丄中/File.TXT");
  // This text holds characters outside ASCII, so it takes the UTF-16 path.
  EXPECT_STREQ(chinese.NormalizePath(), "dir\\\x81\x41\xD6\xD0\\file.txt");
  EXPECT_EQ(W(chinese), u"dir\\丄中\\file.txt");

  DualString bars(u"a|b||c");
  EXPECT_STREQ(bars.ReplaceBars(), "a_b__c");
  EXPECT_EQ(W(bars), u"a_b__c");
}

TEST(DualStringTransform, Replace) {
  struct Case {
    const char16_t* text;
    const char16_t* pattern;
    const char16_t* replacement;
    const char16_t* expected;
  } cases[] = {
      {u"x/client.html?a=1", u"client.html", u"view.html", u"x/view.html?a=1"},
      {u"client.htmlclient.html", u"client.html", u"a-much-longer-page.html",
       u"a-much-longer-page.htmla-much-longer-page.html"},
      {u"cclient.html", u"client.html", u"v", u"cv"},
      {u"aaa", u"aa", u"b", u"ba"},
      {u"nothing here", u"client.html", u"v", u"nothing here"},
  };
  // "aaa" with "aa" gives "ba" because matches never overlap, and "cclient.html" keeps its first
  // c.
  for (const Case& c : cases) {
    DualString s(c.text);
    EXPECT_EQ(std::u16string(s.Replace(c.pattern, c.replacement)), c.expected)
        << "text: " << DualString(c.text).Narrow();
  }
}

TEST(DualStringToInt, KeepsDigitsDotsAndLeadingMinus) {
  struct Case {
    const char16_t* text;
    int32_t expected;
  } cases[] = {
      {u"v1.2.3", 1},
      {u"-12ab3", -123},
      {u"a-5", 5},
      {u"01", 1},
      {u"", 0},
      {u"abc", 0},
      {u"2147483647", 2147483647},
      {u"99999999999", 2147483647},
      {u"-99999999999", -2147483647 - 1},
      // Only the first 17 keepable characters count: 17 digits overflow anyway,
      // so use dots to show the cut.
      {u"................1", 0},
      {u"1234567890123456.7", 2147483647},
  };
  // "v1.2.3" stops at the first dot, "a-5" drops a minus that is not first, and the eleven-digit
  // texts saturate.
  for (const Case& c : cases) {
    DualString s(c.text);
    EXPECT_EQ(s.ToInt(), c.expected) << "text: " << s.Narrow();
    // The same reading straight from narrow text.
    EXPECT_EQ(DualString::ToInt(s.Narrow()), c.expected) << "text: " << s.Narrow();
  }
  EXPECT_EQ(DualString().ToInt(), 0);
  EXPECT_EQ(DualString::ToInt(nullptr), 0);
  // A byte of 0x80 or above sends the static ToInt through a DualString, so both sides read the
  // text the same way.
  EXPECT_EQ(DualString::ToInt("\xD6\xD0-7"), DualString("\xD6\xD0-7").ToInt()) << "outside ASCII: as the string reads it";
}

TEST(DualStringFromUtf8, AsciiNonAsciiAndMalformed) {
  DualString out(u"kept");
  ASSERT_TRUE(DualString::FromUtf8Text("data\\a b.bin", &out));
  EXPECT_TRUE(out == u"data\\a b.bin");
  // Bytes outside ASCII go through FromUtf8 instead of the ASCII path.
  ASSERT_TRUE(DualString::FromUtf8Text("\xE6\xBC\x94\xE7\xA4\xBA.ini", &out));
  EXPECT_TRUE(out == u"\u6f14\u793a.ini");
  ASSERT_TRUE(DualString::FromUtf8Text("", &out));
  // Empty input gives an empty text, not no text.
  EXPECT_TRUE(out.HasText() && out.IsEmpty());
  out = u"kept";
  EXPECT_FALSE(DualString::FromUtf8Text("\xE6\xBC", &out)) << "cut-off sequence";
  // On failure out keeps its earlier text.
  EXPECT_TRUE(out == u"kept");
}

TEST(DualStringCopy, ValueSemantics) {
  DualString a(u"one");
  // Fills a's narrow cache first. The copy takes only the UTF-16 text, and changing b leaves a
  // unchanged.
  a.Narrow();
  DualString b(a);
  b += u"two";
  EXPECT_EQ(W(a), u"one");
  EXPECT_EQ(W(b), u"onetwo");
  DualString c;
  c = a;
  EXPECT_TRUE(c == a);
  DualString moved(std::move(b));
  EXPECT_EQ(W(moved), u"onetwo");
}

}  // namespace
}  // namespace hm
