/*
 * Tests the manifest format end to end. Text written by ManifestText splits and parses back to the
 * same values with either line ending. Malformed or oversized texts are refused at the split or at
 * the parse. Only the program's name is installable, and it must match the manifest's name.
 */
#include "plugin/core/package_manifest.h"

#include <gtest/gtest.h>

#include "common/sha256.h"

namespace hm {
namespace {

// 32 raw bytes, the size of a SHA-256 hash.
const std::string kHash(32, '\xab');

// Appends a last line whose hex "0102ff" splits into the three bytes 01 02 ff.
std::string Signed(const std::string& body) { return body + "signature=0102ff\n"; }

TEST(PackageManifest, RoundTripAndSignatureLine) {
  std::string body = ManifestText("Haulmark.exe", 12, kHash);
  EXPECT_EQ(body, "name=Haulmark.exe\nversion=12\nsha256=" + HexText(kHash) + "\n");
  std::string signedPart, signature;
  ASSERT_TRUE(SplitSignedManifest(Signed(body), &signedPart, &signature));
  EXPECT_EQ(signedPart, body);
  EXPECT_EQ(signature, std::string("\x01\x02\xff", 3));
  PackageManifest m;
  ASSERT_TRUE(ParseManifest(signedPart, &m));
  EXPECT_EQ(m.name, "Haulmark.exe");
  EXPECT_EQ(m.version, 12);
  EXPECT_EQ(m.sha256, kHash);
  // CR LF lines read the same.
  std::string crlf = "name=Haulmark.exe\r\nversion=12\r\nsha256=" + HexText(kHash) + "\r\n";
  // The signed part keeps its "\r\n" endings, so these are the exact bytes a signature covers.
  ASSERT_TRUE(SplitSignedManifest(crlf + "signature=00\r\n", &signedPart, &signature));
  EXPECT_EQ(signedPart, crlf);
  ASSERT_TRUE(ParseManifest(signedPart, &m));
}

// Each case must fail at one of the two steps; the test does not say which.
TEST(PackageManifest, MalformedManifestsAreRefused) {
  const std::string hash = HexText(kHash);
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"no signature line", "name=a.exe\nversion=1\nsha256=" + hash + "\n"},
      {"signature not last", "signature=00\nname=a.exe\nversion=1\nsha256=" + hash + "\n"},
      {"text after the signature", Signed("name=a.exe\nversion=1\nsha256=" + hash + "\n") + "x"},
      {"signature not hex", "name=a.exe\nversion=1\nsha256=" + hash + "\nsignature=zz\n"},
      {"missing hash", Signed("name=a.exe\nversion=1\n")},
      {"short hash", Signed("name=a.exe\nversion=1\nsha256=abcd\n")},
      {"name twice", Signed("name=a.exe\nname=b.exe\nversion=1\nsha256=" + hash + "\n")},
      {"name with folder", Signed("name=nx/a.exe\nversion=1\nsha256=" + hash + "\n")},
      {"name with stream", Signed("name=a.exe:s\nversion=1\nsha256=" + hash + "\n")},
      {"negative version", Signed("name=a.exe\nversion=-1\nsha256=" + hash + "\n")},
      {"huge version", Signed("name=a.exe\nversion=2147483648\nsha256=" + hash + "\n")},
      {"unknown key", Signed("name=a.exe\nversion=1\nsha256=" + hash + "\nextra=1\n")},
      {"line without key", Signed("name=a.exe\nversion=1\nsha256=" + hash + "\n\n")},
      {"too long", Signed("name=a.exe\nversion=1\nsha256=" + hash + "\n") + std::string(kManifestLimit, '\n')},
  };
  for (const Case& c : cases) {
    std::string signedPart, signature;
    PackageManifest m;
    // && stops after a failed split, so ParseManifest runs only on a text that split.
    bool ok = SplitSignedManifest(c.text, &signedPart, &signature) && ParseManifest(signedPart, &m);
    EXPECT_FALSE(ok) << c.name;
  }
}

// The folder and the letter case are ignored. An extra suffix, a trailing separator, another
// program or an empty text is refused.
TEST(PackageManifest, OnlyTheProgramIsInstalledAndTheNameMustMatch) {
  struct Case {
    const char* file;
    bool installable;
  } cases[] = {
      {"nx/Haulmark.exe", true},  {"HAULMARK.EXE", true},          {"a\\haulmark.exe", true},
      {"nx/DBGHELP.DLL", false},  {"nx/Haulmark.exe.partial", false}, {"nx/launch.exe", false},
      {"nx/Haulmark.exe/", false}, {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsInstallableName(c.file), c.installable) << c.file;
  PackageManifest m;
  m.name = "Haulmark.exe";
  // Matching ignores letter case on both sides.
  EXPECT_TRUE(ManifestNamesFile(m, "nx/haulmark.EXE"));
  EXPECT_FALSE(ManifestNamesFile(m, "nx/DBGHELP.DLL"));
  m.name = "DBGHELP.DLL";
  EXPECT_FALSE(ManifestNamesFile(m, "nx/Haulmark.exe"));
}

}  // namespace
}  // namespace hm
