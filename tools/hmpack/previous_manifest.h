// What an earlier publication in the CDN tree recorded: the idx values it
// gave and the streams it stored, for a new publication to keep and reuse.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace hm {
namespace hmpack {

struct PreviousEntry {
  std::string name;
  int needcompress = 0;
  bool isres = false;
  long long idx = -1;  // -1: missing or not a plain number
  uint64_t size = 0;
};

// The entries of the manifest of `version` under `cdnDir`, keyed by
// lower-cased name. False with *problem set when it cannot be read.
bool LoadManifest(const std::filesystem::path& cdnDir, const std::string& version,
                  std::map<std::string, PreviousEntry>* out, std::string* problem);

// The version whose manifest reuse starts from: `version` itself when
// published, else the most recently written other version in the tree;
// empty when there is none.
std::string FindPrevious(const std::filesystem::path& cdnDir, const std::string& version);

}  // namespace hmpack
}  // namespace hm
