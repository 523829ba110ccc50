/*
 * Windows file opening: each call passes the path's UTF-16 form to a wide C runtime or Win32
 * function, converting the narrow fopen mode to a wide one where needed.
 */
#include "common/file_open.h"

#include <windows.h>

#include <share.h>

#include <cwchar>

namespace hm {

UniqueFile OpenFile(const DualString& path, const char* mode) {
  if (!path.HasText() || mode == nullptr) return nullptr;
  DualString copy(path);
  wchar_t wideMode[16] = {0};
  // Copies at most 15 mode characters, so the zero-filled array always keeps a terminator; each
  // byte is widened as an unsigned value.
  for (size_t i = 0; i + 1 < sizeof wideMode / sizeof wideMode[0] && mode[i] != 0; ++i) {
    wideMode[i] = static_cast<wchar_t>(static_cast<unsigned char>(mode[i]));
  }
  return UniqueFile(_wfopen(reinterpret_cast<const wchar_t*>(copy.Wide()), wideMode));
}

UniqueFile OpenFileForRead(const DualString& path) {
  return OpenFile(path, "rb");
}

UniqueFile OpenFileDenyingWrites(const DualString& path) {
  if (!path.HasText()) return nullptr;
  DualString copy(path);
  // _SH_DENYWR lets others read but makes opens for writing fail while this stream is open.
  return UniqueFile(_wfsopen(reinterpret_cast<const wchar_t*>(copy.Wide()), L"rb", _SH_DENYWR));
}

bool RemoveFile(const DualString& path) {
  if (!path.HasText()) return false;
  DualString copy(path);
  // DeleteFileW returns nonzero on success; this turns it into a bool.
  return DeleteFileW(reinterpret_cast<const wchar_t*>(copy.Wide())) != 0;
}

}  // namespace hm
