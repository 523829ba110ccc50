// How hmpack words paths in messages, folds names for comparison and
// reports a failure.
#pragma once

#include <cctype>
#include <filesystem>
#include <string>

namespace hm {
namespace hmpack {

// A path as messages show it (UTF-8).
inline std::string Show(const std::filesystem::path& p) { return p.u8string(); }

// ASCII letters lower-cased: the micro-client takes names that differ only
// in case for one file.
inline std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Sets *error and returns false, for one-line failure returns.
inline bool Fail(std::string* error, const std::string& text) {
  *error = text;
  return false;
}

}  // namespace hmpack
}  // namespace hm
