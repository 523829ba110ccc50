// How the micro-client's command line reads once decoded, in one place for
// the micro-client (which takes its values from this text) and the plug-in
// (which refuses a page's item that would read as one of its own keys here),
// so that both see the same text. Portable.
//
// Decoding: the line's narrow form (the system code page, as the process
// receives it) is percent-decoded byte by byte ("%" and two characters give
// one byte of their hexadecimal values, a non-hexadecimal character counting
// as 0xFF before the shift and mask; a "%" with fewer than two characters
// after it stays as it is; "+" is a space), then read as strict UTF-8: a
// well-formed sequence becomes its character; every byte that does not start
// one (a stray continuation byte, an overlong form, a surrogate, a sequence
// cut short, a byte above 0xF4) becomes U+FFFD, and decoding goes on with the
// next byte. So a byte of 0x80 or above never turns into ASCII, and no ASCII
// byte is swallowed by a broken sequence before it. A decoded NUL also
// becomes U+FFFD: it would otherwise end the text and cut off the items after
// it (the plug-in's own ",PHWND=" among them).
#pragma once

#include <string>

#include "common/dual_string.h"

namespace hm {

// The percent-decoding step alone, on bytes.
std::string PercentDecodeCommandLine(const std::string& text);

// Percent-decoding and strict UTF-8 of narrow bytes (see above).
std::u16string DecodeCommandLineBytes(const std::string& narrow);

// The decoded text of a command line (or of one of its items), from its
// narrow form in the system code page; no text gives an empty text.
DualString DecodedCommandLine(const DualString& line);

// True when the item ends in an unfinished escape ("%" or "%4" at its end):
// decoded as part of the whole line, that escape would take the "," after
// the item, and the start of the next item, into one byte. An item without
// one decodes the same alone as within the line.
bool EscapeRunsPastItem(const DualString& item);

}  // namespace hm
