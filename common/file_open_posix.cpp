#include "common/file_open.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace hm {

std::string NativePath(const DualString& path) {
  DualString copy(path);
  const char16_t* text = copy.Wide();
  std::string out;
  for (int32_t i = 0; i < copy.length; ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < copy.length && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    if (c == u'\\') c = u'/';
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::FILE* OpenFile(const DualString& path, const char* mode) {
  if (!path.HasText() || mode == nullptr) return nullptr;
  std::FILE* file = std::fopen(NativePath(path).c_str(), mode);
  // Windows refuses to open a directory as a file; so do we.
  struct stat info;
  if (file != nullptr && fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) {
    std::fclose(file);
    errno = EISDIR;
    return nullptr;
  }
  return file;
}

std::FILE* OpenFileForRead(const DualString& path) {
  return OpenFile(path, "rb");
}

bool RemoveFile(const DualString& path) {
  if (!path.HasText()) return false;
  return unlink(NativePath(path).c_str()) == 0;
}

}  // namespace hm
