// The install directory's own access: made with an access list of its own
// where it would sit in a drive's root, and checked before a program is
// started from it. Browser thread (and the download worker for the check).
#pragma once

#include <windows.h>

#include <vector>

#include "common/dual_string.h"

namespace hm {

// Makes the install directory when it is missing. One directly in a drive's
// root (a home path of "\") is made with a protected access list of its
// own: full control for the player, SYSTEM and Administrators, nothing
// inherited from the drive, whose root lets every account add folders and
// files. An existing one there that the player owns gets the same list; one
// that another account owns is left as it is (and the start refuses it when
// others can write it). False when the folder is not there afterwards.
bool MakeInstallDir(const DualString& installDir);

// True when an account other than the player, SYSTEM and Administrators may
// add, change, delete or re-permission files in `path` (a folder or a file),
// or when its access cannot be read (a missing access list grants everyone
// everything).
bool OthersCanWrite(const DualString& path);

}  // namespace hm
