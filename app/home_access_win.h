// The Windows side of the home's access list (app/home_access.h), open to
// its tests: the verdict on an owner and access list (the access list a
// private home gets is common/private_folder_win.h's).
#pragma once

#include <windows.h>

#include <vector>

#include "common/private_folder_win.h"

namespace hm {

// Whether only `user`, SYSTEM and Administrators can change an object of
// this owner and access list: the owner is one of them, and no entry allows
// anyone else a right that changes it or what is made inside it. No access
// list, or a null one, lets everyone. Entries that deny, and entries of the
// creator-owner placeholders, take nothing away from that.
bool OnlyTrustedCanChange(PSID owner, BOOL daclPresent, const ACL* dacl, PSID user);

}  // namespace hm
