// Conversions between the narrow system code pages and UTF-16.
//
// Windows: MultiByteToWideChar / WideCharToMultiByte with CP_ACP (widening)
// and CP_OEMCP (narrowing), flags 0. Native build: iconv, code page 936 for
// both directions unless SetNativeCodePages chose others.
#pragma once

#include <string>

namespace hm {

// Narrow (ANSI code page) -> UTF-16. Converts the first `count` bytes.
std::u16string WidenAnsi(const char* text, size_t count);
// UTF-16 -> narrow (OEM code page); characters the code page lacks become '?'.
std::string NarrowOem(const char16_t* text, size_t count);
// UTF-16 -> narrow (ANSI code page); used where the system writes ANSI text.
std::string NarrowAnsi(const char16_t* text, size_t count);
// UTF-16 -> UTF-8 (surrogate pairs joined; a lone surrogate is encoded as
// it stands). Used for native file names and console output.
std::string ToUtf8(const char16_t* text, size_t count);
// Whether the bytes are well-formed UTF-8: no overlong forms, surrogates or
// code points past U+10FFFF, and no sequence cut off at the end.
bool IsValidUtf8(const char* text, size_t count);
// UTF-8 -> UTF-16; false (and `out` untouched) when the text is not
// well-formed UTF-8.
bool FromUtf8(const char* text, size_t count, std::u16string* out);
// One code point -> ANSI code page bytes (at most two are kept by callers).
std::string CodePointToAnsi(char32_t codePoint);

// Native build only: iconv names of the ANSI and OEM code pages (both "CP936"
// by default). Has no effect in the Windows build, which uses the system's.
void SetNativeCodePages(const char* ansi, const char* oem);

}  // namespace hm
