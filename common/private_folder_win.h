// Folders only the player and the machine's administrators may change: the
// player's account, the accounts trusted beside it, and the protected access
// list such a folder is made with (the micro-client's home, the plug-in's
// install folder at a drive root).
#pragma once

#include <windows.h>

#include <vector>

namespace hm {

// This process's account (the token's user); empty when it cannot be read.
std::vector<BYTE> CurrentUserSid();

// A well-known account's SID; empty when it cannot be made.
std::vector<BYTE> WellKnownSid(WELL_KNOWN_SID_TYPE type);

// Whether `sid` is `user`, SYSTEM or Administrators.
bool IsUserOrAdministration(PSID sid, PSID user);

// The security a private folder is made with: `user`, SYSTEM and
// Administrators, full control, inherited by files and folders inside;
// protected, so nothing is inherited from the parent.
class PrivateFolderSecurity {
 public:
  explicit PrivateFolderSecurity(PSID user);
  PrivateFolderSecurity(const PrivateFolderSecurity&) = delete;
  PrivateFolderSecurity& operator=(const PrivateFolderSecurity&) = delete;
  // False when the list could not be built.
  bool Valid() const { return valid_; }
  PACL Acl() { return reinterpret_cast<PACL>(acl_.data()); }
  SECURITY_DESCRIPTOR* Descriptor() { return &descriptor_; }

 private:
  std::vector<BYTE> acl_;
  SECURITY_DESCRIPTOR descriptor_ = {};
  bool valid_ = false;
};

}  // namespace hm
