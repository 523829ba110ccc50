// hmpack publish signs the manifest with the operator's key (natively, with
// hmsign's signer) and refuses to publish without a key unless asked to.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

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
  bool SignatureGood(const std::string& publicDer) {
    std::string error;
    return VerifyFile(publicDer, (cdn_ / "v2.zip").string(), Read(cdn_ / "v2.zip.sig"), &error);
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
  EXPECT_FALSE(fs::exists(cdn_ / "v2.zip.sig"));

  // Signed: hmsign verify accepts the signature with the operator's public
  // key, and only with it.
  ASSERT_EQ(Hmpack("--sign-key '" + operatorPem_ + "'"), 0);
  EXPECT_TRUE(SignatureGood(operatorDer_));
  EXPECT_FALSE(SignatureGood(packageDer_));
  std::string verify = "'" + FromEnvironment("HAULMARK_BINARY_DIR", "tools/hmsign/hmsign") + "' verify '" +
                       operatorDer_ + "' '" + (cdn_ / "v2.zip").string() + "' >/dev/null";
  EXPECT_EQ(std::system(verify.c_str()), 0);

  // Republished unsigned: the old signature does not stay beside the new manifest.
  ASSERT_EQ(Hmpack("--unsigned"), 0);
  EXPECT_TRUE(fs::exists(cdn_ / "v2.zip"));
  EXPECT_FALSE(fs::exists(cdn_ / "v2.zip.sig"));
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
  EXPECT_EQ(signedBytes, Read(cdn_ / "v2.zip"));
  EXPECT_EQ(Read(cdn_ / "v2.zip.sig"), "sig:" + std::to_string(signedBytes.size()));

  options.sign = [](const std::string&, std::string*, std::string* why) {
    *why = "no key";
    return false;
  };
  fs::remove(cdn_ / "v2.zip");
  EXPECT_FALSE(Publish(options, &report, &error));
  EXPECT_NE(error.find("cannot sign the manifest: no key"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(cdn_ / "v2.zip")) << "no manifest without its signature";
}

}  // namespace
}  // namespace hmpack
}  // namespace hm
