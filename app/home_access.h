// Who may change the home directory. The game client runs from there and
// loads libraries beside it, so a home other accounts of the machine can
// write (a folder at a drive root inherits "Authenticated Users: Modify" on
// Windows) lets them plant a library or swap a file between its check and
// its use.
//
// A home the program creates gets an access list of its own: this account,
// SYSTEM and Administrators, full control, inherited by everything inside,
// nothing inherited from above. An existing home is private when its owner
// is one of those three and no other account is granted any right to write,
// append, delete or change its attributes, access list or owner, on it or
// (by inheritance) on what is made inside it.
//
// Windows: the owner and the access list (home_access_win.cpp). Native
// build: the owner and the mode bits (group and others may not write).
#pragma once

#include "common/dual_string.h"

namespace hm {

enum class HomePrivacy {
  kPrivate,          // only the trusted accounts can change it, as found
  kMadePrivate,      // others could; this account owns it and replaced its access list
  kOwnedByAnother,   // others can change it and its owner is another account
  kNotChangeable,    // others can change it and its access list could not be replaced
};

class HomeAccess {
 public:
  virtual ~HomeAccess() = default;
  // Creates the directory `path` (its parent exists) with the private access
  // list; false when it cannot be created (it exists already, among others).
  virtual bool CreatePrivate(const DualString& path) = 0;
  // For an existing directory: whether it is private, making it so when
  // this account owns it.
  virtual HomePrivacy MakePrivate(const DualString& path) = 0;
};

// The system's (see above).
HomeAccess& SystemHomeAccess();
// The one HomeDirectory uses: a test's replacement, else SystemHomeAccess().
HomeAccess& ActiveHomeAccess();
// Tests: use `access` instead of the system's; null gives it back.
void ReplaceHomeAccessForTest(HomeAccess* access);

// True for the two verdicts that let a directory be used as the home.
inline bool HomeIsPrivate(HomePrivacy privacy) {
  return privacy == HomePrivacy::kPrivate || privacy == HomePrivacy::kMadePrivate;
}

}  // namespace hm
