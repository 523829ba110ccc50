// The page check's question and its signed answer. The plug-in asks the
// operator's page-check service about one origin with a fresh random nonce:
//
//   /Service1.asmx/IsLegal?url=<origin, percent-encoded>&nonce=<hex>
//
// and the service answers in its XML envelope (the `string` element after
// the service's namespace marker) with lines signed by the page-check key:
//
//   origin=<the origin asked about>
//   nonce=<the nonce asked with>
//   verdict=true | false
//   signature=<hexadecimal RSA PKCS#1 v1.5 SHA-256 signature of every byte
//              before this line>
//
// An answer allows the origin only when it is signed with the built-in key,
// names the very origin and nonce of this question and says "true": an
// unsigned or altered answer, one recorded earlier (another nonce) or one
// about another origin is a refusal. Portable: the caller checks the
// signature with the key it carries.
#pragma once

#include <functional>
#include <string>

#include "common/dual_string.h"

namespace hm {

constexpr size_t kPageCheckNonceBytes = 16;
// The largest answer read: the XML envelope, a 253-character host and a
// 4096-bit signature fit.
constexpr size_t kPageCheckReplyLimit = 4096;

// What an answer says about the origin asked about; only kAllowed allows.
enum class PageCheckVerdict {
  kAllowed,
  kRefused,        // signed, this question's, "false"
  kNoAnswer,       // no service, no answer within the bound, an HTTP error
  kUnsigned,       // no signed answer in the reply (an old "true", a bare text)
  kBadSignature,   // not signed by the page-check key, or altered
  kOtherOrigin,    // signed, but about another origin
  kReplayed,       // signed, but for another question (its nonce differs)
  kMalformed,      // signed lines other than the three
};

// The path and query of the question (the service's address is the caller's).
std::string PageCheckQuery(const DualString& origin, const std::string& nonceHex);

// The bytes the service signs for one answer.
std::string PageCheckAnswerText(const std::string& origin, const std::string& nonceHex, bool allowed);

// Checks `signature` (as openssl writes it) over `bytes` with the page-check key.
using SignatureCheck = std::function<bool(const std::string& bytes, const std::string& signature)>;

// Reads the service's reply to the question about `origin` with `nonceHex`.
// `marker` ends the `string` start tag (ServiceMarker of the namespace).
PageCheckVerdict ReadPageCheckAnswer(const std::string& replyUtf8, const DualString& marker,
                                     const DualString& origin, const std::string& nonceHex,
                                     const SignatureCheck& verify);

// A few words for the plug-in's trace ("allowed", "replayed answer", ...).
const char16_t* PageCheckVerdictText(PageCheckVerdict verdict);

}  // namespace hm
