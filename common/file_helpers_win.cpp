/*
 * Win32 layer of the file helpers: paths go to the wide API calls as wchar_t, existence comes from
 * FindFirstFileW and GetFileAttributesW, and extraction copies a resource of the running
 * executable into a new file.
 */
#include "common/file_helpers.h"

#include <windows.h>

#include "common/unique_handle_win.h"

namespace hm {
namespace {

const wchar_t* W(DualString& text) {
  // char16_t and wchar_t are both 16-bit UTF-16 units on Windows, so the cast passes the text
  // unchanged.
  return reinterpret_cast<const wchar_t*>(text.Wide());
}

}  // namespace

namespace detail {

bool IsDirectory(const DualString& path) {
  DualString copy(path);
  WIN32_FIND_DATAW found;
  UniqueFindHandle find(FindFirstFileW(W(copy), &found));
  // The find handle is closed by UniqueFindHandle on return; a failed search gives an invalid
  // handle and false.
  return find && (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool MakeDirectory(const DualString& path) {
  DualString copy(path);
  if (!CreateDirectoryW(W(copy), nullptr)) return false;
  // The attribute call's result is ignored; creating the directory is what counts.
  SetFileAttributesW(W(copy), FILE_ATTRIBUTE_NORMAL);
  return true;
}

}  // namespace detail

bool FileExists(const DualString& path) {
  if (!path.HasText()) return false;
  DualString copy(path);
  DWORD attributes = GetFileAttributesW(W(copy));
  // Exact comparison: a directory with any further attribute bit (read-only, hidden) also counts
  // as a file.
  return attributes != INVALID_FILE_ATTRIBUTES && attributes != FILE_ATTRIBUTE_DIRECTORY;
}

bool ExtractResourceToFile(const DualString& file, int32_t id, const char16_t* type) {
  if (!file.HasText() || type == nullptr) return false;
  HMODULE module = GetModuleHandleW(nullptr);
  HRSRC info = FindResourceW(module, MAKEINTRESOURCEW(id), reinterpret_cast<const wchar_t*>(type));
  // Looked up before the output file is created, so a missing resource leaves no file.
  if (info == nullptr) return false;
  HGLOBAL loaded = LoadResource(module, info);
  const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
  DWORD size = SizeofResource(module, info);
  if (bytes == nullptr && size != 0) return false;

  DualString copy(file);
  // CREATE_ALWAYS truncates an existing file, so old content longer than the resource does not
  // survive.
  UniqueFileHandle out(CreateFileW(W(copy), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!out) return false;
  DWORD written = 0;
  // A zero-size resource gives an empty file and true without calling WriteFile; the handle closes
  // when `out` leaves scope.
  return size == 0 || (WriteFile(out.get(), bytes, size, &written, nullptr) && written == size);
}

}  // namespace hm
