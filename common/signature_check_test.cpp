/*
 * Tests the signature checks against a fixture file and detached signatures made at build time
 * with the demo operator and package keys. Every case goes through the file check, the in-memory
 * check and the in-memory check of bytes with one bit changed. That last check must fail whatever
 * the case. Other tests rewrite a copy of the fixture and try the multi-key verifier.
 */
#include "common/signature_check.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/file_open.h"
#include "common/test_temp_dir.h"
#include "common/testing/demo_keys.h"

namespace hm {
namespace {

using testing::DemoOperatorKey;
using testing::DemoPackageKey;

// The fixture signed at build time with openssl (common/CMakeLists.txt),
// beside the test program's working directory.
const DualString kSigned(u"signature_fixture\\signed.bin");

// A missing or unreadable file gives an empty string with no error, so callers assert on the size
// of what they read.
std::string ReadAll(const DualString& path) {
  UniqueFile file = OpenFileForRead(path);
  std::string bytes;
  char buffer[4096];
  size_t got;
  while (file && (got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) bytes.append(buffer, got);
  return bytes;
}

bool WriteAll(const DualString& path, const std::string& bytes) {
  UniqueFile file = OpenFile(path, "wb");
  // CloseFile is part of the result, so an error reported on closing counts as a failed write.
  return file && std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size() && CloseFile(file);
}

TEST(SignatureCheck, OnlyTheKeysOwnSignatureOfTheseBytesPasses) {
  const std::string good = ReadAll(u"signature_fixture\\operator.sig");
  const std::string foreign = ReadAll(u"signature_fixture\\package.sig");
  // 256 bytes is a 2048-bit key's signature size, which the length cases below rely on.
  ASSERT_EQ(good.size(), 256u);
  ASSERT_EQ(foreign.size(), 256u);
  // Bits are flipped without changing the length, so only the verification itself can reject
  // these.
  std::string flipped = good;
  flipped[100] ^= 0x01;
  std::string flippedLast = good;
  flippedLast.back() ^= 0x80;

  struct Case {
    const char* what;
    std::string key;
    std::string signature;
    bool valid;
  } cases[] = {
      {"good", DemoOperatorKey(), good, true},
      {"truncated", DemoOperatorKey(), good.substr(0, good.size() - 1), false},
      {"first byte dropped", DemoOperatorKey(), good.substr(1), false},
      {"byte flipped", DemoOperatorKey(), flipped, false},
      {"last byte flipped", DemoOperatorKey(), flippedLast, false},
      {"another key's signature", DemoOperatorKey(), foreign, false},
      {"checked with another key", DemoPackageKey(), good, false},
      {"that key's own", DemoPackageKey(), foreign, true},
      {"empty signature", DemoOperatorKey(), "", false},
      {"no key", "", good, false},
      {"not a key", "not DER at all", good, false},
  };
  // The same bytes in memory check the same, and a changed byte fails.
  const std::string bytes = ReadAll(kSigned);
  std::string changed = bytes;
  if (!changed.empty()) changed[0] ^= 0x01;
  for (const Case& c : cases) {
    EXPECT_EQ(VerifyFileSignature(c.key, kSigned, c.signature), c.valid) << c.what;
    EXPECT_EQ(VerifySignature(c.key, bytes, c.signature), c.valid) << c.what << " (bytes)";
    // This holds even for the valid cases, because one changed bit changes the SHA-256 input.
    EXPECT_FALSE(VerifySignature(c.key, changed, c.signature)) << c.what << " (changed bytes)";
  }
}

TEST(SignatureCheck, ChangedOrMissingFilesFail) {
  const std::string good = ReadAll(u"signature_fixture\\operator.sig");
  std::string bytes = ReadAll(kSigned);
  ASSERT_FALSE(bytes.empty());
  TestTempDir dir;
  DualString copy = dir.Join(u"Copy Of Signed.bin");
  ASSERT_TRUE(WriteAll(copy, bytes));
  EXPECT_TRUE(VerifyFileSignature(DemoOperatorKey(), copy, good));
  // One appended byte changes the hash, so the same signature must now fail.
  ASSERT_TRUE(WriteAll(copy, bytes + "x"));
  EXPECT_FALSE(VerifyFileSignature(DemoOperatorKey(), copy, good)) << "a byte appended";
  bytes[bytes.size() / 2] ^= 0x20;
  ASSERT_TRUE(WriteAll(copy, bytes));
  EXPECT_FALSE(VerifyFileSignature(DemoOperatorKey(), copy, good)) << "a byte changed";
  EXPECT_FALSE(VerifyFileSignature(DemoOperatorKey(), dir.Join(u"missing.bin"), good));
}

// A build that carries the old and the new key accepts either signature;
// one without keys accepts nothing.
TEST(SignatureCheck, VerifierAcceptsAnyOfItsKeys) {
  const std::string good = ReadAll(u"signature_fixture\\operator.sig");
  const std::string foreign = ReadAll(u"signature_fixture\\package.sig");
  const std::string signedBytes = ReadAll(kSigned);
  ASSERT_FALSE(signedBytes.empty());
  // The package key comes first, so the operator signature passes only once the first key has
  // failed.
  PublicKeyVerifier both({DemoPackageKey(), DemoOperatorKey()});
  EXPECT_TRUE(both.Verify(signedBytes, good));
  EXPECT_TRUE(both.Verify(signedBytes, foreign));
  PublicKeyVerifier one({DemoOperatorKey()});
  EXPECT_TRUE(one.Verify(signedBytes, good));
  EXPECT_FALSE(one.Verify(signedBytes, foreign));
  // An empty key list loops zero times and returns false.
  PublicKeyVerifier none({});
  EXPECT_FALSE(none.Verify(signedBytes, good));
}

}  // namespace
}  // namespace hm
