// Where the files of one game version come from and where they go: the
// values the engine works with, handed to it by the program (which takes
// them from its command line, its configuration and the server hand-over).
#pragma once

#include "common/dual_string.h"

namespace hm {

struct DownloadSource {
  DualString home;             // the install directory as given, ending in "\"
  DualString cdnAddress;       // the manifest and the non-resource files
  DualString resourceAddress;  // the resource files ("isres")
  DualString clientVersion;    // names the manifest and the CDN folder
};

}  // namespace hm
