/*
 * Gives a file's size by seeking to its end. A failed seek or ftell leaves *size unchanged and
 * returns false.
 */
#include "download/file_ops.h"

#include "common/file_open.h"

namespace hm {

bool FileSizeOf(const DualString& path, uint32_t* size) {
  std::FILE* file = OpenFile(path, "rb");
  if (file == nullptr) return false;
  bool ok = std::fseek(file, 0, SEEK_END) == 0;
  long end = ok ? std::ftell(file) : -1;
  std::fclose(file);
  if (end < 0) return false;
  *size = static_cast<uint32_t>(end);
  return true;
}

}  // namespace hm
