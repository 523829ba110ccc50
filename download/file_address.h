// Where a game file is fetched from: the one place that builds the address of
// a file on the CDN or the resource server. Every caller (the manifest's
// tasks, a scheduled transfer, an on-demand request, the manifest itself)
// goes through these (the full installer's signature too).
#pragma once

#include <cstdint>

#include "common/dual_string.h"
#include "download/download_source.h"

namespace hm {

// `base` (a CDN or resource address ending in "/") + the name's path, each
// segment percent-encoded, with ".zip" when the file is stored compressed
// (needcompress `npc` not 0).
DualString FileAddress(const DualString& base, const DualString& name, int32_t npc);

// The address of a scheduled non-resource file on the CDN:
// cdn + version + "/" + version + "_" + idx + ".my".
DualString CdnFileAddress(const DownloadSource& source, const DualString& idx);

// The compressed manifest of the source's version: cdn + version + ".zip".
DualString ManifestAddress(const DownloadSource& source);


}  // namespace hm
