/*
 * Builds Windows security data for a folder meant to be private. SID helpers produce byte vectors,
 * empty on failure, for well-known accounts and for the current token's user.
 * PrivateFolderSecurity assembles an ACL granting full, inheritable access to exactly the user,
 * LocalSystem and the built-in Administrators, and marks its descriptor valid only when every step
 * succeeded.
 */
#include "common/private_folder_win.h"

#include "common/unique_handle_win.h"

namespace hm {

// Allocates the largest possible SID, then shrinks the vector to the size the call reports.
std::vector<BYTE> WellKnownSid(WELL_KNOWN_SID_TYPE type) {
  std::vector<BYTE> sid(SECURITY_MAX_SID_SIZE);
  DWORD size = static_cast<DWORD>(sid.size());
  if (!::CreateWellKnownSid(type, nullptr, sid.data(), &size)) return {};
  sid.resize(size);
  return sid;
}

namespace {

// False when either side is missing, so an empty vector from a failed lookup never matches.
bool SameSid(PSID a, const std::vector<BYTE>& b) {
  return a != nullptr && !b.empty() && ::EqualSid(a, const_cast<BYTE*>(b.data()));
}

}  // namespace

std::vector<BYTE> CurrentUserSid() {
  UniqueHandle token;
  // The query-only token is enough to read the user.
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.put())) return {};
  DWORD size = 0;
  ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  if (size == 0) return {};
  std::vector<BYTE> buffer(size);
  if (!::GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return {};
  PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
  if (!::IsValidSid(sid)) return {};
  // The SID points into the local token buffer, so it is copied out before that buffer is freed.
  std::vector<BYTE> out(::GetLengthSid(sid));
  if (!::CopySid(static_cast<DWORD>(out.size()), out.data(), sid)) return {};
  return out;
}

bool IsUserOrAdministration(PSID sid, PSID user) {
  // Both well-known SIDs are built once, on the first call.
  static const std::vector<BYTE> system = WellKnownSid(WinLocalSystemSid);
  static const std::vector<BYTE> administrators = WellKnownSid(WinBuiltinAdministratorsSid);
  return sid != nullptr && (::EqualSid(sid, user) || SameSid(sid, system) || SameSid(sid, administrators));
}

PrivateFolderSecurity::PrivateFolderSecurity(PSID user) {
  std::vector<BYTE> system = WellKnownSid(WinLocalSystemSid);
  std::vector<BYTE> administrators = WellKnownSid(WinBuiltinAdministratorsSid);
  // Returns before valid_ is set when any of the three SIDs is unavailable.
  if (user == nullptr || !::IsValidSid(user) || system.empty() || administrators.empty()) return;
  PSID accounts[] = {user, system.data(), administrators.data()};
  DWORD size = sizeof(ACL);
  // Each ACE's struct already ends in a DWORD that the SID overlays, so that DWORD is subtracted
  // once per account.
  for (PSID sid : accounts) size += sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + ::GetLengthSid(sid);
  acl_.assign(size, 0);
  if (!::InitializeAcl(Acl(), size, ACL_REVISION)) return;
  for (PSID sid : accounts) {
    // The inherit flags carry each entry down to files and subfolders created inside.
    if (!::AddAccessAllowedAceEx(Acl(), ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, FILE_ALL_ACCESS,
                                 sid)) {
      return;
    }
  }
  // SE_DACL_PROTECTED stops permissions from the parent being inherited. The descriptor refers to
  // acl_'s storage, so acl_ must not be resized after this point.
  valid_ = ::InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
           ::SetSecurityDescriptorDacl(&descriptor_, TRUE, Acl(), FALSE) &&
           ::SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
}

}  // namespace hm
