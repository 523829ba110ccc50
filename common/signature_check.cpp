/*
 * Accepts bytes when any held key verifies the signature, trying keys in order.
 */
#include "common/signature_check.h"

namespace hm {

bool PublicKeyVerifier::Verify(const std::string& bytes, const std::string& signature) const {
  for (const std::string& key : keys_) {
    if (VerifySignature(key, bytes, signature)) return true;
  }
  return false;
}

}  // namespace hm
