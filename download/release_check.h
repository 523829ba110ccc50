// The check of a downloaded file against the operator's signed statement
// published beside it (common/release_statement.h): the statement is fetched
// into memory, its signature verified there with the operator's keys, and
// its claims compared with what the reader asked for and received. The same
// rules serve the manifest and the full installer.
#pragma once

#include <cstdint>
#include <string>

#include "common/dual_string.h"
#include "common/release_statement.h"
#include "common/signature_check.h"

namespace hm {

class DownloadEngine;

enum class ReleaseCheck {
  kGood,
  kMissing,       // no statement could be downloaded
  kBadSignature,  // not a statement, or not signed with an operator key
  kOtherFile,     // it speaks for another file name
  kOtherGame,     // it belongs to another game
  kOtherVersion,  // another version than the one asked for
  kOtherBytes,    // the bytes received are not the ones it names
  kOlder,         // its serial is below the highest accepted before
};

// What the reader asked for and received.
struct ReleaseExpectation {
  std::string file;        // the file's name (compared without ASCII case)
  std::string game;        // UTF-8, compared exactly
  std::string version;     // compared exactly; empty: any version
  std::string sha256;      // of the bytes received (32 raw bytes)
  uint64_t highestSerial = 0;  // the highest accepted before
};

// Checks a statement's text; *statement receives what it says once its
// signature verified (kGood and the refusals after the signature).
ReleaseCheck CheckRelease(const SignatureVerifier* verifier, const std::string& text,
                          const ReleaseExpectation& expect, ReleaseStatement* statement);

// Downloads the statement published beside `address` (address +
// ".statement") through `localPath` + ".statement" into *text, removing the
// file again; false when none could be downloaded (*code: the transfer's
// result) or it is larger than a statement can be.
bool FetchStatement(DownloadEngine& engine, const DualString& localPath, const DualString& address,
                    std::string* text, int32_t* code);

// The address of the statement published beside a file.
DualString StatementAddress(const DualString& fileAddress);

// The last part of an address or path ("http://h/cdn/v1.zip" gives "v1.zip").
std::string LastPathPart(const DualString& address);

}  // namespace hm
