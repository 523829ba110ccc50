#include "plugin/npNxGamePlugin/package_signature_win.h"

#include <windows.h>
#include <wincrypt.h>

#include <algorithm>
#include <vector>

#include "common/unique_handle_win.h"
#include "plugin/npNxGamePlugin/plugin_host_win.h"

namespace hm {
namespace {

bool BuiltInKey(const BYTE** bytes, DWORD* size) {
  HMODULE module = ModuleState::Module();
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(kPackageKeyResource), MAKEINTRESOURCEW(10));  // RT_RCDATA
  if (found == nullptr) return false;
  HGLOBAL loaded = LoadResource(module, found);
  if (loaded == nullptr) return false;
  *bytes = static_cast<const BYTE*>(LockResource(loaded));
  *size = SizeofResource(module, found);
  return *bytes != nullptr && *size > 0;
}

}  // namespace

bool VerifyPackageSignature(const DualString& path, const std::string& signature) {
  const BYTE* der = nullptr;
  DWORD derSize = 0;
  if (signature.empty() || !BuiltInKey(&der, &derSize)) return false;

  UniqueCryptProvider provider;
  if (!CryptAcquireContextW(provider.put(), nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT)) return false;

  CERT_PUBLIC_KEY_INFO* info = nullptr;
  DWORD infoSize = 0;
  if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO, der, derSize, CRYPT_DECODE_ALLOC_FLAG,
                           nullptr, &info, &infoSize)) {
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

  DualString file = path;
  UniqueFileHandle input(CreateFileW(reinterpret_cast<const wchar_t*>(file.Wide()), GENERIC_READ,
                                     FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!input) return false;
  std::vector<BYTE> buffer(65536);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(input.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) return false;
    if (got == 0) break;
    if (!CryptHashData(hash.get(), buffer.data(), got, 0)) return false;
  }

  // CryptoAPI takes the signature little-endian.
  std::vector<BYTE> reversed(signature.rbegin(), signature.rend());
  return CryptVerifySignatureW(hash.get(), reversed.data(), static_cast<DWORD>(reversed.size()), key.get(), nullptr,
                               0) != FALSE;
}

}  // namespace hm
