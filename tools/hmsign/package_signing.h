// Signing of plug-in packages and of published manifests (hmpack publish):
// the key pair (PEM private key, DER public key as the programs build it in)
// and detached signatures (RSA PKCS#1 v1.5 over SHA-256, big-endian bytes as
// the programs expect them).
#pragma once

#include <cstdint>
#include <string>

#include "common/release_statement.h"
#include "plugin/core/package_manifest.h"

namespace hm {

// A new 2048-bit RSA key pair; false with `error` set when it cannot be made
// or written.
bool MakeSigningKey(const std::string& privatePem, const std::string& publicDer, std::string* error);

// The signature of `bytes` under the private key.
bool SignBytes(const std::string& privatePem, const std::string& bytes, std::string* signature,
               std::string* error);

// The signature of the file's bytes under the private key.
bool SignFile(const std::string& privatePem, const std::string& file, std::string* signature, std::string* error);

// True when `signature` is valid for the file under the DER public key.
bool VerifyFile(const std::string& publicDer, const std::string& file, const std::string& signature,
                std::string* error);

// The signed manifest of a plug-in package (plugin/core/package_manifest.h):
// `name` (the package's own file name when empty), `version` and the SHA-256
// of the package's bytes, then the signature line.
bool MakePackageManifest(const std::string& privatePem, const std::string& package, const std::string& name,
                         int32_t version, std::string* manifest, std::string* error);

// Checks a manifest as the plug-in does: the signature under the DER public
// key, a readable manifest and the SHA-256 of the package's bytes.
bool VerifyPackageManifest(const std::string& publicDer, const std::string& package, const std::string& manifest,
                           PackageManifest* out, std::string* error);

// The operator's signed statement of a published file (the manifest V.zip,
// the full installer; common/release_statement.h): the file's own name,
// `game`, `version`, `serial` and the SHA-256 of its bytes, then the
// signature line.
bool MakeStatement(const std::string& privatePem, const std::string& file, const std::string& game,
                   const std::string& version, uint64_t serial, std::string* statement, std::string* error);

// Checks a statement: the signature under the DER public key, a readable
// statement that names the file (its own name) and the SHA-256 of its bytes;
// *out receives what it says (game, version, serial) for the caller to
// compare.
bool VerifyStatement(const std::string& publicDer, const std::string& file, const std::string& statement,
                     ReleaseStatement* out, std::string* error);

}  // namespace hm
