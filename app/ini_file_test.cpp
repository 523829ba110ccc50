// One table of private-profile behaviour, run against the Windows calls under
// Wine and against our own reader and writer natively.
#include "app/ini_file.h"

#include <gtest/gtest.h>

#include <string>

#include "app/config_test_support.h"

namespace hm {
namespace {

// Code page 936 bytes: "\xD6\xD0\xCE\xC4" is 中文, "\xA1\xA1" the ideographic space.
const char kFixture[] =
    "lead=before any section\r\n"
    "[ Spaced ]\r\n"
    "k=spaced section\r\n"
    "[A]\r\n"
    "  Key1 =  v1  \r\n"
    "key1=second of the same name\r\n"
    "q1=\"quoted\"\r\n"
    "q2='x'\r\n"
    "q3=\"mismatched'\r\n"
    "q4=\"\r\n"
    "q5=\"\"\r\n"
    "noequals\r\n"
    "\tt1\t=\ttab\t\r\n"
    "ideo=\xA1\xA1x\xA1\xA1\r\n"
    "eof=\x1az\x1a\r\n"
    "cn=\xD6\xD0\xCE\xC4\r\n"
    "eq=a=b\r\n"
    "empty=\r\n"
    "[b\r\n"
    "bk=under A, as [b has no ]\r\n"
    "[a]\r\n"
    "only2=in the second [A]\r\n"
    "[c]]\r\n"
    "ck=last bracket ends the name\r\n"
    "\n"
    "  [e]\n"
    "ek=LF line ends\n"
    "[f]\r"
    "fk=CR line ends\r"
    "[g]\r\n"
    "gk=no line end at the end";

class IniFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file = temp.Join(u"test.ini");
    WriteBytes(file, kFixture);
  }
  TestTempDir temp;
  DualString file;
};

TEST_F(IniFileTest, ReadTable) {
  struct Case {
    const char16_t* section;
    const char16_t* key;
    const char16_t* fallback;
    const char16_t* expected;
  } cases[] = {
      {u"", u"lead", u"d", u"before any section"},
      {u"spaced", u"k", u"d", u"spaced section"},
      {u"  Spaced ", u" K ", u"d", u"spaced section"},
      {u"a", u"KEY1", u"d", u"v1"},            // case-insensitive, spaces trimmed, first key wins
      {u"A", u"only2", u"d", u"d"},            // a second [A] is never looked at
      {u"A", u"q1", u"d", u"quoted"},
      {u"A", u"q2", u"d", u"x"},
      {u"A", u"q3", u"d", u"\"mismatched'"},
      {u"A", u"q4", u"d", u"\""},
      {u"A", u"q5", u"d", u""},
      {u"A", u"noequals", u"d", u"d"},         // a key without "=" has no value
      {u"A", u"t1", u"d", u"tab"},
      {u"A", u"ideo", u"d", u"\u3000x\u3000"},  // only ASCII white space is trimmed
      {u"A", u"eof", u"d", u"z"},
      {u"A", u"cn", u"d", u"中文"},
      {u"A", u"eq", u"d", u"a=b"},
      {u"A", u"empty", u"d", u""},
      {u"A", u"bk", u"d", u"under A, as [b has no ]"},
      {u"b", u"bk", u"d", u"d"},
      {u"c]", u"ck", u"d", u"last bracket ends the name"},
      {u"e", u"ek", u"d", u"LF line ends"},
      {u"f", u"fk", u"d", u"CR line ends"},
      {u"G", u"GK", u"d", u"no line end at the end"},
      {u"A", u"missing", u"  fb  ", u"  fb"},  // the fallback loses trailing spaces only
      {u"A", u"missing", u"\"fb\"", u"fb"},
      {u"A", u"missing", u"   ", u" "},
      {u"missing", u"k", u"", u""},
  };
  for (const Case& c : cases) {
    DualString section(c.section);
    DualString key(c.key);
    EXPECT_EQ(Text(ReadIniValue(file, c.section, c.key, c.fallback)), c.expected)
        << "[" << section.Narrow() << "] " << key.Narrow();
  }
}

TEST_F(IniFileTest, MissingFileGivesTheFallback) {
  EXPECT_EQ(Text(ReadIniValue(temp.Join(u"none.ini"), u"A", u"k", u"fb")), u"fb");
  EXPECT_EQ(Text(ReadIniValue(temp.Join(u"none.ini"), u"A", u"k")), u"");
}

TEST_F(IniFileTest, ValuesAreCutTo259Characters) {
  std::string content = "[L]\r\nlong=" + std::string(300, 'x') + "\r\nquoted=\"" +
                        std::string(300, 'y') + "\"\r\nexact=" + std::string(259, 'z') + "\r\n";
  WriteBytes(file, content);
  EXPECT_EQ(Text(ReadIniValue(file, u"L", u"long")), std::u16string(259, u'x'));
  // The opening quote goes; the closing one lies beyond the cut.
  EXPECT_EQ(Text(ReadIniValue(file, u"L", u"quoted")), std::u16string(259, u'y'));
  EXPECT_EQ(Text(ReadIniValue(file, u"L", u"exact")), std::u16string(259, u'z'));
}

TEST_F(IniFileTest, WriteCreatesAFileInCodePage936) {
  DualString fresh = temp.Join(u"fresh.ini");
  ASSERT_TRUE(WriteIniValue(fresh, u"S", u"k", DualString(u"v")));
  EXPECT_EQ(ReadBytes(fresh), "[S]\r\nk=v\r\n");
  ASSERT_TRUE(WriteIniValue(fresh, u"S", u"cn", DualString(u"中文")));
  EXPECT_EQ(ReadBytes(fresh), "[S]\r\nk=v\r\ncn=\xD6\xD0\xCE\xC4\r\n");  // no byte-order mark
  EXPECT_EQ(Text(ReadIniValue(fresh, u"s", u"CN")), u"中文");
  // No text writes an empty value.
  ASSERT_TRUE(WriteIniValue(fresh, u"S", u"none", DualString()));
  EXPECT_EQ(Text(ReadIniValue(fresh, u"S", u"none", u"fb")), u"");
}

// A value from outside (the command line reaches "recent.ini") is stored on
// one line in both builds: it can add no section and no key.
TEST_F(IniFileTest, ValuesWithLineBreaksStayOnOneLine) {
  DualString file = temp.Join(u"recent.ini");
  ASSERT_TRUE(WriteIniValue(file, u"S", u"k", DualString(u"v\r\n[Evil]\r\nkey=injected\nx")));
  ASSERT_TRUE(WriteIniValue(file, u"S", u"after", DualString(u"1")));
  EXPECT_EQ(Text(ReadIniValue(file, u"Evil", u"key", u"none")), u"none");
  EXPECT_EQ(Text(ReadIniValue(file, u"S", u"key", u"none")), u"none");
  EXPECT_EQ(Text(ReadIniValue(file, u"S", u"k")), u"v  [Evil]  key=injected x");
  EXPECT_EQ(Text(ReadIniValue(file, u"S", u"after")), u"1");
  EXPECT_EQ(ReadBytes(file), "[S]\r\nk=v  [Evil]  key=injected x\r\nafter=1\r\n");
}

TEST_F(IniFileTest, WriteIntoAMissingDirectoryFails) {
  DualString nowhere = temp.Join(u"missing\\x.ini");
  EXPECT_FALSE(WriteIniValue(nowhere, u"S", u"k", DualString(u"v")));
  EXPECT_FALSE(DirectoryExists(temp.Join(u"missing")));
}

TEST_F(IniFileTest, WritesKeepEverythingElse) {
  ASSERT_TRUE(WriteIniValue(file, u"a", u"KEY1", DualString(u"new")));      // existing key
  ASSERT_TRUE(WriteIniValue(file, u"a", u"added", DualString(u"  lead")));  // missing key
  ASSERT_TRUE(WriteIniValue(file, u"New", u"nk", DualString(u"中")));       // missing section
  ASSERT_TRUE(WriteIniValue(file, u"g", u"g2", DualString(u"after last")));

  std::string bytes = ReadBytes(file);
  // The key keeps its spelling; the new key lands in the first [A].
  EXPECT_NE(bytes.find("Key1=new"), std::string::npos) << bytes;
  EXPECT_EQ(bytes.find("KEY1"), std::string::npos) << bytes;
  size_t added = bytes.find("added=lead");
  ASSERT_NE(added, std::string::npos) << bytes;
  EXPECT_LT(added, bytes.find("[a]")) << bytes;
  EXPECT_GT(added, bytes.find("bk=")) << bytes;
  EXPECT_NE(bytes.find("[New]\r\nnk=\xD6\xD0\r\n"), std::string::npos) << bytes;

  struct Case {
    const char16_t* section;
    const char16_t* key;
    const char16_t* expected;
  } cases[] = {
      {u"A", u"key1", u"new"},
      {u"A", u"added", u"lead"},
      {u"new", u"NK", u"中"},
      {u"G", u"gk", u"no line end at the end"},
      {u"G", u"g2", u"after last"},
      {u"", u"lead", u"before any section"},
      {u"A", u"q1", u"quoted"},
      {u"A", u"cn", u"中文"},
      {u"A", u"only2", u""},
      {u"e", u"ek", u"LF line ends"},
      {u"f", u"fk", u"CR line ends"},
  };
  for (const Case& c : cases) {
    DualString key(c.key);
    EXPECT_EQ(Text(ReadIniValue(file, c.section, c.key)), c.expected) << key.Narrow();
  }
}

}  // namespace
}  // namespace hm
