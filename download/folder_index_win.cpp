#include "download/folder_index.h"

#include <windows.h>

namespace hm {
namespace {

bool IsAscii(std::u16string_view name) {
  for (char16_t c : name) {
    if (c >= 0x80) return false;
  }
  return true;
}

// ASCII letters in upper case: how the file system compares ASCII names.
std::u16string Folded(std::u16string_view name) {
  std::u16string out(name);
  for (char16_t& c : out) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  return out;
}

// Characters outside ASCII whose upper case is an ASCII letter (dotless i,
// long s): a name holding one may equal an ASCII name for the file system.
bool MayEqualAsciiName(std::u16string_view name) {
  for (char16_t c : name) {
    if (c == 0x0131 || c == 0x017F) return true;
  }
  return false;
}

}  // namespace

FolderIndex::FolderIndex(const DualString& folder) {
  DualString pattern(folder);
  pattern += u"\\*";
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileExW(reinterpret_cast<const wchar_t*>(pattern.Wide()), FindExInfoStandard, &found,
                                 FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    absent_ = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? kMissing : kAsk;
    return;
  }
  bool exact = true;
  do {
    // FileExists's rule: anything but a plain folder counts as a file.
    Answer answer = found.dwFileAttributes == FILE_ATTRIBUTE_DIRECTORY ? kMissing : kPresent;
    // GetFileAttributes finds a file by its short name as well.
    for (const wchar_t* name : {found.cFileName, found.cAlternateFileName}) {
      std::u16string_view text(reinterpret_cast<const char16_t*>(name), wcslen(name));
      if (text.empty()) continue;
      if (MayEqualAsciiName(text)) exact = false;
      entries_.emplace(Folded(text), answer);
    }
  } while (FindNextFileW(find, &found));
  bool complete = GetLastError() == ERROR_NO_MORE_FILES;
  FindClose(find);
  absent_ = exact && complete ? kMissing : kAsk;
}

FolderIndex::Answer FolderIndex::Has(std::u16string_view name) const {
  // Outside ASCII, the file system's own case rules decide.
  if (!IsAscii(name)) return kAsk;
  auto it = entries_.find(Folded(name));
  return it == entries_.end() ? absent_ : it->second;
}

}  // namespace hm
