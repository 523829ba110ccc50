/*
 * Checks RSA SHA-256 signatures with the library's digest-verify calls. Each call parses the DER
 * key and refuses a signature whose length differs from the key's size. It then verifies,
 * streaming a file in 64 KiB pieces or taking a buffer in one call.
 */
#include "common/signature_check.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <vector>

#include "common/file_open.h"

namespace hm {
namespace {

// These unique_ptr deleters free the key and the context on every return, early ones included.
struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct ContextFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

}  // namespace

bool VerifyFileSignature(const std::string& publicKeyDer, const DualString& path, const std::string& signature) {
  // d2i_PUBKEY advances the pointer it is given, so it gets a local copy instead of the string's
  // own pointer.
  const unsigned char* der = reinterpret_cast<const unsigned char*>(publicKeyDer.data());
  std::unique_ptr<EVP_PKEY, KeyFree> key(d2i_PUBKEY(nullptr, &der, static_cast<long>(publicKeyDer.size())));
  // A 2048-bit key has size 256, so truncated or padded signatures fail here before any hashing.
  if (!key || signature.empty() || signature.size() != static_cast<size_t>(EVP_PKEY_get_size(key.get()))) {
    return false;
  }
  std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1) return false;
  UniqueFile file = OpenFileForRead(path);
  if (!file) return false;
  std::vector<unsigned char> buffer(65536);
  for (;;) {
    size_t got = std::fread(buffer.data(), 1, buffer.size(), file.get());
    if (got > 0 && EVP_DigestVerifyUpdate(context.get(), buffer.data(), got) != 1) return false;
    // A short read ends the loop, and the ferror check below tells a read error from end of file.
    if (got < buffer.size()) break;
  }
  if (std::ferror(file.get())) return false;
  // Only 1 counts; a mismatch gives 0 and other failures give negative values.
  return EVP_DigestVerifyFinal(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                               signature.size()) == 1;
}

bool VerifySignature(const std::string& publicKeyDer, const std::string& bytes, const std::string& signature) {
  const unsigned char* der = reinterpret_cast<const unsigned char*>(publicKeyDer.data());
  std::unique_ptr<EVP_PKEY, KeyFree> key(d2i_PUBKEY(nullptr, &der, static_cast<long>(publicKeyDer.size())));
  if (!key || signature.empty() || signature.size() != static_cast<size_t>(EVP_PKEY_get_size(key.get()))) {
    return false;
  }
  std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1) return false;
  return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                          reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) == 1;
}

}  // namespace hm
