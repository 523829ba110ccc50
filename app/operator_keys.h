// The operator's public keys built into the micro-client (CMake
// HM_OPERATOR_PUBLIC_KEY, see cmake/Keys.cmake; target hm_operator_keys): the
// manifest and the full installer must carry a signature made with one of
// them. More than one while the operator changes keys.
#pragma once

#include <string>
#include <vector>

namespace hm {

// DER SubjectPublicKeyInfo each.
std::vector<std::string> OperatorPublicKeys();

// True when the repository's demo key is among them: such a build is for
// tests and demos only, and says so in its time record.
bool OperatorPublicKeysAreDemo();

}  // namespace hm
