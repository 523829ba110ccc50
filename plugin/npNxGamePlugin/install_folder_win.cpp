#include "plugin/npNxGamePlugin/install_folder_win.h"

#include <aclapi.h>

#include <memory>
#include <string>
#include <vector>

#include "common/private_folder_win.h"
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

std::wstring Wide(const DualString& text) {
  DualString copy = text;
  return std::wstring(reinterpret_cast<const wchar_t*>(copy.Wide()));
}

bool PlayerOwns(const std::wstring& path, PSID player) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                            nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  LocalMemory held(descriptor);
  return owner != nullptr && EqualSid(owner, player);
}

}  // namespace

bool MakeInstallDir(const DualString& installDir) {
  std::wstring path = Wide(installDir);
  bool exists = GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
  if (!IsDriveRootFolder(installDir)) {
    return exists || CreateDirectoryW(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
  }
  // The protected list: the player, SYSTEM and Administrators, full
  // control, passed on to everything inside.
  std::vector<BYTE> player = CurrentUserSid();
  if (player.empty()) return exists;
  PrivateFolderSecurity security(player.data());
  if (!security.Valid()) return exists;
  if (!exists) {
    // Made with its list at once: there is no moment in which others may write.
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, security.Descriptor(), FALSE};
    if (CreateDirectoryW(path.c_str(), &attributes)) return true;
    if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
  }
  if (PlayerOwns(path, player.data())) {
    SetNamedSecurityInfoW(&path[0], SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                          nullptr, nullptr, security.Acl(), nullptr);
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
  std::vector<BYTE> player = CurrentUserSid();
  if (player.empty()) return true;
  for (DWORD i = 0; i < acl->AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(acl, i, &entry)) return true;
    auto* header = static_cast<ACE_HEADER*>(entry);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    if ((allowed->Mask & kWriteRights) != 0 &&
        !IsUserOrAdministration(reinterpret_cast<PSID>(&allowed->SidStart), player.data())) {
      return true;
    }
  }
  return false;
}

}  // namespace hm
