#include "tools/hmpack/pack.h"
#include "tools/hmsign/package_signing.h"

namespace hm {
namespace hmpack {

bool MakeManifestSigner(const std::string& privatePem, decltype(PublishOptions::sign)* signer, std::string* error) {
  // Sign once now, so that a missing or unreadable key fails before anything
  // is published.
  std::string probe;
  if (!SignBytes(privatePem, "probe", &probe, error)) return false;
  *signer = [privatePem](const std::string& bytes, std::string* signature, std::string* why) {
    return SignBytes(privatePem, bytes, signature, why);
  };
  return true;
}

}  // namespace hmpack
}  // namespace hm
