// The one UTF-8 <-> UTF-16 codec of both deliverables. Portable.
#pragma once

#include <cstddef>
#include <string>

namespace hm {

// UTF-16 -> UTF-8 (surrogate pairs joined; a lone surrogate is encoded as
// it stands). Used for native file names, console output and addresses.
std::string ToUtf8(const char16_t* text, size_t count);

// Whether the bytes are well-formed UTF-8: no overlong forms, surrogates or
// code points past U+10FFFF, and no sequence cut off at the end.
bool IsValidUtf8(const char* text, size_t count);

// UTF-8 -> UTF-16; false (and `out` untouched) when the text is not
// well-formed UTF-8.
bool FromUtf8(const char* text, size_t count, std::u16string* out);

// UTF-8 -> UTF-16 for text from outside (the browser, services): each byte
// that does not start a well-formed sequence becomes U+FFFD and decoding
// goes on with the next byte. A null `text` gives no text.
std::u16string WidenUtf8(const char* text, size_t count);

}  // namespace hm
