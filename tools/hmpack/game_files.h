// The files of a game directory that a publication takes in, and the glob
// rules that pick options per file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/hmpack/pack.h"

namespace hm {
namespace hmpack {

struct GameFile {
  std::string name;  // relative, "/" separators
  std::filesystem::path source;
  uint64_t size = 0;
  int64_t ctime = 0;  // modification time, seconds, clamped to 0..2^31-1
};

// The regular files under `game` (a canonical directory), sorted by name.
// Symbolic links and other non-regular files are left out with a warning.
// Fails on files that cannot be examined, files of 4 GB or more and names
// that differ only in case. `shownDir` names the directory in messages.
bool GatherGameFiles(const std::filesystem::path& game, const std::filesystem::path& shownDir,
                     std::vector<GameFile>* files, std::vector<std::string>* warnings, std::string* error);

// needcompress of `name`: the last matching rule, else `defaultValue`.
int NeedcompressFor(const std::string& name, int defaultValue, const std::vector<CompressRule>& rules);

// True when any of `patterns` matches `name` (see GlobMatch).
bool MatchesAny(const std::vector<std::string>& patterns, const std::string& name);

}  // namespace hmpack
}  // namespace hm
