/*
 * Fetches the signed statement published beside a file and checks it. FetchStatement downloads it
 * through a temporary ".statement" file, keeps at most kStatementLimit bytes in memory and removes
 * that file. CheckRelease verifies the signature over the signed part before parsing it. It then
 * compares the claims in a fixed order and returns the first one that differs. LastPathPart gives
 * the final component of an address.
 */
#include "download/release_check.h"

#include <cstdio>

#include "common/utf8.h"
#include "common/file_open.h"
#include "download/engine.h"
#include "download/transfer.h"

namespace hm {
namespace {

// Folds only ASCII letters, so "V1.ZIP" matches "v1.zip"; any other bytes, such as UTF-8
// sequences, must match exactly.
bool SameAsciiCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

ReleaseCheck CheckRelease(const SignatureVerifier* verifier, const std::string& text,
                          const ReleaseExpectation& expect, ReleaseStatement* statement) {
  std::string signedPart, signature;
  ReleaseStatement said;
  // Parsing happens only after verification, so nothing is read from unverified text; a null
  // verifier also yields kBadSignature.
  if (verifier == nullptr || !SplitSignedStatement(text, &signedPart, &signature) ||
      !verifier->Verify(signedPart, signature) || !ParseStatement(signedPart, &said)) {
    return ReleaseCheck::kBadSignature;
  }
  // Filled before the comparisons, so callers see the statement's claims even when a later check
  // refuses it.
  if (statement != nullptr) *statement = said;
  if (!SameAsciiCase(said.file, expect.file)) return ReleaseCheck::kOtherFile;
  if (said.game != expect.game) return ReleaseCheck::kOtherGame;
  if (!expect.version.empty() && said.version != expect.version) return ReleaseCheck::kOtherVersion;
  if (said.sha256 != expect.sha256) return ReleaseCheck::kOtherBytes;
  // An equal serial is accepted; only a lower one is refused: with highestSerial 7, serial 7 gives
  // kGood and 6 gives kOlder.
  if (said.serial < expect.highestSerial) return ReleaseCheck::kOlder;
  return ReleaseCheck::kGood;
}

bool FetchStatement(DownloadEngine& engine, const DualString& localPath, const DualString& address,
                    std::string* text, int32_t* code) {
  DualString path(localPath);
  path += u".statement";
  RemoveFile(path);
  int32_t result = 0;
  if (!DownloadOne(engine, path, StatementAddress(address), path, &result)) {
    if (code != nullptr) *code = result;
    // A partly written file is removed on failure as well.
    RemoveFile(path);
    return false;
  }
  text->clear();
  bool fits = false;
  {
    UniqueFile file = OpenFileForRead(path);
    if (file) {
      // One spare byte detects an oversized answer: got equal to kStatementLimit + 1 clears fits.
      char buffer[kStatementLimit + 1];
      size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
      fits = got <= kStatementLimit;
      if (fits) text->assign(buffer, got);
    }
  }
  RemoveFile(path);
  // A larger answer is read as no statement at all (it is not one).
  if (!fits) text->clear();
  // This is true even when the file could not be opened or exceeded the limit; *text is then
  // empty.
  return true;
}

DualString StatementAddress(const DualString& fileAddress) {
  DualString address(fileAddress);
  address += u".statement";  // kStatementSuffix
  return address;
}

std::string LastPathPart(const DualString& address) {
  std::u16string text(DualString(address).View());
  size_t end = text.find_first_of(u"?#");
  if (end != std::u16string::npos) text.resize(end);
  size_t slash = text.find_last_of(u"/\\");
  if (slash != std::u16string::npos) text = text.substr(slash + 1);
  return ToUtf8(text.data(), text.size());
}

}  // namespace hm
