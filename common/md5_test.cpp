/*
 * Tests CMD5Checksum against the RFC 1321 suite and patterned inputs. Every input is split into
 * pieces of various sizes to exercise the buffered and direct-block paths of Update, and is also
 * written to a file for GetMD5. Further tests check two-digit formatting, non-ASCII file names and
 * the empty text returned for paths that cannot be read.
 */
#include "common/md5.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/file_open.h"
#include "common/test_temp_dir.h"

namespace hm {
namespace {

std::string Narrow(DualString text) {
  return text.Narrow();
}

// Deterministic bytes that shift with every 256-byte stretch: byte 0 is 11, byte 1 is 142, and
// byte 256 is (33536 + 7 + 11) & 0xFF = 18.
std::string Pattern(size_t n) {
  std::string out(n, '\0');
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<char>((i * 131 + (i >> 8) * 7 + 11) & 0xFF);
  return out;
}

// Feeds the bytes in pieces of `piece`, with a shorter final piece: 3000 bytes in pieces of 1024
// go in as 1024, 1024 and 952.
std::string DigestOf(const std::string& bytes, size_t piece) {
  CMD5Checksum md5;
  for (size_t at = 0; at < bytes.size(); at += piece) {
    size_t n = bytes.size() - at < piece ? bytes.size() - at : piece;
    md5.Update(reinterpret_cast<const uint8_t*>(bytes.data()) + at, n);
  }
  uint8_t digest[16];
  md5.Final(digest);
  return Narrow(CMD5Checksum::FormatDigest(digest));
}

class MD5FileTest : public ::testing::Test {
 protected:
  // Writes the bytes into the test's temporary directory and returns the full path; a failed open
  // is recorded as a test failure.
  DualString Write(const std::u16string& name, const std::string& bytes) {
    DualString path = temp.Join(name);
    UniqueFile f = OpenFile(path, "wb");
    EXPECT_TRUE(f);
    if (f) std::fwrite(bytes.data(), 1, bytes.size(), f.get());
    return path;
  }
  TestTempDir temp;
};

// RFC 1321, appendix A.5, in upper case.
const struct {
  const char* input;
  const char* digest;
} kRfcSuite[] = {
    {"", "D41D8CD98F00B204E9800998ECF8427E"},
    {"a", "0CC175B9C0F1B6A831C399E269772661"},
    {"abc", "900150983CD24FB0D6963F7D28E17F72"},
    {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
    {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "D174AB98D277D9F5A5611C2C9F419D9F"},
    {"1234567890123456789012345678901234567890"
     "1234567890123456789012345678901234567890",
     "57EDF4A22BE3C955AC49DA2E2107B67A"},
};

// Lengths around the 64-byte block, the 56-byte padding limit and the
// 1024-byte read block.
const struct {
  size_t size;
  const char* digest;
} kPatternSuite[] = {
    {55, "7A635CBE5A6D52E60C38C88FE9F95379"},   {56, "3566B0DC8841FBEEBC769D2A5035A071"},
    {63, "E6A7324EFD787F92AF045755AFB27D15"},   {64, "54093FFA93A867E917C2499700E0750A"},
    {65, "4CEBA9F6A7DC92FE93682F7F3B5644DC"},   {1023, "F98F11E5D8D620EEAD508585B475B93F"},
    {1024, "54EECF9F140A0597F59C98B46CED2D0D"}, {1025, "1CA1B45B75E6FDBC5B183E53E0AD61AF"},
    {2048, "A50D6DB2FFD68D4ED5E2AB7DE064D334"}, {3000, "46E38D81A4A29ACF35AA87C2E10E4E92"},
};

// Piece sizes 1 and 3 go through the buffer only; 64 and 1000 also reach Transform directly from
// the caller's bytes.
TEST(MD5Test, RfcSuiteInAnyPieces) {
  for (const auto& c : kRfcSuite) {
    for (size_t piece : {1, 3, 64, 1000}) {
      EXPECT_EQ(DigestOf(c.input, piece), c.digest) << "'" << c.input << "' in pieces of " << piece;
    }
  }
}

// Sizes 55 and 56 sit on either side of the one-block padding limit; 63 to 65 straddle a block;
// 1023 to 1025 straddle GetMD5's read block.
TEST(MD5Test, PatternSuiteInAnyPieces) {
  for (const auto& c : kPatternSuite) {
    for (size_t piece : {1, 7, 63, 64, 65, 1024, 4096}) {
      EXPECT_EQ(DigestOf(Pattern(c.size), piece), c.digest) << c.size << " bytes in pieces of " << piece;
    }
  }
}

TEST(MD5Test, EveryByteIsTwoUpperCaseDigits) {
  // md5("x128") = 8C 00 AD 18 D3 77 66 0C DC 22 D0 C4 0A 9C 63 F9: a zero byte,
  // bytes below 16 (0C, 0A) and letters.
  EXPECT_EQ(DigestOf("x128", 64), "8C00AD18D377660CDC22D0C40A9C63F9");
  // The eight values not given are zero, which is where the trailing sixteen zeros in the expected
  // text come from.
  uint8_t digest[16] = {0x00, 0x01, 0x0A, 0x0F, 0x10, 0xAB, 0xFF, 0x7E};
  EXPECT_EQ(Narrow(CMD5Checksum::FormatDigest(digest)), "00010A0F10ABFF7E0000000000000000");
}

TEST_F(MD5FileTest, FilesGiveTheDigestOfTheirBytes) {
  for (const auto& c : kRfcSuite) {
    DualString path = Write(u"rfc.bin", c.input);
    EXPECT_EQ(Narrow(CMD5Checksum::GetMD5(path)), c.digest) << "'" << c.input << "'";
  }
  for (const auto& c : kPatternSuite) {
    DualString path = Write(u"pattern.bin", Pattern(c.size));
    EXPECT_EQ(Narrow(CMD5Checksum::GetMD5(path)), c.digest) << c.size << " bytes";
  }
}

// Shows that a non-ASCII UTF-16 name reaches the file it names.
TEST_F(MD5FileTest, WideFileNames) {
  DualString path = Write(u"\u6821\u9a8c\u548c.bin", "abc");  // 校验和.bin
  EXPECT_EQ(Narrow(CMD5Checksum::GetMD5(path)), "900150983CD24FB0D6963F7D28E17F72");
}

// Missing files, missing directories, a directory, an empty path and a path with no value must all
// give a present but empty text.
TEST_F(MD5FileTest, UnopenableFilesGiveAnEmptyText) {
  const DualString cases[] = {
      temp.Join(u"missing.bin"),
      temp.Join(u"no\\such\\dir\\file.bin"),
      temp.Path(),  // a directory
      DualString(u""),
      DualString(),
  };
  for (const DualString& path : cases) {
    DualString result = CMD5Checksum::GetMD5(path);
    EXPECT_TRUE(result.HasText()) << DualString(path).Narrow();
    EXPECT_TRUE(result.IsEmpty()) << DualString(path).Narrow();
  }
}

}  // namespace
}  // namespace hm
