// The signed manifest published beside a plug-in package: which file it is,
// its version and the SHA-256 of its bytes, signed with the package key.
// Text, one "key=value" a line ("\n" or "\r\n"):
//
//   name=Haulmark.exe
//   version=12
//   sha256=<64 hexadecimal digits>
//   signature=<hexadecimal RSA signature of every byte before this line>
//
// The operator's `hmsign manifest` writes it; the plug-in fetches it from the
// package address + ".manifest". Portable: parsing only; the signature and
// the hash are checked by the caller.
#pragma once

#include <cstdint>
#include <string>

#include "common/dual_string.h"

namespace hm {

constexpr size_t kManifestLimit = 4096;  // bytes; larger answers are refused

struct PackageManifest {
  std::string name;    // file name, no folder
  int32_t version = 0;  // 0 .. 2^31-1
  std::string sha256;  // 32 raw bytes
};

// Splits a published manifest into the signed bytes (everything before the
// last line, which must be "signature=" + hex) and the raw signature. False
// for anything else, and for texts over kManifestLimit.
bool SplitSignedManifest(const std::string& text, std::string* signedPart, std::string* signature);

// Reads the signed bytes: exactly the keys name, version and sha256, once
// each, in any order; the name a plain file name (no "/", "\\", ":"), the
// version a decimal number without sign, the hash 64 hex digits.
bool ParseManifest(const std::string& signedPart, PackageManifest* out);

// The text of the signed bytes for a package (what `hmsign manifest` signs).
std::string ManifestText(const std::string& name, int32_t version, const std::string& sha256);

// The last part of the page's file argument ("nx/Haulmark.exe" gives
// "Haulmark.exe").
DualString FileNameOf(const DualString& fileArgument);

// True when the file argument names a package this plug-in installs and
// starts: the micro-client's program, in any folder, compared without letter
// case. Everything else (another program, a DLL the program would load, a
// ".partial" transfer file) is refused.
bool IsInstallableName(const DualString& fileArgument);

// True when the manifest describes the file the page asked for.
bool ManifestNamesFile(const PackageManifest& manifest, const DualString& fileArgument);

}  // namespace hm
