// What the plug-in takes from the page it is embedded in: the host of the
// page's own address (as the browser reports it) for the page check, and the
// page's argument text for the micro-client's command line. Portable.
#pragma once

#include "common/dual_string.h"

namespace hm {

// The one form of a host name that the plug-in asks the page-check service
// about and that the service's allow-list holds: ASCII letters lower-cased,
// one trailing "." dropped, only letters, digits, "-", "_" and "."; at most
// 253 characters. Anything else (empty, spaces, "%", ":", non-ASCII, an IPv6
// literal) gives no text, which no allow-list entry matches.
DualString CanonicalHost(const DualString& host);

// The canonical host of a page address "http://host[:port]/..." or
// "https://...": user information and port dropped. Other schemes (file:,
// about:, javascript:, data:) and addresses without a host give no text.
DualString HostOfPageAddress(const DualString& address);

// The micro-client's command line arguments for a page's argument text: the
// page's comma-separated items, without any item that names "PHWND=" (in any
// letter case, also when percent-encoded, since the micro-client decodes the
// line and takes the first occurrence of a key) and without any item whose
// unfinished escape would run into the next one, then ",PHWND=" and the
// plug-in window's handle, which the plug-in alone sets. Items are read with
// the micro-client's own decoder (common/command_line_text.h), and what is
// kept decodes item by item as the whole line does, so the first "PHWND="
// the micro-client finds is the plug-in's.
DualString ClientArguments(const DualString& pageText, const DualString& pluginWindowText);

}  // namespace hm
