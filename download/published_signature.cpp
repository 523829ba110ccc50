/*
 * Fetches the signature published beside a downloaded file into the local path plus ".sig", reads
 * it into memory, deletes that file again, and verifies the local copy with it. A failed download
 * gives kMissing. Any failure after that gives kBad: an unreadable, empty or oversized signature,
 * a null verifier, or a signature that does not verify.
 */
#include "download/published_signature.h"

#include <cstdio>
#include <string>

#include "common/file_open.h"
#include "download/engine.h"
#include "download/file_address.h"
#include "download/transfer.h"

namespace hm {
namespace {

// Signatures are a few hundred bytes (a 16384-bit key's is 2 KiB); more is
// not a signature, and is not read into memory.
constexpr size_t kMaxSignatureBytes = 8192;

bool ReadSignature(const DualString& path, std::string* signature) {
  UniqueFile file = OpenFileForRead(path);
  if (!file) return false;
  char buffer[kMaxSignatureBytes + 1];
  size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
  // The buffer holds one byte more than the limit, so 8193 bytes read means the file exceeds 8192
  // and is refused; an empty file is refused too.
  if (got == 0 || got > kMaxSignatureBytes) return false;
  signature->assign(buffer, got);
  return true;
}

}  // namespace

SignatureResult CheckPublishedSignature(DownloadEngine& engine, const SignatureVerifier* verifier,
                                        const DualString& localPath, const DualString& address, int32_t* code) {
  DualString sigPath(localPath);
  sigPath += u".sig";
  RemoveFile(sigPath);
  int32_t result = 0;
  if (!DownloadOne(engine, sigPath, SignatureAddress(address), sigPath, &result)) {
    if (code != nullptr) *code = result;
    return SignatureResult::kMissing;
  }
  std::string signature;
  bool read = ReadSignature(sigPath, &signature);
  // The signature file is removed whether or not reading succeeded, before verification.
  RemoveFile(sigPath);
  if (!read || verifier == nullptr || !verifier->Verify(localPath, signature)) return SignatureResult::kBad;
  return SignatureResult::kGood;
}

}  // namespace hm
