// Test helper: the repository's demo public keys (keys/, plugin/keys/), built
// into the tests whatever keys the programs are built with (target
// hm_demo_keys).
#pragma once

#include <string>
#include <vector>

namespace hm {

// DER SubjectPublicKeyInfo: [0] the demo operator key, [1] the demo package key,
// [2] the demo page-check key.
std::vector<std::string> DemoPublicKeys();

namespace testing {
inline std::string DemoOperatorKey() { return DemoPublicKeys()[0]; }
inline std::string DemoPackageKey() { return DemoPublicKeys()[1]; }
inline std::string DemoPageCheckKey() { return DemoPublicKeys()[2]; }
}  // namespace testing

}  // namespace hm
