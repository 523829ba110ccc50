#include "plugin/npNxGamePlugin/install_folder_win.h"

#include <aclapi.h>

#include <memory>
#include <string>

#include "common/unique_handle_win.h"
#include "plugin/core/package_paths.h"

namespace hm {
namespace {

// What lets an account put another program in place or change who may.
constexpr ACCESS_MASK kWriteRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD | DELETE | WRITE_DAC |
                                     WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

struct LocalFreeDeleter {
  void operator()(void* p) const { LocalFree(p); }
};
using LocalMemory = std::unique_ptr<void, LocalFreeDeleter>;

// The player's SID (the process token's user), copied into `buffer`.
PSID PlayerSid(std::vector<BYTE>* buffer) {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return nullptr;
  UniqueHandle token(raw);
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  if (size == 0) return nullptr;
  buffer->resize(size);
  if (!GetTokenInformation(token.get(), TokenUser, buffer->data(), size, &size)) return nullptr;
  return reinterpret_cast<TOKEN_USER*>(buffer->data())->User.Sid;
}

struct TrustedSids {
  std::vector<BYTE> player;
  BYTE system[SECURITY_MAX_SID_SIZE];
  BYTE administrators[SECURITY_MAX_SID_SIZE];
  PSID playerSid = nullptr;
  bool ok = false;

  TrustedSids() {
    DWORD systemSize = sizeof system, adminSize = sizeof administrators;
    playerSid = PlayerSid(&player);
    ok = playerSid != nullptr && CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &systemSize) &&
         CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &adminSize);
  }
  bool Holds(PSID sid) const {
    return EqualSid(sid, playerSid) || EqualSid(sid, const_cast<BYTE*>(system)) ||
           EqualSid(sid, const_cast<BYTE*>(administrators));
  }
};

// The protected list: the player, SYSTEM and Administrators, full control,
// passed on to everything inside.
LocalMemory OwnAccessList(TrustedSids& sids, PACL* acl) {
  EXPLICIT_ACCESSW entries[3] = {};
  PSID who[3] = {sids.playerSid, sids.system, sids.administrators};
  for (int i = 0; i < 3; ++i) {
    entries[i].grfAccessPermissions = GENERIC_ALL;
    entries[i].grfAccessMode = SET_ACCESS;
    entries[i].grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    entries[i].Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entries[i].Trustee.TrusteeType = TRUSTEE_IS_UNKNOWN;
    entries[i].Trustee.ptstrName = static_cast<LPWSTR>(who[i]);
  }
  *acl = nullptr;
  if (SetEntriesInAclW(3, entries, nullptr, acl) != ERROR_SUCCESS) return LocalMemory();
  return LocalMemory(*acl);
}

std::wstring Wide(const DualString& text) {
  DualString copy = text;
  return std::wstring(reinterpret_cast<const wchar_t*>(copy.Wide()));
}

bool PlayerOwns(const std::wstring& path, TrustedSids& sids) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                            nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  LocalMemory held(descriptor);
  return owner != nullptr && EqualSid(owner, sids.playerSid);
}

}  // namespace

bool MakeInstallDir(const DualString& installDir) {
  std::wstring path = Wide(installDir);
  bool exists = GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
  if (!IsDriveRootFolder(installDir)) {
    return exists || CreateDirectoryW(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
  }
  TrustedSids sids;
  PACL acl = nullptr;
  LocalMemory list = sids.ok ? OwnAccessList(sids, &acl) : LocalMemory();
  if (!list) return exists;
  if (!exists) {
    // Made with its list at once: there is no moment in which others may write.
    SECURITY_DESCRIPTOR descriptor;
    InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE);
    SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, &descriptor, FALSE};
    if (CreateDirectoryW(path.c_str(), &attributes)) return true;
    if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
  }
  if (PlayerOwns(path, sids)) {
    SetNamedSecurityInfoW(&path[0], SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                          nullptr, nullptr, acl, nullptr);
  }
  return true;
}

bool OthersCanWrite(const DualString& target) {
  std::wstring path = Wide(target);
  // Opened for its access list only, sharing everything: the program may be
  // held open by the install meanwhile.
  UniqueFileHandle handle(CreateFileW(path.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  PACL acl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!handle || GetSecurityInfo(handle.get(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl,
                                 nullptr, &descriptor) != ERROR_SUCCESS) {
    return true;
  }
  LocalMemory held(descriptor);
  if (acl == nullptr) return true;  // no list: everyone may do everything
  TrustedSids sids;
  if (!sids.ok) return true;
  for (DWORD i = 0; i < acl->AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(acl, i, &entry)) return true;
    auto* header = static_cast<ACE_HEADER*>(entry);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    if ((allowed->Mask & kWriteRights) != 0 && !sids.Holds(reinterpret_cast<PSID>(&allowed->SidStart))) return true;
  }
  return false;
}

}  // namespace hm
