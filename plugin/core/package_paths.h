// Where a package named by the page goes inside the install directory.
#pragma once

#include "common/dual_string.h"

namespace hm {

// True when the page's file argument names a file inside the install
// directory: relative ("/" or "\" separated), no empty or "." / ".." parts,
// no drive, colon or stream, no device name (CON, NUL, COM1, ...) in any part,
// none of the characters "<>|?*\"" and no control characters, and not a
// transfer's ".partial" file (whose bytes were never checked).
bool IsSafeFileArgument(const DualString& file);

// installDir + file as given ("/" kept); installDir ends in "\".
DualString PackageTarget(const DualString& installDir, const DualString& file);

// The folder made before a transfer: installDir + the part of file before its
// first "/" + "\"; installDir itself for a file without "/".
DualString PackageFolder(const DualString& installDir, const DualString& file);

// The name one transfer writes to before the package is checked and moved:
// target + "." + tag + ".partial"; the tag keeps two transfers of the same
// package (two pages, two browser processes) off each other's file.
DualString PartialName(const DualString& target, const DualString& tag);

// The address of the package's signed manifest: url + ".manifest".
DualString ManifestUrl(const DualString& url);

}  // namespace hm
