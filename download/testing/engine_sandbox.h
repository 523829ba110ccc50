// Test helper: a home directory of its own (under the system's temporary
// directory, its name with upper-case letters and a space, as a player's
// folder may be), an engine of its own whose host is a RecordingHost, and a
// DownloadSource that tests point at the loopback servers. Everything is
// given back when the object goes away.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "common/file_helpers.h"
#include "common/release_statement.h"
#include "common/sha256.h"
#include "common/signature_check.h"
#include "common/testing/demo_keys.h"
#include "common/test_temp_dir.h"
#include "download/download_host.h"
#include "download/download_source.h"
#include "download/engine.h"
#include "download/testing/test_servers.h"

namespace hm {
namespace testing {

// What the tests' engines check manifests with: the demo operator key, whose
// private key signs the fixture's published game (testing/servers.py).
inline std::shared_ptr<const SignatureVerifier> DemoManifestVerifier() {
  return std::make_shared<PublicKeyVerifier>(std::vector<std::string>{DemoOperatorKey()});
}

// For tests of what follows the signature check in manifests they write
// themselves: any signature that was published is taken (the statement's
// other claims are still checked).
class AnyPublishedSignature : public SignatureVerifier {
 public:
  bool Verify(const std::string&, const std::string& signature) const override { return !signature.empty(); }
};

// The statement of a manifest a test writes itself, with a stand-in
// signature that AnyPublishedSignature takes.
inline std::string StandInStatement(const std::string& version, const std::string& zipBytes, uint64_t serial = 1,
                                    const std::string& game = kDemoGameName, const std::string& file = "") {
  ReleaseStatement s;
  s.file = file.empty() ? version + ".zip" : file;
  s.game = game;
  s.version = version;
  s.serial = serial;
  s.sha256 = Sha256Of(zipBytes);
  return SignedStatementText(StatementText(s), "stand-in");
}

// A verifier whose rule a test may change between fetches.
class SwitchableVerifier : public SignatureVerifier {
 public:
  explicit SwitchableVerifier(std::shared_ptr<const SignatureVerifier> first) : rule(std::move(first)) {}
  bool Verify(const std::string& bytes, const std::string& signature) const override {
    return rule->Verify(bytes, signature);
  }
  std::shared_ptr<const SignatureVerifier> rule;
};

class EngineSandbox {
 public:
  EngineSandbox() {
    source.home = temp.Join(u"Player Home\\");
    CreatePathDirectories(source.home);
    home = source.home;
    engine.SetProfileSerialRecord(ProfileRecord());
  }
  EngineSandbox(const EngineSandbox&) = delete;
  EngineSandbox& operator=(const EngineSandbox&) = delete;

  // home + relative ("\" separators).
  DualString Home(const char16_t* relative) const {
    DualString out(home);
    out += relative;
    return out;
  }
  // The record of accepted serials in this sandbox's stand-in of the
  // player's profile.
  DualString ProfileRecord() const { return temp.Join(u"Profile\\accepted_serials.txt"); }
  // The engine's trace so far, one narrow line each.
  std::string Trace() const {
    std::string out;
    for (const std::u16string& line : host.Traces()) out += DualString(line.c_str()).Narrow() + std::string("\n");
    return out;
  }

  // Points the source's CDN and resource addresses at these servers.
  void UseServers(const std::string& cdn, const std::string& res, const char16_t* version) {
    source.cdnAddress = cdn.c_str();
    source.resourceAddress = res.c_str();
    source.clientVersion = version;
  }

  TestTempDir temp;
  DownloadSource source;
  DualString home;
  RecordingHost host;
  // The engine's manifest verifier: the demo operator key unless the test
  // sets another rule.
  std::shared_ptr<SwitchableVerifier> verifier = std::make_shared<SwitchableVerifier>(DemoManifestVerifier());
  DownloadEngine engine{host, verifier};
};

}  // namespace testing
}  // namespace hm
