#include "download/file_task.h"

#include "download/url_text.h"

namespace hm {

DualString FileTask::LocalFileName() const {
  if (localfilename.HasText() || places == nullptr) return localfilename;
  DualString path(places->home);
  path += filename;
  if (npc != 0) path += u".zip";
  return path;
}

DualString FileTask::ServerFileName() const {
  if (serverfilename.HasText() || places == nullptr) return serverfilename;
  DualString address(isres ? places->resourceAddress : places->cdnAddress);
  address += EncodeUrlPath(downloadname);
  if (npc != 0) address += u".zip";
  return address;
}

}  // namespace hm
