/*
 * Tests that a written statement reads back field for field and splits cleanly from its signature
 * line in both "\n" and "\r\n" form. They also check that malformed statements and signature lines
 * are refused. Sample gives a statement whose every field passes ParseStatement.
 */
#include "common/release_statement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/sha256.h"

namespace hm {
namespace {

ReleaseStatement Sample() {
  ReleaseStatement s;
  s.file = "v1.zip";
  s.game = "Velmora";
  s.version = "v1";
  s.serial = 1767225600;
  s.sha256 = Sha256Of(std::string("manifest bytes"));
  return s;
}

TEST(ReleaseStatement, WrittenTextReadsBackAndSplitsFromItsSignature) {
  const std::string body = StatementText(Sample());
  // The 43 bytes are the first three lines plus "serial=": 12 + 13 + 11 + 7.
  EXPECT_EQ(body.substr(0, 43), "file=v1.zip\ngame=Velmora\nversion=v1\nserial=");
  ReleaseStatement read;
  ASSERT_TRUE(ParseStatement(body, &read));
  EXPECT_EQ(read.file, "v1.zip");
  EXPECT_EQ(read.game, "Velmora");
  EXPECT_EQ(read.version, "v1");
  EXPECT_EQ(read.serial, 1767225600u);
  EXPECT_EQ(read.sha256, Sample().sha256);

  std::string signedPart, signature;
  // The signature is raw bytes; SignedStatementText writes them as hex, and the split turns them
  // back into bytes.
  ASSERT_TRUE(SplitSignedStatement(SignedStatementText(body, "\x01\xfe"), &signedPart, &signature));
  EXPECT_EQ(signedPart, body);
  EXPECT_EQ(signature, "\x01\xfe");
  // Windows line ends and a missing last newline read the same.
  std::string crlf;
  for (char c : SignedStatementText(body, "\x01\xfe")) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  // The two pops remove the final "\r\n", leaving the signature line as the last line with no line
  // end.
  crlf.pop_back();
  crlf.pop_back();
  ASSERT_TRUE(SplitSignedStatement(crlf, &signedPart, &signature));
  ASSERT_TRUE(ParseStatement(signedPart, &read));
  EXPECT_EQ(read.serial, 1767225600u);
}

// Every key once, every value in its form: anything else is no statement.
TEST(ReleaseStatement, RefusesEveryOtherShape) {
  const std::string hash = "sha256=" + HexText(Sample().sha256) + "\n";
  // serial=7 is a valid short serial: one digit, no leading zero.
  const std::string good = "file=v1.zip\ngame=Velmora\nversion=v1\nserial=7\n" + hash;
  ReleaseStatement read;
  ASSERT_TRUE(ParseStatement(good, &read));
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"no file", "game=Velmora\nversion=v1\nserial=7\n" + hash},
      {"no serial", "file=v1.zip\ngame=Velmora\nversion=v1\n" + hash},
      {"two games", "file=v1.zip\ngame=Velmora\ngame=Other\nversion=v1\nserial=7\n" + hash},
      {"unknown key", good + "extra=1\n"},
      {"a line without =", good + "junk\n"},
      {"file in a folder", "file=../v1.zip\ngame=Velmora\nversion=v1\nserial=7\n" + hash},
      {"empty game", "file=v1.zip\ngame=\nversion=v1\nserial=7\n" + hash},
      {"game not UTF-8", "file=v1.zip\ngame=\xc3\x28\nversion=v1\nserial=7\n" + hash},
      {"control character", "file=v1.zip\ngame=Vel\tmora\nversion=v1\nserial=7\n" + hash},
      {"serial 0", "file=v1.zip\ngame=Velmora\nversion=v1\nserial=0\n" + hash},
      {"serial with sign", "file=v1.zip\ngame=Velmora\nversion=v1\nserial=+7\n" + hash},
      {"serial leading zero", "file=v1.zip\ngame=Velmora\nversion=v1\nserial=07\n" + hash},
      {"serial too large", "file=v1.zip\ngame=Velmora\nversion=v1\nserial=9223372036854775808\n" + hash},
      {"short hash", "file=v1.zip\ngame=Velmora\nversion=v1\nserial=7\nsha256=abcd\n"},
  };
  // Each case differs from good in one way, so each failure shows one rule at work.
  for (const Case& c : cases) EXPECT_FALSE(ParseStatement(c.text, &read)) << c.what;

  std::string signedPart, signature;
  // No signature line, an empty or non-hex one, a statement with nothing signed, and one over
  // kStatementLimit: the test expects each to fail to split.
  for (const std::string& text : std::vector<std::string>{good, good + "signature=\n", good + "signature=xyz\n", "signature=00\n",
                                  good + "signature=00\n" + std::string(kStatementLimit, ' ')}) {
    EXPECT_FALSE(SplitSignedStatement(text, &signedPart, &signature)) << text;
  }
  // The same statement with a well-formed signature line does split.
  EXPECT_TRUE(SplitSignedStatement(good + "signature=00\n", &signedPart, &signature));
}

}  // namespace
}  // namespace hm
