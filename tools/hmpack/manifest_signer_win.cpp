#include "tools/hmpack/pack.h"

namespace hm {
namespace hmpack {

// The Windows build has no OpenSSL to read the operator's PEM key with; the
// operator signs on the publishing machine's native tools instead.
bool MakeManifestSigner(const std::string&, decltype(PublishOptions::sign)*, std::string* error) {
  *error =
      "this build of hmpack cannot sign: publish with --unsigned, then write V.zip's statement with the "
      "native 'hmsign statement PRIVATE.pem CDN_DIR/V.zip GAME V'";
  return false;
}

}  // namespace hmpack
}  // namespace hm
