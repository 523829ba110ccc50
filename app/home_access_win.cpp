#include "app/home_access_win.h"

#include <aclapi.h>

#include <string>

#include "app/home_access.h"
#include "common/unique_handle_win.h"

namespace hm {
namespace {

// Every right that changes a folder, its contents, its attributes, its
// access list or its owner; the generic ones as an inheritable entry may
// carry them.
constexpr ACCESS_MASK kChangeRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES |
                                      FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                                      GENERIC_ALL;

// CREATOR OWNER (S-1-3-0) stands for whoever makes an object inside, who
// needs a change right here first; OWNER RIGHTS (S-1-3-4) for the owner,
// checked on its own.
bool OwnerPlaceholder(PSID sid) {
  static const std::vector<BYTE> creatorOwner = WellKnownSid(WinCreatorOwnerSid);
  SID_IDENTIFIER_AUTHORITY creator = SECURITY_CREATOR_SID_AUTHORITY;
  PSID ownerRights = nullptr;
  bool same = sid != nullptr && !creatorOwner.empty() && ::EqualSid(sid, const_cast<BYTE*>(creatorOwner.data()));
  if (!same && ::AllocateAndInitializeSid(&creator, 1, 4, 0, 0, 0, 0, 0, 0, 0, &ownerRights)) {
    same = ::EqualSid(sid, ownerRights) != FALSE;
    ::FreeSid(ownerRights);
  }
  return same;
}

bool DeniesOnly(BYTE type) {
  return type == ACCESS_DENIED_ACE_TYPE || type == ACCESS_DENIED_OBJECT_ACE_TYPE ||
         type == ACCESS_DENIED_CALLBACK_ACE_TYPE || type == ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE;
}

std::wstring PathText(const DualString& path) {
  DualString copy(path);
  std::wstring text = copy.length > 0 ? reinterpret_cast<const wchar_t*>(copy.Wide()) : L"";
  // "C:\dir\" names the folder "C:\dir"; a drive root keeps its "\".
  while (text.size() > 3 && (text.back() == L'\\' || text.back() == L'/')) text.pop_back();
  return text;
}

struct LocalMemory {
  void* p = nullptr;
  ~LocalMemory() {
    if (p != nullptr) ::LocalFree(p);
  }
};

// The owner and access list of `path` judged; false also when they cannot
// be read (`*read` says which).
bool IsPrivate(const std::wstring& path, PSID user, bool* ownedByUser, bool* read) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  LocalMemory descriptor;
  DWORD result = ::GetNamedSecurityInfoW(const_cast<wchar_t*>(path.c_str()), SE_FILE_OBJECT,
                                         OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                                         &dacl, nullptr, &descriptor.p);
  *ownedByUser = false;
  *read = false;
  if (result != ERROR_SUCCESS || descriptor.p == nullptr) return false;
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  if (!::GetSecurityDescriptorDacl(descriptor.p, &present, &dacl, &defaulted)) return false;
  *read = true;
  *ownedByUser = owner != nullptr && ::EqualSid(owner, user);
  return OnlyTrustedCanChange(owner, present, dacl, user);
}

class WindowsHomeAccess : public HomeAccess {
 public:
  bool CreatePrivate(const DualString& path) override {
    std::vector<BYTE> user = CurrentUserSid();
    if (user.empty()) return false;
    PrivateFolderSecurity security(user.data());
    if (!security.Valid()) return false;
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, security.Descriptor(), FALSE};
    return ::CreateDirectoryW(PathText(path).c_str(), &attributes) != FALSE;
  }

  HomePrivacy MakePrivate(const DualString& path) override {
    std::vector<BYTE> user = CurrentUserSid();
    if (user.empty()) return HomePrivacy::kNotChangeable;
    std::wstring text = PathText(path);
    bool ours = false;
    bool read = false;
    if (IsPrivate(text, user.data(), &ours, &read)) return HomePrivacy::kPrivate;
    if (!read) return HomePrivacy::kNotChangeable;
    if (!ours) return HomePrivacy::kOwnedByAnother;
    PrivateFolderSecurity security(user.data());
    if (!security.Valid()) return HomePrivacy::kNotChangeable;
    DWORD result = ::SetNamedSecurityInfoW(const_cast<wchar_t*>(text.c_str()), SE_FILE_OBJECT,
                                           DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                           nullptr, nullptr, security.Acl(), nullptr);
    // Read back: a file system without access lists takes the call and
    // keeps nothing.
    if (result != ERROR_SUCCESS || !IsPrivate(text, user.data(), &ours, &read)) return HomePrivacy::kNotChangeable;
    return HomePrivacy::kMadePrivate;
  }
};

}  // namespace

bool OnlyTrustedCanChange(PSID owner, BOOL daclPresent, const ACL* dacl, PSID user) {
  if (owner == nullptr || !IsUserOrAdministration(owner, user)) return false;
  if (!daclPresent || dacl == nullptr) return false;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!::GetAce(const_cast<ACL*>(dacl), i, &ace)) return false;
    const ACE_HEADER* header = static_cast<const ACE_HEADER*>(ace);
    // Every entry kind starts with its header and its access mask.
    ACCESS_MASK mask = reinterpret_cast<const ACCESS_ALLOWED_ACE*>(ace)->Mask;
    if ((mask & kChangeRights) == 0 || DeniesOnly(header->AceType)) continue;
    // The kinds whose account follows the mask; an entry of another kind
    // that allows a change counts against the folder.
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE && header->AceType != ACCESS_ALLOWED_CALLBACK_ACE_TYPE) {
      return false;
    }
    PSID sid = const_cast<DWORD*>(&reinterpret_cast<const ACCESS_ALLOWED_ACE*>(ace)->SidStart);
    if (!IsUserOrAdministration(sid, user) && !OwnerPlaceholder(sid)) return false;
  }
  return true;
}

HomeAccess& SystemHomeAccess() {
  static WindowsHomeAccess access;
  return access;
}

}  // namespace hm
