// Parts of package URLs and the encoding of texts appended to service URLs.
#pragma once

#include "common/dual_string.h"

namespace hm {

// The text between "//" (or the start, when there is none) and the next "/";
// no text when that "/" is missing. A port stays part of the host text.
DualString HostOfUrl(const DualString& url);

// From the first "/" after the host to the end, "/" included; empty when the
// URL has no such "/".
DualString PathOfUrl(const DualString& url);

// Percent-encoded UTF-8 of the text: letters, digits and "-_.~" stay, every
// other byte becomes "%XX". Empty for no text.
DualString UrlEncode(const DualString& text);

}  // namespace hm
