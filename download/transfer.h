// One HTTP attempt for one file: RunTransfer. The scheduler runs it on a
// thread of its own per task (with bmul set); DownloadOne runs it on the
// calling thread for a single address (the manifest).
//
// Files around a task's localfilename L: L + ".tmp" receives the body and is
// kept between attempts for resuming; L + ".temp" holds "temp" once the
// server answered 404; L is renamed into place only after the whole body
// arrived (and, for scheduled tasks, had the manifest's size).
//
// Threading: while binthread is set the transfer owns its task's fields;
// loadstate, errortime and error are written under downloadLock
// (engine_state.h). Every blocking network call ends within the session's
// time-outs, and stopFlag is seen after every 8192-byte block.
#pragma once

#include <cstdint>

#include "common/dual_string.h"

namespace hm {

struct FileTask;

// Result codes of RunTransfer.
enum TransferResult : int32_t {
  kTransferDone = 0,          // received and moved into place
  kTransferException = -1,    // a network or file error was caught
  kTransferNoTempFile = -2,   // the .tmp file could not be opened
  kTransferStopped = -3,      // stopFlag was seen, or the size did not match
  kTransferBadStatus = -4,    // no status, or a status outside 2xx (404 too)
  kTransferNoResponse = -5,   // no response object, or the rename failed
};

// Size of the blocks the body is copied in.
constexpr uint32_t kTransferBlock = 8192;

int32_t RunTransfer(FileTask* task);

// Downloads `address` to `localPath` on the calling thread through a fresh
// task named `name` (not normalised, no size check); creates the missing
// parent directories first. True when the result code (stored in *result
// when given) is 0.
bool DownloadOne(const DualString& localPath, const DualString& address, const DualString& name,
                 int32_t* result = nullptr);

// The address of a scheduled non-resource file on the CDN:
// cdn + version + "/" + version + "_" + idx + ".my".
DualString CdnFileAddress(const DualString& idx);

}  // namespace hm
