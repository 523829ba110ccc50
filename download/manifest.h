// The server manifest and the task table built from it.
//
// The manifest ("Files" with one element per file) is fetched compressed from
// the CDN (address: CDN address + version + ".zip"), decoded to
// home + "data/system/newupgrade.xml" and read into taskIndex: one
// FileTask per file, keyed by the normalised name (lower-case, "\"
// separators). Fetching again updates the manifest fields of known tasks and
// keeps their progress.
//
// Manifest names are outside input: a name whose key would leave the home
// directory (a ".." component, a drive or stream colon, a leading "\") never
// becomes a task, so nothing is ever written or deleted for it; it is skipped
// with a time-record line.
//
// Threading: user-interface thread only, like every reader and writer of
// taskIndex (the transfers get their tasks, not the table).
#pragma once

#include <cstdint>

#include "common/dual_string.h"
#include "download/download_source.h"
#include "download/task_table.h"

class TiXmlDocument;

namespace hm {

struct FileTask;

// Every task known from the server manifest; owns them (FreeTaskIndex).
extern TaskTable taskIndex;

// The task of `name` after NormalizePath; null when none.
FileTask* FindTask(const DualString& name);
// The task of `name` after NormalizePath, created (start values, filename =
// the key) and inserted into taskIndex when missing.
FileTask* FindOrCreateTask(const DualString& name);
// Deletes every task of taskIndex and clears it.
void FreeTaskIndex();

// Downloads, decodes and reads the manifest; false on any failure, after the
// status line and time record say which step failed.
bool FetchManifest(const DownloadSource& source);

// Reads the entries of a parsed manifest into taskIndex, with target paths
// under source.home and addresses on the source's servers; false when it
// has no "Files" element.
bool ReadManifest(TiXmlDocument& document, const DownloadSource& source);

// True when a normalised key names a place inside the home directory.
bool IsSafeRelativeKey(const DualString& key);

// A manifest number: optional leading white space and sign, then decimal
// digits up to the first other character; no digits give 0. Wraps like a
// 32-bit integer instead of overflowing.
int32_t ParseManifestNumber(const char* text);

}  // namespace hm
