#include "common/signature_check.h"

#include <windows.h>
#include <wincrypt.h>

#include <vector>

#include "common/file_open.h"
#include "common/unique_handle_win.h"

namespace hm {

bool VerifyFileSignature(const std::string& publicKeyDer, const DualString& path, const std::string& signature) {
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
  BOOL imported = CryptImportPublicKeyInfo(provider.get(), X509_ASN_ENCODING, info, key.put());
  LocalFree(info);
  if (!imported) return false;

  DWORD keyBits = 0;
  DWORD size = sizeof keyBits;
  if (!CryptGetKeyParam(key.get(), KP_KEYLEN, reinterpret_cast<BYTE*>(&keyBits), &size, 0) ||
      signature.size() != keyBits / 8) {
    return false;
  }

  UniqueCryptHash hash;
  if (!CryptCreateHash(provider.get(), CALG_SHA_256, 0, 0, hash.put())) return false;
  UniqueFile file = OpenFileForRead(path);
  if (!file) return false;
  std::vector<BYTE> buffer(65536);
  for (;;) {
    size_t got = std::fread(buffer.data(), 1, buffer.size(), file.get());
    if (got > 0 && !CryptHashData(hash.get(), buffer.data(), static_cast<DWORD>(got), 0)) return false;
    if (got < buffer.size()) break;
  }
  if (std::ferror(file.get())) return false;

  // CryptoAPI takes the signature little-endian.
  std::vector<BYTE> reversed(signature.rbegin(), signature.rend());
  return CryptVerifySignatureW(hash.get(), reversed.data(), static_cast<DWORD>(reversed.size()), key.get(), nullptr,
                               0) != FALSE;
}

}  // namespace hm
