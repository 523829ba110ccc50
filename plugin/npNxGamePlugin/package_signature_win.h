// Checks a downloaded package against its detached signature: RSA PKCS#1
// v1.5 over SHA-256, made by the operator's signing command, verified with
// the public key built into this module (resource RCDATA kPackageKeyResource,
// DER SubjectPublicKeyInfo) by common/signature_check.
#pragma once

#include <string>

#include "common/dual_string.h"

namespace hm {

constexpr int kPackageKeyResource = 201;
// The page-check service's public key (its answers are signed), DER.
constexpr int kPageCheckKeyResource = 202;

// True only when `signature` (as openssl writes it, big-endian) is a valid
// signature of the file's bytes under the built-in key.
bool VerifyPackageSignature(const DualString& path, const std::string& signature);

// The same for bytes in memory (a package manifest's signed part).
bool VerifyPackageBytes(const std::string& bytes, const std::string& signature);

// True only when `signature` is the page-check key's signature of `bytes`.
bool VerifyPageCheckBytes(const std::string& bytes, const std::string& signature);

// True when the built-in package key is the repository's demo key.
bool PackageKeyIsDemo();

}  // namespace hm
