// Where a package named by the page goes inside the install directory.
#pragma once

#include "common/dual_string.h"

namespace hm {

// True when the page's file argument names a file inside the install
// directory: relative ("/" or "\" separated), no empty or "." / ".." parts,
// no drive, colon or stream, no device name (CON, NUL, COM1, ...) in any part,
// none of the characters "<>|?*\"" and no control characters.
bool IsSafeFileArgument(const DualString& file);

// installDir + file as given ("/" kept); installDir ends in "\".
DualString PackageTarget(const DualString& installDir, const DualString& file);

// The folder made before a transfer: installDir + the part of file before its
// first "/" + "\"; installDir itself for a file without "/".
DualString PackageFolder(const DualString& installDir, const DualString& file);

// The name the transfer writes to before the package is checked and moved.
DualString PartialName(const DualString& target);

// The address of the package's detached signature: url + ".sig".
DualString SignatureUrl(const DualString& url);

}  // namespace hm
