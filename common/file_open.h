// Opening files by a DualString path, the same way in both builds.
//
// Windows: the UTF-16 form goes to the wide C runtime calls (_wfopen opens
// shared for reading and writing). Native build: the UTF-16 form becomes
// UTF-8 and every "\" becomes "/", so that the Windows-style paths built by
// portable code ("root\dir\file") name real files.
#pragma once

#include <cstdio>
#include <string>

#include "common/dual_string.h"

namespace hm {

// fopen with a DualString path; mode as for fopen ("rb", "wb", "ab", ...).
// Null when the path has no text or the file cannot be opened.
std::FILE* OpenFile(const DualString& path, const char* mode);
// Binary read access; null when the file cannot be opened.
std::FILE* OpenFileForRead(const DualString& path);
// Deletes one file; true on success.
bool RemoveFile(const DualString& path);

#ifndef _WIN32
// Native build: the path as the operating system takes it (UTF-8, "/").
std::string NativePath(const DualString& path);
#endif

}  // namespace hm
