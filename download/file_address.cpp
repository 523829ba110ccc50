/*
 * Builds download addresses by appending percent-encoded path text to a base address.
 * ManifestAddress calls FileAddress with npc 0, so the ".zip" in the name it passes is the only
 * suffix.
 */
#include "download/file_address.h"

#include "download/url_text.h"

namespace hm {

DualString FileAddress(const DualString& base, const DualString& name, int32_t npc) {
  DualString address(base);
  address += EncodeUrlPath(name);
  // Any nonzero npc, 1 or 2, means the server holds the .zip form.
  if (npc != 0) address += u".zip";
  return address;
}

DualString CdnFileAddress(const DownloadSource& source, const DualString& idx) {
  DualString version = EncodeUrlPath(source.clientVersion);
  DualString address(source.cdnAddress);
  address += version;
  address += u"/";
  address += version;
  address += u"_";
  address += EncodeUrlPath(idx);
  address += u".my";
  return address;
}

DualString ManifestAddress(const DownloadSource& source) {
  DualString name(source.clientVersion);
  name += u".zip";
  return FileAddress(source.cdnAddress, name, 0);
}

}  // namespace hm
