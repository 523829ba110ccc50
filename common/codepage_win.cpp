/*
 * Converts between UTF-16 text and the Windows system code pages: it narrows to the ANSI or OEM
 * page and widens from the ANSI page, each with a sizing call before the real conversion.
 */
#include "common/codepage.h"

#include <windows.h>

namespace hm {
namespace {

std::string Narrow(UINT page, const char16_t* text, size_t count) {
  if (count == 0) return std::string();
  const wchar_t* w = reinterpret_cast<const wchar_t*>(text);
  // With no output buffer the call returns the byte count needed. A result of zero or less, as on
  // failure, leaves the result empty and skips the second call.
  int size = WideCharToMultiByte(page, 0, w, static_cast<int>(count), nullptr, 0, nullptr, nullptr);
  std::string out(size > 0 ? size : 0, '\0');
  if (size > 0) WideCharToMultiByte(page, 0, w, static_cast<int>(count), &out[0], size, nullptr, nullptr);
  return out;
}

}  // namespace

void SetNativeCodePages(const char*, const char*) {}

std::u16string WidenAnsi(const char* text, size_t count) {
  if (count == 0) return std::u16string();
  int size = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(count), nullptr, 0);
  std::u16string out(size > 0 ? size : 0, u'\0');
  if (size > 0) {
    MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(count), reinterpret_cast<wchar_t*>(&out[0]), size);
  }
  return out;
}

std::string NarrowOem(const char16_t* text, size_t count) {
  return Narrow(CP_OEMCP, text, count);
}

std::string NarrowAnsi(const char16_t* text, size_t count) {
  return Narrow(CP_ACP, text, count);
}

std::string CodePointToAnsi(char32_t codePoint) {
  // Only a code point that fits in one UTF-16 unit is converted; anything above U+FFFF gives "?".
  if (codePoint > 0xFFFF) return "?";
  char16_t unit = static_cast<char16_t>(codePoint);
  return NarrowAnsi(&unit, 1);
}

}  // namespace hm
