// Where a package named by the page goes inside the install directory.
#pragma once

#include <vector>

#include "common/dual_string.h"

namespace hm {

// True when the page's file argument names a file inside the install
// directory: relative ("/" or "\" separated), no empty or "." / ".." parts,
// no drive, colon or stream, no device name (CON, NUL, COM1, ...) in any part,
// none of the characters "<>|?*\"" and no control characters, and not a
// transfer's ".partial" file (whose bytes were never checked).
bool IsSafeFileArgument(const DualString& file);

// Where a page's file argument lives in the install directory. The one rule
// that the version floor, the install and the start all use, so that none of
// them can be pointed at another folder than the others.
struct PackagePlace {
  DualString folder;  // installDir + the argument's folders, "\" separated, ending in "\"
  DualString target;  // folder + the file name
};

// False (and `place` untouched) unless IsSafeFileArgument holds; both "/" and
// "\" separate folders. installDir ends in "\".
bool PlaceOfTarget(const DualString& installDir, const DualString& file, PackagePlace* place);

// The record of the version installed at `target` (its full path): target +
// ".floor". A package older than this, or than the built-in minimum, is never
// installed there.
DualString FloorFileOf(const DualString& target);

// The name one transfer writes to before the package is checked and moved:
// target + "." + tag + ".partial"; the tag keeps two transfers of the same
// package (two pages, two browser processes) off each other's file.
DualString PartialName(const DualString& target, const DualString& tag);

// True when a folder ("X:\\name\\", repeated separators read as one, "/" as
// "\\") is a folder directly in a drive's root, such as the install directory
// of a home path "\\": there, unlike in a home folder, every account may
// create folders and write, so the plug-in gives it an access list of its
// own.
bool IsDriveRootFolder(const DualString& folder);

// The folders from `installDir` down to the one holding `target` (a path
// inside it), each ending in "\\": what must not be writable by other
// accounts when a program is started from there.
std::vector<DualString> FoldersDownTo(const DualString& installDir, const DualString& target);

// The address of the package's signed manifest: url + ".manifest".
DualString ManifestUrl(const DualString& url);

}  // namespace hm
