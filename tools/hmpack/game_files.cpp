/*
 * Walks a game directory into a name-sorted list of regular files, and matches case-insensitive
 * glob patterns against their relative "/" names. GatherGameFiles records each file's name, source
 * path, size and clamped modification time. It skips links and non-regular entries with a warning,
 * and fails on files it cannot read, on oversized files and on names that collide by case.
 * GlobMatch picks what part of the path a pattern sees and hands the work to the recursive GlobAt;
 * NeedcompressFor and MatchesAny apply it over rule and pattern lists.
 */
#include "tools/hmpack/game_files.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "tools/hmpack/file_io.h"
#include "tools/hmpack/hashing_io.h"
#include "tools/hmpack/pack_text.h"

namespace hm {
namespace hmpack {

namespace fs = std::filesystem;

namespace {

bool GlobAt(const char* p, const char* s) {
  for (; *p; ++p) {
    if (p[0] == '*' && p[1] == '*') {
      p += 2;
      if (*p == '/') {
        // "**/" also matches no directory at all.
        if (GlobAt(p + 1, s)) return true;
      }
      for (const char* t = s;; ++t) {
        if (GlobAt(p, t)) return true;
        if (!*t) return false;
      }
    }
    if (*p == '*') {
      for (const char* t = s;; ++t) {
        if (GlobAt(p + 1, t)) return true;
        if (!*t || *t == '/') return false;
      }
    }
    // A literal or "?" is left in the pattern but the text has run out.
    if (!*s) return false;
    if (*p == '?') {
      if (*s == '/') return false;
    } else if (std::tolower(static_cast<unsigned char>(*p)) != std::tolower(static_cast<unsigned char>(*s))) {
      return false;
    }
    ++s;
  }
  // The pattern is used up, so it matches only if the text is used up too.
  return *s == 0;
}

}  // namespace

bool GlobMatch(const std::string& pattern, const std::string& path) {
  // A pattern without "/" is tried against the last path segment only, so "*.ogg" matches
  // "sound/a.OGG"; a pattern with "/" must match the whole relative path.
  if (pattern.find('/') == std::string::npos) {
    size_t slash = path.rfind('/');
    return GlobAt(pattern.c_str(), path.c_str() + (slash == std::string::npos ? 0 : slash + 1));
  }
  return GlobAt(pattern.c_str(), path.c_str());
}

// Every rule is tried and each match overwrites the earlier one, so the last matching rule on the
// command line wins.
int NeedcompressFor(const std::string& name, int defaultValue, const std::vector<CompressRule>& rules) {
  int needcompress = defaultValue;
  for (const CompressRule& r : rules)
    if (GlobMatch(r.pattern, name)) needcompress = r.needcompress;
  return needcompress;
}

bool MatchesAny(const std::vector<std::string>& patterns, const std::string& name) {
  return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& p) { return GlobMatch(p, name); });
}

bool GatherGameFiles(const fs::path& game, const fs::path& shownDir, std::vector<GameFile>* files,
                     std::vector<std::string>* warnings, std::string* error) {
  std::error_code ec;
  std::map<std::string, std::string> byLowerName;
  // Iterator errors land in `ec`, which ends the loop and is reported after it; the per-entry
  // queries below share `ec`, so an error there also ends the walk.
  for (fs::recursive_directory_iterator it(game, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::directory_entry& de = *it;
    std::string name = de.path().lexically_relative(game).generic_u8string();
    if (de.is_symlink(ec)) {
      // A link could pull files from outside the game directory onto a
      // public server: leave links out.
      warnings->push_back("skipped symbolic link " + name);
      // Keeps the walk from descending into a linked directory.
      if (de.is_directory(ec)) it.disable_recursion_pending();
      continue;
    }
    if (de.is_directory(ec)) continue;
    if (!de.is_regular_file(ec)) {
      warnings->push_back("skipped " + name + ": not a regular file");
      continue;
    }
    GameFile f;
    f.name = name;
    f.source = de.path();
    f.size = de.file_size(ec);
    if (ec) return Fail(error, "cannot read " + Show(de.path()));
    if (f.size > kMaxFileSize) return Fail(error, Show(de.path()) + " is 4 GB or larger");
    if (!ModifiedTime(f.source, &f.ctime)) return Fail(error, "cannot read " + Show(de.path()));
    // Clamps to 0..0x7FFFFFFF (2^31-1): a time of -5 becomes 0, and anything past the 31-bit range
    // becomes 0x7FFFFFFF.
    f.ctime = std::min<int64_t>(std::max<int64_t>(f.ctime, 0), 0x7FFFFFFF);
    // Keyed by the lower-cased name: "A.bin" arriving after "a.bin" finds the key taken and fails,
    // and the message names the first one seen.
    auto [pos, fresh] = byLowerName.emplace(Lower(name), name);
    if (!fresh)
      return Fail(error, "'" + pos->second + "' and '" + name +
                             "' differ only in case; the micro-client would take them for one file");
    files->push_back(std::move(f));
  }
  if (ec) return Fail(error, "cannot read game directory " + Show(shownDir) + ": " + ec.message());
  // Sorting by byte order of the UTF-8 names makes the result independent of the order the file
  // system returns entries in.
  std::sort(files->begin(), files->end(), [](const GameFile& a, const GameFile& b) { return a.name < b.name; });
  return true;
}

}  // namespace hmpack
}  // namespace hm
