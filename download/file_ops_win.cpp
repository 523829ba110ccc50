#include "download/file_ops.h"

#include <io.h>
#include <windows.h>

namespace hm {
namespace {

const wchar_t* W(DualString& text) { return reinterpret_cast<const wchar_t*>(text.Wide()); }

}  // namespace

std::string NarrowFilePath(const DualString& path) {
  DualString copy(path);
  return copy.Narrow();
}

bool RenameFile(const DualString& from, const DualString& to) {
  DualString a(from), b(to);
  return ::MoveFileW(W(a), W(b)) != 0;
}

bool MoveFileOver(const DualString& from, const DualString& to) {
  DualString a(from), b(to);
  return ::MoveFileExW(W(a), W(b), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool FlushFile(std::FILE* file) { return std::fflush(file) == 0 && _commit(_fileno(file)) == 0; }

}  // namespace hm
