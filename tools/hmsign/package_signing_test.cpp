/*
 * Tests the signing helpers on real files in a temporary directory. A fresh key pair signs and
 * verifies a package, the repository's demo key pair is checked against the openssl command line,
 * and package manifests are made, read back and then refused after tampering. Inputs are written
 * with Write, paths are built with P, and the demo keys are located through SourceFile, which
 * needs the source-directory environment variable that the test runner sets.
 */
#include "tools/hmsign/package_signing.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/test_temp_dir.h"

namespace hm {
namespace {

// Gives a plain path string inside the temporary directory, the form every signing function takes.
std::string P(const TestTempDir& dir, const char* name) { return (dir.root() / name).string(); }

void Write(const std::string& path, const std::string& bytes) {
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the next call reads it. Binary mode keeps the bytes unchanged.
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  // Copies the whole file's bytes through its stream buffer, so embedded zero bytes are kept.
  s << in.rdbuf();
  return s.str();
}

std::string SourceFile(const char* relative) {
  const char* root = std::getenv("HAULMARK_SOURCE_DIR");
  // EXPECT_NE marks the test failed but lets it run on. The "." fallback keeps the string
  // construction away from a null pointer, and the test then fails on the missing key files.
  EXPECT_NE(root, nullptr) << "run through ctest";
  return std::string(root != nullptr ? root : ".") + "/" + relative;
}

TEST(PackageSigning, KeyPairSignsAndVerifies) {
  TestTempDir dir;
  std::string error;
  ASSERT_TRUE(MakeSigningKey(P(dir, "k.pem"), P(dir, "k.der"), &error)) << error;
  Write(P(dir, "pkg.exe"), std::string(100000, 'p') + "end");
  std::string signature;
  ASSERT_TRUE(SignFile(P(dir, "k.pem"), P(dir, "pkg.exe"), &signature, &error)) << error;
  // A 2048-bit RSA key gives 2048 / 8 = 256 signature bytes.
  EXPECT_EQ(signature.size(), 256u);
  EXPECT_TRUE(VerifyFile(P(dir, "k.der"), P(dir, "pkg.exe"), signature, &error)) << error;

  // Any change to the package or the signature is refused.
  Write(P(dir, "pkg.exe"), std::string(100000, 'p') + "enD");
  // Changing one byte changes the SHA-256 of the package, so the old signature no longer verifies.
  EXPECT_FALSE(VerifyFile(P(dir, "k.der"), P(dir, "pkg.exe"), signature, &error));
  Write(P(dir, "pkg.exe"), std::string(100000, 'p') + "end");
  std::string flipped = signature;
  // Flipping the lowest bit of byte 10 keeps the length at 256 but breaks the RSA check.
  flipped[10] ^= 1;
  EXPECT_FALSE(VerifyFile(P(dir, "k.der"), P(dir, "pkg.exe"), flipped, &error));
  // Dropping the first byte leaves 255 bytes, which is the wrong length for this key.
  EXPECT_FALSE(VerifyFile(P(dir, "k.der"), P(dir, "pkg.exe"), signature.substr(1), &error));
  // Another key's signature is refused.
  ASSERT_TRUE(MakeSigningKey(P(dir, "o.pem"), P(dir, "o.der"), &error)) << error;
  EXPECT_FALSE(VerifyFile(P(dir, "o.der"), P(dir, "pkg.exe"), signature, &error));
}

// The demo key pair in the repository belongs together, and the signatures
// are exactly openssl's (what the test fixture serves): PKCS#1 v1.5 is
// deterministic.
TEST(PackageSigning, DemoKeyMatchesOpensslOutput) {
  TestTempDir dir;
  std::string pem = SourceFile("plugin/keys/demo_package_key.pem");
  std::string der = SourceFile("plugin/keys/demo_package_key.pub.der");
  Write(P(dir, "pkg.exe"), "demo package bytes");
  std::string signature, error;
  ASSERT_TRUE(SignFile(pem, P(dir, "pkg.exe"), &signature, &error)) << error;
  EXPECT_TRUE(VerifyFile(der, P(dir, "pkg.exe"), signature, &error)) << error;
  // The paths are single-quoted for the shell, so spaces in the temporary directory do not split
  // arguments. std::system returns 0 only when openssl ran and succeeded, so the test needs
  // openssl on the path.
  std::string command = "openssl dgst -sha256 -sign '" + pem + "' -out '" + P(dir, "pkg.sig") + "' '" +
                        P(dir, "pkg.exe") + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(Read(P(dir, "pkg.sig")), signature);
}

// The manifest verb: what it writes is what the plug-in reads, and every
// change to the package or the manifest is refused.
TEST(PackageSigning, ManifestNamesVersionsAndHashesThePackage) {
  TestTempDir dir;
  std::string pem = SourceFile("plugin/keys/demo_package_key.pem");
  std::string der = SourceFile("plugin/keys/demo_package_key.pub.der");
  Write(P(dir, "Haulmark.exe"), std::string(70000, 'h'));
  std::string manifest, error;
  // An empty name makes the manifest carry the package file's own name.
  ASSERT_TRUE(MakePackageManifest(pem, P(dir, "Haulmark.exe"), "", 12, &manifest, &error)) << error;
  PackageManifest read;
  ASSERT_TRUE(VerifyPackageManifest(der, P(dir, "Haulmark.exe"), manifest, &read, &error)) << error;
  EXPECT_EQ(read.name, "Haulmark.exe");
  EXPECT_EQ(read.version, 12);
  // rfind with position 0 returns 0 only for a prefix match. This pins the field order name,
  // version, sha256, each on its own line.
  EXPECT_EQ(manifest.rfind("name=Haulmark.exe\nversion=12\nsha256=", 0), 0u) << manifest;

  std::string renamed;
  ASSERT_TRUE(MakePackageManifest(pem, P(dir, "Haulmark.exe"), "DBGHELP.DLL", 12, &renamed, &error)) << error;
  ASSERT_TRUE(VerifyPackageManifest(der, P(dir, "Haulmark.exe"), renamed, &read, &error)) << error;
  EXPECT_EQ(read.name, "DBGHELP.DLL") << "the plug-in, not the signer, refuses names it does not install";
  // A name containing a path separator is refused by the signer itself.
  EXPECT_FALSE(MakePackageManifest(pem, P(dir, "Haulmark.exe"), "nx/Haulmark.exe", 12, &renamed, &error));

  std::string otherVersion = manifest;
  // Replaces the 10 characters of "version=12" and keeps the old signature, so the signed text no
  // longer matches.
  otherVersion.replace(otherVersion.find("version=12"), 10, "version=13");
  // Same length as the signed package, but 'H' instead of 'h', so only the hash differs.
  Write(P(dir, "other.exe"), std::string(70000, 'H'));
  ASSERT_TRUE(MakeSigningKey(P(dir, "o.pem"), P(dir, "o.der"), &error)) << error;
  // "signature cut" removes the last three characters and appends a newline, so the manifest still
  // ends in a line break but its signature line is shorter.
  struct Case {
    const char* what;
    std::string key, package, manifest;
  } refused[] = {
      {"version changed", der, P(dir, "Haulmark.exe"), otherVersion},
      {"other bytes", der, P(dir, "other.exe"), manifest},
      {"another key", P(dir, "o.der"), P(dir, "Haulmark.exe"), manifest},
      {"signature cut", der, P(dir, "Haulmark.exe"), manifest.substr(0, manifest.size() - 3) + "\n"},
  };
  // `error` is overwritten on each case; only the false result is checked.
  for (const Case& c : refused) {
    EXPECT_FALSE(VerifyPackageManifest(c.key, c.package, c.manifest, &read, &error)) << c.what;
  }
}

}  // namespace
}  // namespace hm
