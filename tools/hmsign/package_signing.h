// Signing of plug-in packages and of published manifests (hmpack publish):
// the key pair (PEM private key, DER public key as the programs build it in)
// and detached signatures (RSA PKCS#1 v1.5 over SHA-256, big-endian bytes as
// the programs expect them).
#pragma once

#include <string>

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

}  // namespace hm
