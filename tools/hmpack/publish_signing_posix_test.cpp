// hmpack publish writes the manifest's statement signed with the operator's
// key (natively, with hmsign's signer) and refuses to publish without a key
// unless asked to; the statement's serial rises with every publication.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include "common/release_statement.h"
#include "common/sha256.h"
#include "common/test_temp_dir.h"
#include "tools/hmpack/pack.h"
#include "tools/hmsign/package_signing.h"

namespace hm {
namespace hmpack {
namespace {

namespace fs = std::filesystem;

std::string FromEnvironment(const char* name, const char* relative) {
  const char* root = std::getenv(name);
  EXPECT_NE(root, nullptr) << "run through ctest";
  return std::string(root != nullptr ? root : ".") + "/" + relative;
}

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class HmpackSigning : public ::testing::Test {
 protected:
  void SetUp() override {
    game_ = dir_.root() / "game";
    cdn_ = dir_.root() / "cdn site";
    fs::create_directories(game_ / "data");
    std::ofstream(game_ / "data" / "a.bin", std::ios::binary) << std::string(5000, 'a');
    std::ofstream(game_ / "launch.exe", std::ios::binary) << "MZ launcher";
  }
  // Runs the hmpack program of this build; its exit status.
  int Hmpack(const std::string& options) {
    std::string command = "'" + FromEnvironment("HAULMARK_BINARY_DIR", "tools/hmpack/hmpack") + "' publish '" +
                          game_.string() + "' '" + cdn_.string() + "' --version v2 " + options + " >/dev/null 2>&1";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  bool StatementGood(const std::string& publicDer, ReleaseStatement* said = nullptr) {
    std::string error;
    ReleaseStatement statement;
    bool good = VerifyStatement(publicDer, (cdn_ / "v2.zip").string(), Read(cdn_ / "v2.zip.statement"), &statement,
                                &error);
    if (said != nullptr) *said = statement;
    return good;
  }

  TestTempDir dir_;
  fs::path game_, cdn_;
  const std::string operatorPem_ = FromEnvironment("HAULMARK_SOURCE_DIR", "keys/demo_operator_key.pem");
  const std::string operatorDer_ = FromEnvironment("HAULMARK_SOURCE_DIR", "keys/demo_operator_key.pub.der");
  const std::string packageDer_ = FromEnvironment("HAULMARK_SOURCE_DIR", "plugin/keys/demo_package_key.pub.der");
};

TEST_F(HmpackSigning, PublishSignsTheManifestOrRefuses) {
  // Neither a key nor --unsigned; an unreadable key; both at once: nothing published.
  EXPECT_EQ(Hmpack(""), 1);
  EXPECT_EQ(Hmpack("--sign-key '" + (dir_.root() / "missing.pem").string() + "'"), 1);
  EXPECT_EQ(Hmpack("--sign-key '" + operatorPem_ + "' --unsigned"), 1);
  EXPECT_FALSE(fs::exists(cdn_ / "v2.zip"));
  EXPECT_FALSE(fs::exists(cdn_ / "v2.zip.statement"));

  // Signed: hmsign verify-statement accepts the statement with the operator's
  // public key, and only with it; it names the file, the game, the version
  // and a serial that is the publication time (or later).
  const uint64_t before = static_cast<uint64_t>(std::time(nullptr));
  ASSERT_EQ(Hmpack("--sign-key '" + operatorPem_ + "'"), 0);
  ReleaseStatement said;
  EXPECT_TRUE(StatementGood(operatorDer_, &said));
  EXPECT_FALSE(StatementGood(packageDer_));
  EXPECT_EQ(said.file, "v2.zip");
  EXPECT_EQ(said.game, "Velmora");
  EXPECT_EQ(said.version, "v2");
  EXPECT_GE(said.serial, before);
  std::string verify = "'" + FromEnvironment("HAULMARK_BINARY_DIR", "tools/hmsign/hmsign") + "' verify-statement '" +
                       operatorDer_ + "' '" + (cdn_ / "v2.zip").string() + "' >/dev/null";
  EXPECT_EQ(std::system(verify.c_str()), 0);
  EXPECT_FALSE(fs::exists(cdn_ / "v2.zip.sig")) << "no bare signature any more";

  // Published again: a higher serial, and the game given. An explicit serial
  // below the tree's highest is refused; one above it is taken.
  const uint64_t first = said.serial;
  ASSERT_EQ(Hmpack("--sign-key '" + operatorPem_ + "' --game Otherworld --serial " + std::to_string(first + 5)), 0);
  EXPECT_TRUE(StatementGood(operatorDer_, &said));
  EXPECT_EQ(said.game, "Otherworld");
  EXPECT_EQ(said.serial, first + 5);
  ASSERT_EQ(Hmpack("--sign-key '" + operatorPem_ + "'"), 0);
  EXPECT_TRUE(StatementGood(operatorDer_, &said));
  EXPECT_GE(said.serial, first + 6);
  EXPECT_EQ(Hmpack("--sign-key '" + operatorPem_ + "' --serial " + std::to_string(first)), 1);
  EXPECT_EQ(Hmpack("--sign-key '" + operatorPem_ + "' --serial 0"), 1);

  // Republished unsigned: the old statement does not stay beside the new
  // manifest, nor does a bare signature of an earlier publication.
  std::ofstream(cdn_ / "v2.zip.sig") << "old";
  ASSERT_EQ(Hmpack("--unsigned"), 0);
  EXPECT_TRUE(fs::exists(cdn_ / "v2.zip"));
  EXPECT_FALSE(fs::exists(cdn_ / "v2.zip.statement"));
  EXPECT_FALSE(fs::exists(cdn_ / "v2.zip.sig"));
}

// hmsign writes and checks the statement of any file by hand (the full
// installer, a manifest published by the Windows hmpack).
TEST_F(HmpackSigning, HmsignMakesAndChecksStatements) {
  const std::string hmsign = "'" + FromEnvironment("HAULMARK_BINARY_DIR", "tools/hmsign/hmsign") + "' ";
  const fs::path installer = dir_.root() / "ReleaseFullZr.exe";
  std::ofstream(installer, std::ios::binary) << "MZ installer";
  const std::string quoted = "'" + installer.string() + "'";
  ASSERT_EQ(std::system((hmsign + "statement '" + operatorPem_ + "' " + quoted + " Velmora 3 42 >/dev/null").c_str()),
            0);
  std::string error;
  ReleaseStatement said;
  ASSERT_TRUE(VerifyStatement(operatorDer_, installer.string(), Read(installer.string() + ".statement"), &said, &error))
      << error;
  EXPECT_EQ(said.file, "ReleaseFullZr.exe");
  EXPECT_EQ(said.version, "3");
  EXPECT_EQ(said.serial, 42u);
  // A lower serial than the one beside it is refused; the default rises.
  EXPECT_NE(std::system((hmsign + "statement '" + operatorPem_ + "' " + quoted + " Velmora 3 41 2>/dev/null").c_str()),
            0);
  ASSERT_EQ(std::system((hmsign + "statement '" + operatorPem_ + "' " + quoted + " Velmora 4 >/dev/null").c_str()), 0);
  ASSERT_TRUE(VerifyStatement(operatorDer_, installer.string(), Read(installer.string() + ".statement"), &said, &error));
  EXPECT_GT(said.serial, 42u);
  // Changed bytes, or another key: refused.
  std::ofstream(installer, std::ios::binary | std::ios::app) << "!";
  EXPECT_NE(std::system((hmsign + "verify-statement '" + operatorDer_ + "' " + quoted + " 2>/dev/null").c_str()), 0);
  EXPECT_FALSE(VerifyStatement(packageDer_, installer.string(), Read(installer.string() + ".statement"), &said, &error));
}

// What is signed is exactly the manifest's bytes, and every entry of a signed
// manifest carries an MD5.
TEST_F(HmpackSigning, SignerSeesTheManifestBytes) {
  PublishOptions options;
  options.gameDir = game_;
  options.cdnDir = cdn_;
  options.version = "v2";
  std::string signedBytes;
  options.sign = [&](const std::string& bytes, std::string* signature, std::string*) {
    signedBytes = bytes;
    *signature = "sig:" + std::to_string(bytes.size());
    return true;
  };
  PublishReport report;
  std::string error;
  ASSERT_TRUE(Publish(options, &report, &error)) << error;
  // The signed bytes are the statement's lines, which carry the SHA-256 of
  // exactly the manifest's bytes.
  ReleaseStatement said;
  ASSERT_TRUE(ParseStatement(signedBytes, &said)) << signedBytes;
  EXPECT_EQ(said.sha256, Sha256Of(Read(cdn_ / "v2.zip")));
  EXPECT_EQ(said.serial, report.serial);
  EXPECT_EQ(Read(cdn_ / "v2.zip.statement"), SignedStatementText(signedBytes, "sig:" + std::to_string(signedBytes.size())));

  options.sign = [](const std::string&, std::string*, std::string* why) {
    *why = "no key";
    return false;
  };
  fs::remove(cdn_ / "v2.zip");
  EXPECT_FALSE(Publish(options, &report, &error));
  EXPECT_NE(error.find("cannot sign the manifest: no key"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(cdn_ / "v2.zip")) << "no manifest without its statement";
}

}  // namespace
}  // namespace hmpack
}  // namespace hm
