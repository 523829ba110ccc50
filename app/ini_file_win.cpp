/*
 * Reads and writes single INI values through the Windows private-profile calls, handing them this
 * program's char16_t text as wchar_t; with an empty file path, reading gives the fallback and
 * writing fails.
 */
#include "app/ini_file.h"

#include <windows.h>

namespace hm {
namespace {

const wchar_t* W(const char16_t* text) {
  // A null pointer becomes the empty text before the cast, so every private-profile call gets a
  // valid string; the cast works because wchar_t and char16_t are both 16-bit on Windows.
  return reinterpret_cast<const wchar_t*>(text != nullptr ? text : u"");
}

}  // namespace

DualString ReadIniValue(const DualString& file, const char16_t* section, const char16_t* key,
                        const char16_t* fallback) {
  DualString path(file);
  if (path.IsEmpty()) return DualString(fallback != nullptr ? fallback : u"");
  // Zero-filled, so the result is terminated even when the call copies nothing; longer values are
  // cut to fit the buffer.
  wchar_t buffer[kIniValueBuffer] = {0};
  GetPrivateProfileStringW(W(section), W(key), W(fallback), buffer, kIniValueBuffer,
                           W(path.Wide()));
  return DualString(reinterpret_cast<const char16_t*>(buffer));
}

bool WriteIniValue(const DualString& file, const char16_t* section, const char16_t* key,
                   const DualString& value) {
  DualString path(file);
  DualString text = OneLineIniValue(value);
  if (path.IsEmpty()) return false;
  return WritePrivateProfileStringW(W(section), W(key), W(text.Wide()), W(path.Wide())) != 0;
}

}  // namespace hm
