/*
 * Tests Md5Digest parsing and writing back, for narrow and UTF-16 input, and the split between
 * case-sensitive equality and case-blind Same.
 */
#include "common/md5_digest.h"

#include <gtest/gtest.h>

#include <string>

#include "common/test_text.h"

namespace hm {
namespace {

// Valid texts must come back exactly as written, mixed case included; invalid ones give no digest.
TEST(Md5Digest, ReadsOnlyThirtyTwoHexDigitsAndWritesThemBackAsTheyCame) {
  struct Case {
    const char* text;
    const char* back;  // nullptr: no digest
  } cases[] = {
      {"0123456789abcdef0123456789abcdef", "0123456789abcdef0123456789abcdef"},
      {"0123456789ABCDEF0123456789ABCDEF", "0123456789ABCDEF0123456789ABCDEF"},
      {"0123456789abcdefABCDEF0123456789", "0123456789abcdefABCDEF0123456789"},
      {"aBcDeF00000000000000000000000000", "aBcDeF00000000000000000000000000"},
      {"", nullptr},
      {"0123456789abcdef0123456789abcde", nullptr},    // 31 digits
      {"0123456789abcdef0123456789abcdef0", nullptr},  // 33 digits
      {" 0123456789abcdef0123456789abcde", nullptr},   // padded
      {"0123456789abcdef0123456789abcdeg", nullptr},   // not hexadecimal
      {"X", nullptr},
  };
  // Narrow and wide parsing of the same text must agree; this covers both instantiations of Parse.
  for (const Case& c : cases) {
    Md5Digest narrow = Md5Digest::FromNarrow(c.text);
    Md5Digest wide{DualString(c.text)};
    EXPECT_EQ(narrow.HasText(), c.back != nullptr) << c.text;
    EXPECT_EQ(NarrowOrNone(narrow.Text()), c.back != nullptr ? c.back : "<none>") << c.text;
    EXPECT_TRUE(narrow == wide) << c.text;
    // The prefix checks that AppendTo adds to existing content, and adds nothing when there is no
    // digest.
    std::string appended = "md5=";
    narrow.AppendTo(&appended);
    EXPECT_EQ(appended, std::string("md5=") + (c.back != nullptr ? c.back : "")) << c.text;
  }
  // Null input on either path gives no digest.
  EXPECT_FALSE(Md5Digest::FromNarrow(nullptr).HasText());
  EXPECT_FALSE(Md5Digest(DualString()).HasText());
}

// The three texts differ only in letter case or in the final digit.
TEST(Md5Digest, EqualityFollowsTheTextSameIgnoresTheCase) {
  Md5Digest lower = Md5Digest::FromNarrow("d41d8cd98f00b204e9800998ecf8427e");
  Md5Digest upper = Md5Digest::FromNarrow("D41D8CD98F00B204E9800998ECF8427E");
  Md5Digest other = Md5Digest::FromNarrow("d41d8cd98f00b204e9800998ecf8427f");
  Md5Digest none;
  EXPECT_TRUE(lower == Md5Digest::FromNarrow("d41d8cd98f00b204e9800998ecf8427e"));
  EXPECT_TRUE(lower != upper) << "texts that differ in case differ";
  EXPECT_TRUE(lower.Same(upper));
  EXPECT_FALSE(lower.Same(other));
  EXPECT_TRUE(lower != other);
  // Two digest-less objects compare equal under operator==, yet Same still rejects them.
  EXPECT_TRUE(none == Md5Digest());
  EXPECT_FALSE(none.Same(none)) << "no digest is never the same as anything";
  EXPECT_FALSE(lower.Same(none));
  // The char16_t overload parses the text, so a 31-digit text is not a digest and cannot match.
  EXPECT_TRUE(lower == u"d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_FALSE(lower == u"d41d8cd98f00b204e9800998ecf8427");
}

}  // namespace
}  // namespace hm
