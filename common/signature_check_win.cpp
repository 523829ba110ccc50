/*
 * Checks RSA SHA-256 signatures through CryptoAPI. VerifyHashed opens a verify-only provider,
 * imports the DER public key and refuses a signature that is not exactly the key length in bytes.
 * It then hashes whatever the caller's feed supplies and verifies the byte-reversed signature. The
 * two public calls differ only in the feed: a file streamed in 64 KiB pieces, or a buffer hashed
 * in one call.
 */
#include "common/signature_check.h"

#include <windows.h>
#include <wincrypt.h>

#include <vector>

#include "common/file_open.h"
#include "common/unique_handle_win.h"

namespace hm {

namespace {

// Verifies `signature` over what `feed` hashes; `feed` returns false when
// its input could not be read.
template <typename Feed>
bool VerifyHashed(const std::string& publicKeyDer, const std::string& signature, Feed feed) {
  // Both empty inputs give false before any provider is opened.
  if (signature.empty() || publicKeyDer.empty()) return false;
  // SHA-256 needs the AES provider: PROV_RSA_FULL refuses the algorithm.
  UniqueCryptProvider provider;
  if (!CryptAcquireContextW(provider.put(), nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT)) return false;

  CERT_PUBLIC_KEY_INFO* info = nullptr;
  DWORD infoSize = 0;
  if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO,
                           reinterpret_cast<const BYTE*>(publicKeyDer.data()), static_cast<DWORD>(publicKeyDer.size()),
                           CRYPT_DECODE_ALLOC_FLAG, nullptr, &info, &infoSize)) {
    return false;
  }
  UniqueCryptKey key;
  // The decoded info is freed at once with LocalFree, whether the import succeeded or failed.
  BOOL imported = CryptImportPublicKeyInfo(provider.get(), X509_ASN_ENCODING, info, key.put());
  LocalFree(info);
  if (!imported) return false;

  DWORD keyBits = 0;
  DWORD size = sizeof keyBits;
  // KP_KEYLEN is in bits, so a 2048-bit key needs a 256-byte signature.
  if (!CryptGetKeyParam(key.get(), KP_KEYLEN, reinterpret_cast<BYTE*>(&keyBits), &size, 0) ||
      signature.size() != keyBits / 8) {
    return false;
  }

  UniqueCryptHash hash;
  if (!CryptCreateHash(provider.get(), CALG_SHA_256, 0, 0, hash.put())) return false;
  // A feed that could not read its input fails the check rather than verifying a partial hash.
  if (!feed(hash.get())) return false;

  // CryptoAPI takes the signature little-endian.
  std::vector<BYTE> reversed(signature.rbegin(), signature.rend());
  return CryptVerifySignatureW(hash.get(), reversed.data(), static_cast<DWORD>(reversed.size()), key.get(), nullptr,
                               0) != FALSE;
}

}  // namespace

bool VerifyFileSignature(const std::string& publicKeyDer, const DualString& path, const std::string& signature) {
  return VerifyHashed(publicKeyDer, signature, [&](HCRYPTHASH hash) {
    UniqueFile file = OpenFileForRead(path);
    if (!file) return false;
    std::vector<BYTE> buffer(65536);
    for (;;) {
      size_t got = std::fread(buffer.data(), 1, buffer.size(), file.get());
      if (got > 0 && !CryptHashData(hash, buffer.data(), static_cast<DWORD>(got), 0)) return false;
      if (got < buffer.size()) break;
    }
    // A short read ends the loop, and ferror tells a read error from end of file.
    return !std::ferror(file.get());
  });
}

bool VerifySignature(const std::string& publicKeyDer, const std::string& bytes, const std::string& signature) {
  return VerifyHashed(publicKeyDer, signature, [&](HCRYPTHASH hash) {
    return CryptHashData(hash, reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()), 0) !=
           FALSE;
  });
}

}  // namespace hm
