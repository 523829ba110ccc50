/*
 * Windows forms of the file operations, using the wide Win32 calls. Each one copies its DualString
 * arguments because Wide() is called on a non-const object.
 */
#include "download/file_ops.h"

#include <io.h>
#include <windows.h>

#include "common/unique_handle_win.h"

namespace hm {
namespace {

// Reads the string's UTF-16 text as wchar_t, which is 16 bits on Windows.
const wchar_t* W(DualString& text) { return reinterpret_cast<const wchar_t*>(text.Wide()); }

}  // namespace

bool FileSizeOf(const DualString& path, int64_t* size) {
  if (!path.HasText()) return false;
  DualString copy(path);
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(W(copy), GetFileExInfoStandard, &data)) return false;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
  *size = (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return true;
}

bool TruncateFile(const DualString& path, int64_t size) {
  DualString copy(path);
  // OPEN_EXISTING makes a missing file fail instead of being created.
  UniqueFileHandle file(::CreateFileW(W(copy), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  LARGE_INTEGER position;
  position.QuadPart = size;
  // Moving the file pointer to size and setting the end there cuts the file; a larger size extends
  // it.
  return ::SetFilePointerEx(file.get(), position, nullptr, FILE_BEGIN) && ::SetEndOfFile(file.get());
}

bool FreeDiskBytes(const DualString& folder, uint64_t* bytes) {
  DualString copy(folder);
  ULARGE_INTEGER available = {};
  if (!::GetDiskFreeSpaceExW(W(copy), &available, nullptr, nullptr)) return false;
  *bytes = available.QuadPart;
  return true;
}

std::string NarrowFilePath(const DualString& path) {
  DualString copy(path);
  return copy.Narrow();
}

bool RenameFile(const DualString& from, const DualString& to) {
  DualString a(from), b(to);
  // Without MOVEFILE_REPLACE_EXISTING, MoveFileW fails when the target already exists.
  return ::MoveFileW(W(a), W(b)) != 0;
}

bool MoveFileOver(const DualString& from, const DualString& to) {
  DualString a(from), b(to);
  // With WRITE_THROUGH, the call returns only after the move has reached the disk.
  return ::MoveFileExW(W(a), W(b), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool FlushFile(std::FILE* file) { return std::fflush(file) == 0 && _commit(_fileno(file)) == 0; }

}  // namespace hm
