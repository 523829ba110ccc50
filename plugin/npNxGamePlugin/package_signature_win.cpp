/*
 * Loads the public keys built into this module's RCDATA resources and hands each one, with the
 * data and its signature, to the shared signature checks. Package files and manifest bytes are
 * checked with the package key, and page-check answers with their own key.
 */
#include "plugin/npNxGamePlugin/package_signature_win.h"

#include <windows.h>

#include "common/signature_check.h"
#include "plugin/npNxGamePlugin/plugin_host_win.h"

namespace hm {
namespace {

// Gives an empty string when the resource cannot be found, loaded or locked. Otherwise it copies
// exactly SizeofResource bytes, because a DER key has no terminator to stop at.
std::string BuiltInKey(int resource = kPackageKeyResource) {
  HMODULE module = ModuleState::Module();
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(resource), MAKEINTRESOURCEW(10));  // RT_RCDATA
  if (found == nullptr) return std::string();
  HGLOBAL loaded = LoadResource(module, found);
  const char* bytes = loaded != nullptr ? static_cast<const char*>(LockResource(loaded)) : nullptr;
  return bytes != nullptr ? std::string(bytes, SizeofResource(module, found)) : std::string();
}

}  // namespace

bool VerifyPackageSignature(const DualString& path, const std::string& signature) {
  return VerifyFileSignature(BuiltInKey(), path, signature);
}

bool VerifyPackageBytes(const std::string& bytes, const std::string& signature) {
  return VerifySignature(BuiltInKey(), bytes, signature);
}

bool VerifyPageCheckBytes(const std::string& bytes, const std::string& signature) {
  return VerifySignature(BuiltInKey(kPageCheckKeyResource), bytes, signature);
}

// Fixed at build time by HM_PLUGIN_DEMO_KEY, not by looking at the key's bytes.
bool PackageKeyIsDemo() {
#ifdef HM_PLUGIN_DEMO_KEY
  return true;
#else
  return false;
#endif
}

}  // namespace hm
