// Existence tests, directory creation and resource extraction.
//
// Paths are Windows paths with "\" as separator. The narrow paths of the
// program convert implicitly (ANSI code page) to DualString, so both narrow
// and wide callers use the same calls. Paths of 260 narrow characters or more
// are outside what these helpers handle: the tests answer false for them.
// Native build: see file_open.h for how a path names a file ("\" is "/").
// None of these lock; they touch only the file system.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/dual_string.h"

namespace hm {

// True only when the path names an existing directory. One trailing "\" or
// "/" is ignored, so "c:\windows\" and "c:\windows" are the same. Paths with
// the wildcards "*" or "?" never exist.
bool DirectoryExists(const DualString& path);

// True when the path's attributes can be read and are not exactly the plain
// directory attribute: files exist; directories carrying further attribute
// bits (read-only, hidden, ...) do too. Native build: any non-directory.
bool FileExists(const DualString& path);

// Creates the directory and every missing parent (each prefix ending before a
// "\"), giving new directories the normal attribute. Returns DirectoryExists
// of the path; creation failures are not reported otherwise.
bool CreatePathDirectories(const DualString& path);

// As CreatePathDirectories, but when the path contains "/" the part before its
// last "/" is ensured first (recursively). True when the directory exists.
bool EnsureDirectory(const DualString& path);

// Ensures the directory part of a file path: the path cut after its last
// "\" or "/", letter case kept. Returns true when that part is empty or
// exists afterwards.
bool EnsureParentDirectory(const DualString& path);

// Creates or truncates `file` and writes the bytes of the resource `id` of
// type `type` (a resource type name such as u"INI"). Windows: the running
// module's resources. Native build: the blobs registered below. False when
// the resource is missing or the file cannot be created or written.
bool ExtractResourceToFile(const DualString& file, int32_t id, const char16_t* type);

// Registers an embedded byte blob for ExtractResourceToFile in the native
// build (type names compare case-insensitively; a later registration of the
// same id and type replaces the earlier one). The bytes are not copied: they
// must outlive their use. The Windows build reads its module's resources and
// ignores this registry.
void RegisterEmbeddedResource(int32_t id, const char16_t* type, const void* bytes, size_t size);

// The registered blob, or false when none matches.
bool FindEmbeddedResource(int32_t id, const char16_t* type, const void** bytes, size_t* size);

namespace detail {
// The platform layer under the helpers above; `path` has no trailing separator.
bool IsDirectory(const DualString& path);      // one look-up of the path
bool MakeDirectory(const DualString& path);    // one level, normal attribute
}  // namespace detail

}  // namespace hm
