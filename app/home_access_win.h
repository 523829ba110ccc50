// The Windows side of the home's access list (app/home_access.h), open to
// its tests: the verdict on an owner and access list, and the access list a
// private home gets.
#pragma once

#include <windows.h>

#include <vector>

namespace hm {

// This process's account (the token's user); empty when it cannot be read.
std::vector<BYTE> CurrentUserSid();

// Whether only `user`, SYSTEM and Administrators can change an object of
// this owner and access list: the owner is one of them, and no entry allows
// anyone else a right that changes it or what is made inside it. No access
// list, or a null one, lets everyone. Entries that deny, and entries of the
// creator-owner placeholders, take nothing away from that.
bool OnlyTrustedCanChange(PSID owner, BOOL daclPresent, const ACL* dacl, PSID user);

// The security a private home is made with: `user`, SYSTEM and
// Administrators, full control, inherited by files and folders inside;
// protected, so nothing is inherited from the parent.
class PrivateHomeSecurity {
 public:
  explicit PrivateHomeSecurity(PSID user);
  PrivateHomeSecurity(const PrivateHomeSecurity&) = delete;
  PrivateHomeSecurity& operator=(const PrivateHomeSecurity&) = delete;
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
