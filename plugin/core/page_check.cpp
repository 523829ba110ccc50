/*
 * Builds the page-check question and the exact bytes the service signs, and reads the service's
 * reply into a verdict. ReadPageCheckAnswer works through the reply in a fixed order: the size
 * bound, the envelope text, the marked string value, the split into signed lines and signature,
 * the caller's signature check, and only then the lines themselves. Because of that order, origin,
 * nonce and verdict are read only from lines that passed the signature check. The first step that
 * fails chooses the verdict, and PageCheckVerdictText turns each verdict into words for the trace.
 */
#include "plugin/core/page_check.h"

#include <map>

#include "common/url_text.h"
#include "plugin/core/package_manifest.h"
#include "plugin/core/service_reply.h"

namespace hm {
namespace {

// Narrows text to bytes so it can be compared with the signed ASCII lines. Each UTF-16 unit below
// 0x80 is kept, and any other unit becomes 0x7f. Text that has none gives an empty string.
std::string Ascii(const DualString& text) {
  std::string out;
  if (!text.HasText()) return out;
  for (char16_t c : text.View()) out += c < 0x80 ? static_cast<char>(c) : '\x7f';
  return out;
}

// The three signed lines as keys and values; false unless each of origin,
// nonce and verdict comes exactly once and nothing else does.
bool ReadLines(const std::string& signedPart, std::map<std::string, std::string>* values) {
  size_t start = 0;
  while (start < signedPart.size()) {
    size_t end = signedPart.find('\n', start);
    if (end == std::string::npos) return false;  // the signed part ends with its line feed
    std::string line = signedPart.substr(start, end - start);
    // Only one trailing CR is dropped, so CRLF lines read the same as LF lines. The signature
    // still covers the CR bytes, because verification runs on signedPart as it was received.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The line is split at its first '=', so a value may itself hold '=': "origin=a=b" gives the
    // key origin and the value "a=b".
    size_t eq = line.find('=');
    if (eq == std::string::npos) return false;
    std::string key = line.substr(0, eq);
    if ((key != "origin" && key != "nonce" && key != "verdict") || values->count(key) != 0) return false;
    (*values)[key] = line.substr(eq + 1);
    start = end + 1;
  }
  // Example: "origin=x\nnonce=y\nverdict=true\n" fills all three keys and passes. An empty signed
  // part runs the loop zero times and fails here.
  return values->size() == 3;
}

}  // namespace

std::string PageCheckQuery(const DualString& origin, const std::string& nonceHex) {
  return "/Service1.asmx/IsLegal?url=" + PercentEncodeText(origin, UrlEncoding::kUnreserved) + "&nonce=" + nonceHex;
}

std::string PageCheckAnswerText(const std::string& origin, const std::string& nonceHex, bool allowed) {
  return "origin=" + origin + "\nnonce=" + nonceHex + "\nverdict=" + (allowed ? "true" : "false") + "\n";
}

PageCheckVerdict ReadPageCheckAnswer(const std::string& replyUtf8, const DualString& marker,
                                     const DualString& origin, const std::string& nonceHex,
                                     const SignatureCheck& verify) {
  // The size is checked before any parsing, so an oversized reply is kMalformed even when its
  // content would otherwise allow the origin.
  if (replyUtf8.size() > kPageCheckReplyLimit) return PageCheckVerdict::kMalformed;
  DualString text = ReplyText(replyUtf8);
  if (text.IsEmpty()) return PageCheckVerdict::kNoAnswer;
  std::string value = Ascii(ReadServiceString(text, marker));
  std::string signedPart, signature;
  if (!SplitSignedManifest(value, &signedPart, &signature) || signature.empty()) return PageCheckVerdict::kUnsigned;
  // A null check function refuses here, so nothing is allowed without one. The signature is
  // checked before the lines are read.
  if (!verify || !verify(signedPart, signature)) return PageCheckVerdict::kBadSignature;
  std::map<std::string, std::string> values;
  if (!ReadLines(signedPart, &values)) return PageCheckVerdict::kMalformed;
  // operator[] inserts nothing here, because ReadLines returned all three keys. The origin test
  // comes before the nonce test, so a signed answer that differs in both reads kOtherOrigin.
  if (values["origin"] != Ascii(origin) || nonceHex.empty()) return PageCheckVerdict::kOtherOrigin;
  if (values["nonce"] != nonceHex) return PageCheckVerdict::kReplayed;
  // Only the exact lower-case words count. "True" or "yes" falls through to kMalformed.
  if (values["verdict"] == "true") return PageCheckVerdict::kAllowed;
  if (values["verdict"] == "false") return PageCheckVerdict::kRefused;
  return PageCheckVerdict::kMalformed;
}

const char16_t* PageCheckVerdictText(PageCheckVerdict verdict) {
  switch (verdict) {
    case PageCheckVerdict::kAllowed: return u"allowed";
    case PageCheckVerdict::kRefused: return u"not on the allow-list";
    case PageCheckVerdict::kNoAnswer: return u"no answer from the page check";
    case PageCheckVerdict::kUnsigned: return u"unsigned answer";
    case PageCheckVerdict::kBadSignature: return u"answer not signed with the page-check key";
    case PageCheckVerdict::kOtherOrigin: return u"answer about another origin";
    case PageCheckVerdict::kReplayed: return u"replayed answer";
    case PageCheckVerdict::kMalformed: return u"malformed answer";
  }
  // Reached only for a value outside the listed enumerators, since every listed one returns inside
  // the switch.
  return u"";
}

}  // namespace hm
