// Opening files by a DualString path, the same way in both builds.
//
// Windows: the UTF-16 form goes to the wide C runtime calls (_wfopen opens
// shared for reading and writing). Native build: the UTF-16 form becomes
// UTF-8 and every "\" becomes "/", so that the Windows-style paths built by
// portable code ("root\dir\file") name real files. Paths are taken as given:
// nothing here changes their letter case.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "common/dual_string.h"

namespace hm {

struct FileCloser {
  void operator()(std::FILE* file) const {
    if (file != nullptr) std::fclose(file);
  }
};
// An open C file, closed when it goes out of scope. Writers that must know
// whether the last buffered bytes reached the file call CloseFile.
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

// Closes the file now; false when the close (the final flush) failed.
inline bool CloseFile(UniqueFile& file) {
  std::FILE* raw = file.release();
  return raw == nullptr || std::fclose(raw) == 0;
}

// fopen with a DualString path; mode as for fopen ("rb", "wb", "ab", ...).
// Empty when the path has no text or the file cannot be opened.
UniqueFile OpenFile(const DualString& path, const char* mode);
// Binary read access; empty when the file cannot be opened.
UniqueFile OpenFileForRead(const DualString& path);
// Binary read access that, on Windows, lets nobody else write, rename or
// delete the file while it is open, so what is checked of its bytes holds
// for what is read of them afterwards (the native build opens it as
// OpenFileForRead). Empty when the file cannot be opened so, e.g. while
// another handle writes to it.
UniqueFile OpenFileDenyingWrites(const DualString& path);
// Deletes one file; true on success.
bool RemoveFile(const DualString& path);

#ifndef _WIN32
// Native build: the path as the operating system takes it (UTF-8, "/").
std::string NativePath(const DualString& path);
#endif

}  // namespace hm
