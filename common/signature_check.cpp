#include "common/signature_check.h"

namespace hm {

bool PublicKeyVerifier::Verify(const DualString& path, const std::string& signature) const {
  for (const std::string& key : keys_) {
    if (VerifyFileSignature(key, path, signature)) return true;
  }
  return false;
}

}  // namespace hm
