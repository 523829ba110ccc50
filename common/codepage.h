// Conversions between the narrow system code pages and UTF-16.
//
// Windows: MultiByteToWideChar / WideCharToMultiByte with CP_ACP (widening)
// and CP_OEMCP (narrowing), flags 0. Native build: iconv, code page 936 for
// both directions unless SetNativeCodePages chose others. The UTF-8 codec
// (common/utf8.h) comes with this header.
#pragma once

#include <string>

#include "common/utf8.h"

namespace hm {

// Narrow (ANSI code page) -> UTF-16. Converts the first `count` bytes.
std::u16string WidenAnsi(const char* text, size_t count);
// UTF-16 -> narrow (OEM code page); characters the code page lacks become '?'.
std::string NarrowOem(const char16_t* text, size_t count);
// UTF-16 -> narrow (ANSI code page); used where the system writes ANSI text.
std::string NarrowAnsi(const char16_t* text, size_t count);
// One code point -> ANSI code page bytes (at most two are kept by callers).
std::string CodePointToAnsi(char32_t codePoint);

// Native build only: iconv names of the ANSI and OEM code pages (both "CP936"
// by default). Has no effect in the Windows build, which uses the system's.
void SetNativeCodePages(const char* ansi, const char* oem);

}  // namespace hm
