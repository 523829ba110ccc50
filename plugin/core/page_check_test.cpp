#include "plugin/core/page_check.h"

#include <gtest/gtest.h>

#include "common/sha256.h"
#include "plugin/core/package_manifest.h"
#include "plugin/core/page_rules.h"
#include "plugin/core/service_reply.h"

namespace hm {
namespace {

// ReplyText and ReadServiceString look for ServiceMarker of this namespace. A reply whose string
// tag lacks it reads kUnsigned, as the marker case below expects.
const char kNamespace[] = "http://services.example/check";
const char kOrigin[] = "http://play.example.com:80";
// 32 hex digits, the hex form of kPageCheckNonceBytes (16) bytes.
const std::string kNonce = "00112233445566778899aabbccddeeff";

// Stands in for the key: a "signature" is the bytes' own text reversed, so
// only what the service (this helper) made verifies.
std::string FakeSign(const std::string& bytes) { return std::string(bytes.rbegin(), bytes.rend()); }
bool FakeVerify(const std::string& bytes, const std::string& signature) { return signature == FakeSign(bytes); }

// Places value between the string tags the way the service's reply does. The CRLFs sit outside the
// value.
std::string Envelope(const std::string& value) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<string xmlns=\"" + std::string(kNamespace) + "\">" + value +
         "</string>\r\n";
}

// Builds the same bytes as PageCheckAnswerText, then appends "signature=" with the hex of the fake
// signature over exactly those bytes, ending with a line feed.
std::string SignedAnswer(const std::string& origin, const std::string& nonce, const char* verdict) {
  std::string lines = "origin=" + origin + "\nnonce=" + nonce + "\nverdict=" + verdict + "\n";
  return Envelope(lines + "signature=" + HexText(FakeSign(lines)) + "\n");
}

TEST(PageCheck, OnlyThisQuestionsSignedTrueAllows) {
  std::string genuine = SignedAnswer(kOrigin, kNonce, "true");
  std::string altered = genuine;
  // 12 is the length of "verdict=true". The signed bytes change but the signature does not, so the
  // check fails before the verdict word is ever read.
  altered.replace(altered.find("verdict=true"), 12, "verdict=tRue");
  std::string falseLines = PageCheckAnswerText(kOrigin, kNonce, false);
  std::string trueLines = PageCheckAnswerText(kOrigin, kNonce, true);
  // The true lines carry the false lines' signature. Each part is well formed, yet the signature
  // covers other bytes.
  std::string falseTurnedTrue =
      Envelope(PageCheckAnswerText(kOrigin, kNonce, true) + "signature=" + HexText(FakeSign(falseLines)) + "\n");
  struct Case {
    const char* what;
    std::string reply;
    PageCheckVerdict verdict;
  } cases[] = {
      {"this question's signed true", genuine, PageCheckVerdict::kAllowed},
      {"this question's signed false", SignedAnswer(kOrigin, kNonce, "false"), PageCheckVerdict::kRefused},
      {"the old bare true", Envelope("true"), PageCheckVerdict::kUnsigned},
      {"the lines without a signature", Envelope(PageCheckAnswerText(kOrigin, kNonce, true)),
       PageCheckVerdict::kUnsigned},
      {"a signed false turned true", falseTurnedTrue, PageCheckVerdict::kBadSignature},
      {"an altered verdict", altered, PageCheckVerdict::kBadSignature},
      {"an empty signature", Envelope(PageCheckAnswerText(kOrigin, kNonce, true) + "signature=\n"),
       PageCheckVerdict::kUnsigned},
      {"replayed: another nonce", SignedAnswer(kOrigin, "ffeeddccbbaa99887766554433221100", "true"),
       PageCheckVerdict::kReplayed},
      {"about another origin", SignedAnswer("http://127.0.0.1:80", kNonce, "true"), PageCheckVerdict::kOtherOrigin},
      {"the same host, another port", SignedAnswer("http://play.example.com:8080", kNonce, "true"),
       PageCheckVerdict::kOtherOrigin},
      {"the same host over https", SignedAnswer("https://play.example.com:443", kNonce, "true"),
       PageCheckVerdict::kOtherOrigin},
      {"another verdict word", SignedAnswer(kOrigin, kNonce, "yes"), PageCheckVerdict::kMalformed},
      {"without the service's marker", "<string>" + trueLines + "signature=" + HexText(FakeSign(trueLines)) + "\n</string>",
       PageCheckVerdict::kUnsigned},
      {"nothing", "", PageCheckVerdict::kNoAnswer},
      {"too long", genuine + std::string(kPageCheckReplyLimit, ' '), PageCheckVerdict::kMalformed},
  };
  // Every reply is read with the same marker, origin and nonce, so only the reply itself decides
  // the verdict. c.what names the case that failed.
  for (const Case& c : cases) {
    EXPECT_EQ(ReadPageCheckAnswer(c.reply, ServiceMarker(kNamespace), kOrigin, kNonce, FakeVerify), c.verdict)
        << c.what;
  }
  // Signed lines beyond the three, or one twice, are not an answer.
  for (const char* lines : {"origin=http://play.example.com:80\nnonce=00112233445566778899aabbccddeeff\n"
                            "verdict=true\nextra=1\n",
                            "origin=http://play.example.com:80\norigin=http://play.example.com:80\n"
                            "nonce=00112233445566778899aabbccddeeff\nverdict=true\n"}) {
    // Each set is signed correctly, so the kMalformed verdict can only come from ReadLines: an
    // unknown key in one set, origin given twice in the other.
    std::string reply = Envelope(std::string(lines) + "signature=" + HexText(FakeSign(lines)) + "\n");
    EXPECT_EQ(ReadPageCheckAnswer(reply, ServiceMarker(kNamespace), kOrigin, kNonce, FakeVerify),
              PageCheckVerdict::kMalformed) << lines;
  }
  // Without a way to check signatures nothing is allowed.
  EXPECT_EQ(ReadPageCheckAnswer(genuine, ServiceMarker(kNamespace), kOrigin, kNonce, nullptr),
            PageCheckVerdict::kBadSignature);
}

TEST(PageCheck, TheQuestionCarriesTheOriginEncodedAndTheNonce) {
  // Percent-encoding with kUnreserved writes ':' as %3A and '/' as %2F but keeps letters, digits
  // and '.', so the origin arrives as one query value. The nonce is appended as given.
  EXPECT_EQ(PageCheckQuery(u"https://play.example.com:443", kNonce),
            "/Service1.asmx/IsLegal?url=https%3A%2F%2Fplay.example.com%3A443&nonce=" + kNonce);
}

TEST(PageCheck, OriginsOfPageAddresses) {
  struct Case {
    const char* address;
    const char* origin;  // nullptr: no origin, the page check refuses
  } cases[] = {
      {"http://127.0.0.1/game/index.html", "http://127.0.0.1:80"},
      {"http://127.0.0.1", "http://127.0.0.1:80"},
      {"http://127.0.0.1:80", "http://127.0.0.1:80"},
      {"http://127.0.0.1:/x", "http://127.0.0.1:80"},
      {"https://Play.Example.COM/a?b#c", "https://play.example.com:443"},
      {"HTTPS://play.example.com:8443", "https://play.example.com:8443"},
      {"http://play.example.com:443/", "http://play.example.com:443"},
      {"http://user:pw@play.example.com:8080/", "http://play.example.com:8080"},
      {"http://play.example.com:0/", nullptr},
      {"http://play.example.com:65536/", nullptr},
      {"http://play.example.com:99999999999/", nullptr},
      {"http://play.example.com:8o/", nullptr},
      {"null", nullptr},
      {"file:///C:/game/index.html", nullptr},
      {"ftp://play.example.com/", nullptr},
      {"http://[::1]:80/", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    DualString origin = OriginOfAddress(c.address);
    if (c.origin == nullptr) {
      EXPECT_FALSE(origin.HasText()) << c.address;
    } else {
      ASSERT_TRUE(origin.HasText()) << c.address;
      EXPECT_EQ(origin, DualString(c.origin)) << c.address;
    }
  }
  // The trailing '.' is dropped and the letters are lowered before the port is appended, which
  // gives packages.example:8081.
  EXPECT_EQ(OriginText(u"http", u"Packages.Example.", 8081), DualString(u"http://packages.example:8081"));
  // A space is not a host character, so this gives no text. In the next line, 0 is outside
  // 1-65535, so that gives no text too.
  EXPECT_FALSE(OriginText(u"http", u"a b", 80).HasText());
  EXPECT_FALSE(OriginText(u"http", u"a.example", 0).HasText());
}

}  // namespace
}  // namespace hm
