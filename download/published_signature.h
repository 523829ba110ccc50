// The operator's signature of a downloaded file: published beside it
// (SignatureAddress: its address + ".sig"), fetched next to the local copy
// (local path + ".sig") and checked over the local copy's bytes before
// anything reads or runs them. Used for the manifest and the full installer.
#pragma once

#include <cstdint>

#include "common/dual_string.h"
#include "common/signature_check.h"

namespace hm {

class DownloadEngine;

enum class SignatureResult {
  kGood,
  kMissing,  // no signature could be downloaded: an unsigned file
  kBad,      // a signature that does not verify (or no verifier)
};

// Downloads the signature of `address` and verifies `localPath` with
// `verifier`; *code receives the download's result code when it fails. The
// downloaded signature file is removed again.
SignatureResult CheckPublishedSignature(DownloadEngine& engine, const SignatureVerifier* verifier,
                                        const DualString& localPath, const DualString& address, int32_t* code);

}  // namespace hm
