// The home's access list on Windows: the verdict on owners and access lists
// (from SDDL texts), the list a private home is made with, and real folders
// under Wine read back with GetNamedSecurityInfo, entry by entry.
//
// Wine keeps no access list of its own for a file: it shows one made from
// the Unix mode (the owner and SYSTEM with full control, Everyone with the
// rights of the "other" bits) and turns a list that is set into mode bits.
// So under Wine the Administrators entry and the protection from inheritance
// are not read back, and no access is ever refused by an access list; the
// entries for other accounts, and so the verdict, are.
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/config_test_support.h"
#include "app/home_access.h"
#include "app/home_access_win.h"

namespace hm {
namespace {

// Holds a buffer that the Windows call filled in (a SID string, a security descriptor) and frees
// it with LocalFree at scope end. A null pointer, left when the call failed, is skipped.
struct LocalMemory {
  void* p = nullptr;
  ~LocalMemory() {
    if (p != nullptr) ::LocalFree(p);
  }
};

// The current account's SID in "S-1-5-..." form, for splicing into SDDL texts. The result is empty
// when the SID cannot be read or converted. The text is copied into the wstring before `text`
// frees the buffer.
std::wstring UserSidText() {
  std::vector<BYTE> user = CurrentUserSid();
  LocalMemory text;
  if (user.empty() || !::ConvertSidToStringSidW(user.data(), reinterpret_cast<LPWSTR*>(&text.p))) return L"";
  return static_cast<wchar_t*>(text.p);
}

// Drops trailing backslashes so "...\made\" names the folder itself for GetNamedSecurityInfoW. At
// least three characters remain, so "C:\" stays a drive root.
std::wstring WidePath(DualString path) {
  std::wstring text = reinterpret_cast<const wchar_t*>(path.Wide());
  while (text.size() > 3 && text.back() == L'\\') text.pop_back();
  return text;
}

bool IsWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) { return ::IsWellKnownSid(sid, type) != FALSE; }

// One allowing entry of an access list.
struct Grant {
  // A copy of the entry's SID, so the Grant stays valid after the descriptor that held the list is
  // freed.
  std::vector<BYTE> sid;
  ACCESS_MASK mask;
  // The entry's inheritance flags (OBJECT_INHERIT_ACE, CONTAINER_INHERIT_ACE, ...).
  BYTE flags;
};

// Keeps only ACCESS_ALLOWED_ACE_TYPE entries, in list order. Deny entries and every other kind are
// skipped. A null list gives an empty vector, and a failing GetAce ends the list there.
// PrivateFolderSecurity's list gives three Grants: user, SYSTEM, Administrators.
std::vector<Grant> Grants(const ACL* acl) {
  std::vector<Grant> out;
  for (DWORD i = 0; acl != nullptr && i < acl->AceCount; ++i) {
    void* ace = nullptr;
    if (!::GetAce(const_cast<ACL*>(acl), i, &ace)) break;
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
    if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    PSID sid = const_cast<DWORD*>(&allowed->SidStart);
    std::vector<BYTE> copy(::GetLengthSid(sid));
    ::CopySid(static_cast<DWORD>(copy.size()), copy.data(), sid);
    out.push_back({copy, allowed->Mask, allowed->Header.AceFlags});
  }
  return out;
}

// The folder's access list as Windows (here Wine) reports it: every entry
// that lets another account than this one, SYSTEM or Administrators write,
// append, delete, or change attributes, access list or owner.
constexpr ACCESS_MASK kChange = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES |
                                FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

// With `read` false, GetNamedSecurityInfoW failed and every other field keeps its default.
struct ReadBack {
  bool read = false;
  bool ownerIsUser = false;
  bool userHasFullControl = false;
  int othersWhoCanChange = 0;
};

// Judges a real folder independently of OnlyTrustedCanChange, so the two can be checked against
// each other. The trusted accounts are the current user, SYSTEM and Administrators. Each allowing
// entry of anyone else carrying any kChange bit adds one. For OpenToEveryone's list, the Everyone
// entry with FA counts 1.
ReadBack ReadAccess(DualString path) {
  ReadBack out;
  std::vector<BYTE> user = CurrentUserSid();
  PSID owner = nullptr;
  PACL dacl = nullptr;
  LocalMemory descriptor;
  std::wstring text = WidePath(path);
  if (::GetNamedSecurityInfoW(const_cast<wchar_t*>(text.c_str()), SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr, &dacl,
                              nullptr, &descriptor.p) != ERROR_SUCCESS) {
    return out;
  }
  out.read = true;
  out.ownerIsUser = owner != nullptr && ::EqualSid(owner, user.data());
  for (Grant& g : Grants(dacl)) {
    PSID sid = g.sid.data();
    bool trusted = ::EqualSid(sid, user.data()) || IsWellKnown(sid, WinLocalSystemSid) ||
                   IsWellKnown(sid, WinBuiltinAdministratorsSid);
    // Full control needs every FILE_ALL_ACCESS bit in a single entry of the user. Bits spread over
    // two entries do not count.
    if (::EqualSid(sid, user.data()) && (g.mask & FILE_ALL_ACCESS) == FILE_ALL_ACCESS) out.userHasFullControl = true;
    // Under Wine, an "other" write bit shows up as an Everyone entry, which counts here.
    if (!trusted && (g.mask & kChange) != 0) ++out.othersWhoCanChange;
  }
  return out;
}

// Opens a folder to Everyone (Wine: the "other" write bit).
bool OpenToEveryone(DualString path) {
  // Grants full access, inherited by files and subfolders, to the user, SYSTEM and Everyone. The
  // list is not protected ("D:" without "P"), and only the DACL is set, so the owner stays this
  // account.
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  std::wstring sddl = L"D:(A;OICI;FA;;;" + UserSidText() + L")(A;OICI;FA;;;SY)(A;OICI;FA;;;WD)";
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
    return false;
  }
  LocalMemory guard{descriptor};
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  ::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
  std::wstring text = WidePath(path);
  return ::SetNamedSecurityInfoW(const_cast<wchar_t*>(text.c_str()), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                 nullptr, nullptr, dacl, nullptr) == ERROR_SUCCESS;
}

// Each case's SDDL becomes a descriptor whose owner and DACL go straight to OnlyTrustedCanChange;
// no file is involved. A "true" case passes when no allowing entry of another account carries a
// change right. For example, 0x1200a9 for Everyone ("read and run") has no kChange bit. "Everyone
// may change attributes" fails on 0x100 (FILE_WRITE_ATTRIBUTES) alone. "Users may add files inside
// later" fails although its entry is inherit-only, because GENERIC_WRITE is a change right. "owned
// by another account that may not write" fails on the owner before any entry is read. The CO entry
// passes, the CG entry does not.
TEST(HomeAccessWin, VerdictOnOwnerAndAccessList) {
  const std::wstring me = UserSidText();
  ASSERT_FALSE(me.empty());
  const std::wstring other = L"S-1-5-21-1-2-3-1001";
  struct Case {
    const char* name;
    std::wstring sddl;
    bool onlyTrusted;
  } cases[] = {
      {"private home", L"O:" + me + L"D:P(A;OICI;FA;;;" + me + L")(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", true},
      {"others may read and run", L"O:" + me + L"D:(A;OICI;FA;;;" + me + L")(A;OICI;0x1200a9;;;WD)", true},
      {"owned by Administrators", L"O:BAD:(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)", true},
      {"owned by SYSTEM", L"O:SYD:(A;OICI;FA;;;SY)", true},
      {"drive root inheritance: Authenticated Users modify",
       L"O:" + me + L"D:(A;OICI;FA;;;" + me + L")(A;OICIID;0x1301bf;;;AU)", false},
      {"Users may add folders", L"O:" + me + L"D:(A;OICI;FA;;;" + me + L")(A;CI;0x4;;;BU)", false},
      {"Users may add files inside later", L"O:" + me + L"D:(A;;FA;;;" + me + L")(A;OICIIO;GW;;;BU)", false},
      {"Everyone may change attributes", L"O:" + me + L"D:(A;;FA;;;" + me + L")(A;;0x100;;;WD)", false},
      {"Everyone may delete", L"O:" + me + L"D:(A;;FA;;;" + me + L")(A;;SD;;;WD)", false},
      {"Everyone may change the list", L"O:" + me + L"D:(A;;FA;;;" + me + L")(A;;WD;;;WD)", false},
      {"Wine's view of mode 0777", L"O:" + me + L"D:(A;OICI;FA;;;SY)(A;OICI;FA;;;" + me + L")(A;OICI;0x1301ff;;;WD)",
       false},
      {"owned by another account", L"O:" + other + L"D:(A;OICI;FA;;;SY)", false},
      {"owned by another account that may not write", L"O:" + other + L"D:(A;OICI;FA;;;" + me + L")", false},
      {"denying others takes nothing away", L"O:" + me + L"D:(D;;FA;;;WD)(A;;FA;;;" + me + L")", true},
      {"creator owner placeholder", L"O:" + me + L"D:(A;OICI;FA;;;" + me + L")(A;OICIIO;GA;;;CO)", true},
      {"creator group placeholder", L"O:" + me + L"D:(A;OICI;FA;;;" + me + L")(A;OICIIO;GA;;;CG)", false},
  };
  // The same SID that `me` was made from, so "O:" + me names the user the verdict trusts.
  std::vector<BYTE> user = CurrentUserSid();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // The descriptor comes back self-relative and LocalAlloc'd; the error code is streamed on
    // failure.
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(c.sddl.c_str(), SDDL_REVISION_1, &descriptor,
                                                                        nullptr))
        << ::GetLastError();
    LocalMemory guard{descriptor};
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    BOOL present = FALSE;
    PACL dacl = nullptr;
    // `owner` and `dacl` point into `descriptor`, which `guard` keeps alive until the verdict
    // below.
    ASSERT_TRUE(::GetSecurityDescriptorOwner(descriptor, &owner, &defaulted));
    ASSERT_TRUE(::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
    EXPECT_EQ(OnlyTrustedCanChange(owner, present, dacl, user.data()), c.onlyTrusted);
  }
  // No DACL at all and a present but null DACL both let everyone in, so both are refused.
  EXPECT_FALSE(OnlyTrustedCanChange(user.data(), FALSE, nullptr, user.data())) << "no access list";
  EXPECT_FALSE(OnlyTrustedCanChange(user.data(), TRUE, nullptr, user.data())) << "a null access list";
}

// Checks the list a private home is made with: the user, SYSTEM, then Administrators, each with
// FILE_ALL_ACCESS. It ends by checking that OnlyTrustedCanChange accepts that same list, tying the
// maker and the verdict together.
TEST(HomeAccessWin, PrivateFolderSecurityIsThreeAccountsAndProtected) {
  std::vector<BYTE> user = CurrentUserSid();
  ASSERT_FALSE(user.empty());
  PrivateFolderSecurity security(user.data());
  ASSERT_TRUE(security.Valid());
  std::vector<Grant> grants = Grants(security.Acl());
  ASSERT_EQ(grants.size(), 3u);
  EXPECT_TRUE(::EqualSid(grants[0].sid.data(), user.data()));
  EXPECT_TRUE(IsWellKnown(grants[1].sid.data(), WinLocalSystemSid));
  EXPECT_TRUE(IsWellKnown(grants[2].sid.data(), WinBuiltinAdministratorsSid));
  for (const Grant& g : grants) {
    EXPECT_EQ(g.mask, static_cast<ACCESS_MASK>(FILE_ALL_ACCESS));
    // Exact flags rule out INHERIT_ONLY_ACE, which would leave the folder itself uncovered, and
    // INHERITED_ACE.
    EXPECT_EQ(g.flags, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE) << "inherited inside, nothing from above";
  }
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(::GetSecurityDescriptorControl(security.Descriptor(), &control, &revision));
  // Protection keeps entries of a parent, such as a drive root's "Authenticated Users modify",
  // from flowing into the home.
  EXPECT_TRUE(control & SE_DACL_PROTECTED);
  EXPECT_TRUE(control & SE_DACL_PRESENT);
  EXPECT_TRUE(OnlyTrustedCanChange(user.data(), TRUE, security.Acl(), user.data()));
}

// Real folders through SystemHomeAccess. Under Wine only the owner, the user's entry and the count
// of others can be checked, not the Administrators entry or the protection.
TEST(HomeAccessWin, RealFoldersReadBack) {
  TestTempDir temp;
  HomeAccess& access = SystemHomeAccess();

  // The trailing backslash exercises PathText's trimming before CreateDirectoryW.
  DualString made = temp.Join(u"made\\");
  ASSERT_TRUE(access.CreatePrivate(made));
  ReadBack created = ReadAccess(made);
  ASSERT_TRUE(created.read);
  EXPECT_TRUE(created.ownerIsUser);
  EXPECT_TRUE(created.userHasFullControl);
  EXPECT_EQ(created.othersWhoCanChange, 0);
  // A folder that already passes is reported kPrivate, with no SetNamedSecurityInfoW call.
  EXPECT_EQ(access.MakePrivate(made), HomePrivacy::kPrivate);
  // CreateDirectoryW fails on an existing folder, so CreatePrivate never re-secures one.
  EXPECT_FALSE(access.CreatePrivate(made)) << "it exists";

  DualString open = temp.Join(u"open\\");
  ASSERT_TRUE(CreatePathDirectories(open));
  ASSERT_TRUE(OpenToEveryone(open));
  ASSERT_GT(ReadAccess(open).othersWhoCanChange, 0) << "Everyone can change it before";
  // kMadePrivate needs this account as the owner (it made the folder) and a read-back that passes.
  EXPECT_EQ(access.MakePrivate(open), HomePrivacy::kMadePrivate);
  ReadBack after = ReadAccess(open);
  EXPECT_EQ(after.othersWhoCanChange, 0);
  EXPECT_TRUE(after.userHasFullControl);

  // GetNamedSecurityInfoW fails on a missing folder, so `read` stays false and the answer is
  // kNotChangeable, not kOwnedByAnother.
  EXPECT_EQ(access.MakePrivate(temp.Join(u"missing\\")), HomePrivacy::kNotChangeable);
}

// The default mode on Wine's real drives: a folder at a drive root that
// Everyone can change is made private before it is taken, and a new home is
// made private.
class PrivateHomeOnDrives : public ::testing::Test {
 protected:
  // The process id in the folder name keeps concurrent runs on the real drives apart. `roots` is
  // kept so TearDown can clean every drive.
  void SetUp() override {
    app = u"hm_private_home_" + std::u16string(DualString(static_cast<int32_t>(GetCurrentProcessId())).Wide()) +
          u"\\";
    box.WriteProgramConfig("apppath=" + std::string(DualString(app.c_str()).Narrow()) + "\r\n");
    roots = SystemDrives().Roots();
  }
  void TearDown() override {
    for (const DualString& root : roots) {
      std::error_code ignored;
      // The home could be made on any root, so each is cleared. The error_code overload keeps a
      // missing folder from throwing.
      std::filesystem::remove_all(std::filesystem::path(box.Join(root, app.c_str()).Wide()), ignored);
    }
  }
  ConfigSandbox box;
  std::u16string app;
  std::vector<DualString> roots;
};

TEST_F(PrivateHomeOnDrives, AnOpenFolderIsMadePrivateBeforeItIsTaken) {
  DualString existing = box.Join(DualString(u"C:\\"), app.c_str());
  ASSERT_TRUE(CreatePathDirectories(existing));
  ASSERT_TRUE(OpenToEveryone(existing));
  ASSERT_GT(ReadAccess(existing).othersWhoCanChange, 0);
  EXPECT_EQ(Text(HomeDirectory()), Text(existing));
  EXPECT_FALSE(firstRun);
  EXPECT_EQ(ReadAccess(existing).othersWhoCanChange, 0);
  std::vector<DualString> notes = TakeHomeDirectoryNotes();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(std::string(notes[0].Narrow()), "home made private (other accounts could change it): " +
                                                std::string(DualString(existing).Narrow()));
}

// No apppath folder exists anywhere, so the default mode creates one through CreatePrivate and
// sets firstRun. The read-back shows the new folder is closed to others.
TEST_F(PrivateHomeOnDrives, ANewHomeIsPrivate) {
  DualString home = HomeDirectory();
  EXPECT_TRUE(firstRun);
  ReadBack made = ReadAccess(home);
  ASSERT_TRUE(made.read) << home.Narrow();
  EXPECT_TRUE(made.userHasFullControl);
  EXPECT_EQ(made.othersWhoCanChange, 0);
}

}  // namespace
}  // namespace hm
