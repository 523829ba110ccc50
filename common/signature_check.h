// Detached signatures of downloaded files: RSA PKCS#1 v1.5 over SHA-256, as
// the operator's signing tools make them (hmsign, hmpack publish, openssl
// dgst -sha256 -sign), checked with a public key given as DER
// SubjectPublicKeyInfo. CryptoAPI in the Windows build, OpenSSL natively.
#pragma once

#include <string>
#include <vector>

#include "common/dual_string.h"

namespace hm {

// True only when `signature` (big-endian, as openssl writes it) is a valid
// signature of the file's bytes under `publicKeyDer`. A key that does not
// parse, a file that cannot be read or a signature of the wrong length give
// false.
bool VerifyFileSignature(const std::string& publicKeyDer, const DualString& path, const std::string& signature);

// The same for bytes in memory (a small signed text such as a manifest).
bool VerifySignature(const std::string& publicKeyDer, const std::string& bytes, const std::string& signature);

// What decides whether bytes (a signed statement, held in memory so that
// what was checked is what is read) are what their publisher signed.
class SignatureVerifier {
 public:
  virtual ~SignatureVerifier() = default;
  virtual bool Verify(const std::string& bytes, const std::string& signature) const = 0;
};

// Accepts a signature made with any of its keys: while the operator changes
// keys a build carries the old and the new one. No keys: accepts nothing.
class PublicKeyVerifier : public SignatureVerifier {
 public:
  explicit PublicKeyVerifier(std::vector<std::string> publicKeysDer) : keys_(std::move(publicKeysDer)) {}
  bool Verify(const std::string& bytes, const std::string& signature) const override;

 private:
  std::vector<std::string> keys_;
};

}  // namespace hm
