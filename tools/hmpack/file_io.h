// The few file-system calls of hmpack that differ between the builds.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace hm {
namespace hmpack {

// fopen over a path of any characters (wide on Windows).
std::FILE* OpenFile(const std::filesystem::path& path, const char* mode);

// Last modification time in seconds since 1970-01-01 UTC; false when the
// file cannot be examined.
bool ModifiedTime(const std::filesystem::path& path, int64_t* seconds);

// Renames `from` to `to` (narrow names), replacing `to` when it exists.
bool ReplaceFileNarrow(const std::string& from, const std::string& to);

}  // namespace hmpack
}  // namespace hm
