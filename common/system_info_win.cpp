/*
 * Supplies the Windows side of system information. The OS name is gathered into OsVersionFacts
 * from GetVersionExW, GetNativeSystemInfo and GetSystemMetrics, then named by
 * OperatingSystemNameFor. The adapter address comes from NetBIOS, and the program version comes
 * from the product version in a file's version resource. A desktop shortcut is written through
 * IShellLinkW and IPersistFile under a scoped COM initialisation. W and Text move text between
 * DualString, std::u16string and wchar_t pointers, which share the UTF-16 layout on Windows.
 */
#include "common/system_info.h"

#include <windows.h>
#include <nb30.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/module_path.h"
#include "common/unique_handle_win.h"

namespace hm {
namespace {

const wchar_t* W(const std::u16string& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}

std::u16string Text(const DualString& value) {
  DualString copy(value);
  return std::u16string(copy.Wide(), copy.length);
}

}  // namespace

DualString OperatingSystemName() {
  OSVERSIONINFOEXW info;
  std::memset(&info, 0, sizeof info);
  info.dwOSVersionInfoSize = sizeof info;
  // The EX structure is passed as the plain type, with its size set to the EX size, so that
  // wProductType is filled in too. If the call fails, the name is empty text.
  if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info))) return DualString(u"");
  SYSTEM_INFO system;
  std::memset(&system, 0, sizeof system);
  // Native info reports the machine's processor even to a 32-bit process running under WOW64.
  GetNativeSystemInfo(&system);
  OsVersionFacts facts;
  facts.platformId = info.dwPlatformId;
  facts.major = info.dwMajorVersion;
  facts.minor = info.dwMinorVersion;
  facts.workstation = info.wProductType == VER_NT_WORKSTATION;
  facts.x64Processor = system.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64;
  facts.serverR2 = GetSystemMetrics(SM_SERVERR2) != 0;
  return OperatingSystemNameFor(facts);
}

namespace detail {

void FirstAdapterAddress(uint8_t adapter[6]) {
  NCB ncb;
  LANA_ENUM adapters;
  std::memset(&adapters, 0, sizeof adapters);
  std::memset(&ncb, 0, sizeof ncb);
  // NCBENUM fills in the LANA numbers. Each one is then reset in turn until a reset succeeds, and
  // the reset comes before the status query.
  ncb.ncb_command = NCBENUM;
  ncb.ncb_buffer = reinterpret_cast<UCHAR*>(&adapters);
  ncb.ncb_length = sizeof adapters;
  Netbios(&ncb);

  for (UCHAR i = 0; i < adapters.length && i < MAX_LANA; ++i) {
    std::memset(&ncb, 0, sizeof ncb);
    ncb.ncb_command = NCBRESET;
    ncb.ncb_lana_num = adapters.lana[i];
    if (Netbios(&ncb) == NRC_GOODRET) break;
  }

  struct {
    ADAPTER_STATUS adapter;
    NAME_BUFFER names[30];
  } status;
  static_assert(sizeof status == 600, "the adapter status buffer is 600 bytes");
  std::memset(&status, 0, sizeof status);
  std::memset(&ncb, 0, sizeof ncb);
  ncb.ncb_command = NCBASTAT;
  ncb.ncb_lana_num = adapters.lana[0];
  // The call name "*", padded with spaces to NCBNAMSZ, asks for the status of the local adapter.
  std::memcpy(ncb.ncb_callname, "*               ", NCBNAMSZ);
  ncb.ncb_buffer = reinterpret_cast<UCHAR*>(&status);
  ncb.ncb_length = sizeof status;
  Netbios(&ncb);
  // The buffer was zeroed beforehand, so a query that fills nothing leaves an all-zero address.
  std::memcpy(adapter, status.adapter.adapter_address, 6);
}

}  // namespace detail

int32_t ProgramVersionOf(const DualString& executable, bool* found) {
  // found is cleared first so that every early return leaves it false. It is set only after a full
  // fixed block has been read.
  if (found != nullptr) *found = false;
  std::u16string path = Text(executable);
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(W(path), &ignored);
  if (size == 0) return kNoProgramVersion;
  std::vector<unsigned char> data(size);
  if (!GetFileVersionInfoW(W(path), 0, size, data.data())) return kNoProgramVersion;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) ||
      fixed == nullptr || length < sizeof(VS_FIXEDFILEINFO)) {
    return kNoProgramVersion;
  }
  if (found != nullptr) *found = true;
  int32_t major = HIWORD(fixed->dwProductVersionMS), minor = LOWORD(fixed->dwProductVersionMS);
  int32_t build = HIWORD(fixed->dwProductVersionLS), revision = LOWORD(fixed->dwProductVersionLS);
  return major * 1000 + minor * 100 + build * 10 + revision;
}

int32_t ProgramVersion(bool* found) {
  return ProgramVersionOf(ModulePath(), found);
}

bool CreateDesktopShortcut(const DualString& name, const DualString& target,
                           const DualString& noShortcut) {
  // Only the exact text "-1" asks for a shortcut; any other value refuses, including empty text.
  if (noShortcut != u"-1") return false;
  std::u16string linkName = Text(name);
  // The name becomes a file name on the desktop. Empty names and names holding separators, a drive
  // colon or another character forbidden in file names are refused before anything is written.
  if (linkName.empty() || linkName.find_first_of(u"\\/:*?\"<>|") != std::u16string::npos) {
    return false;
  }
  ScopedComInit com;
  if (!com.Usable()) return false;
  // The inner scope below releases both COM pointers before com's destructor may call
  // CoUninitialize.
  bool saved = false;
  {
    wchar_t desktop[MAX_PATH] = {0};
    ComPtr<IShellLinkW> link;
    ComPtr<IPersistFile> file;
    if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT,
                                   desktop)) &&
        SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   link.put_void()))) {
      std::u16string linkPath =
          std::u16string(reinterpret_cast<const char16_t*>(desktop)) + u"\\" + linkName + u".lnk";
      std::u16string targetPath = Text(target);
      // The working directory is the target's folder with its trailing backslash, so C:\game\X.exe
      // gives C:\game\. A target without a backslash gives an empty directory and a bare icon
      // name.
      size_t slash = targetPath.rfind(u'\\');
      std::u16string directory =
          slash == std::u16string::npos ? std::u16string() : targetPath.substr(0, slash + 1);
      std::u16string icon = directory + u"zr.ico";
      // Whether the link already existed is noted before saving, so that a failed save deletes
      // only a file this call created.
      bool existed = GetFileAttributesW(W(linkPath)) != INVALID_FILE_ATTRIBUTES;
      saved = SUCCEEDED(link->SetPath(W(targetPath))) &&
              SUCCEEDED(link->SetWorkingDirectory(W(directory))) &&
              SUCCEEDED(link->SetIconLocation(W(icon), 0)) &&
              SUCCEEDED(link.As(IID_IPersistFile, &file)) &&
              SUCCEEDED(file->Save(W(linkPath), TRUE));
      if (!saved && !existed) DeleteFileW(W(linkPath));
    }
  }
  return saved;
}

}  // namespace hm
