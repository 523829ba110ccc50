// File operations of the download engine beyond common/file_open.h: sizes,
// renames and the flush-and-replace used for files that must never be seen
// half-written. Paths are Windows paths ("\" separators) as in file_open.h.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "common/dual_string.h"

namespace hm {

class DownloadHost;

// The path as narrow file calls of this build take it (the LZARI decoder's
// DecodeFile): Windows, the narrow form; native, the file_open.h form.
std::string NarrowFilePath(const DualString& path);
// Size of an existing file (not a directory); false when there is none.
bool FileSizeOf(const DualString& path, int64_t* size);
// Cuts an existing file to `size` bytes.
bool TruncateFile(const DualString& path, int64_t size);
// Renames `from` to `to`; fails when `to` exists (Windows) or is a directory.
bool RenameFile(const DualString& from, const DualString& to);
// Moves `from` over `to` in one step, replacing `to` when it is a file.
bool MoveFileOver(const DualString& from, const DualString& to);
// Writes the file's buffers through to the disk.
bool FlushFile(std::FILE* file);
// Bytes free for this user on the drive (file system) that holds `folder`,
// an existing folder; false when the system cannot tell.
bool FreeDiskBytes(const DualString& folder, uint64_t* bytes);

// Makes way for the file home + relative ("\" or "/" separators): a file
// standing where one of its folders must be, or a folder standing where the
// file must be, is renamed aside (name + ".blocked", or ".blocked2" and on
// when that is taken), never deleted, with a trace line. Only what lies
// below `home` is touched. False when something is still in the way.
bool ClearWayForFile(const DualString& home, const DualString& relative, DownloadHost& host);

}  // namespace hm
