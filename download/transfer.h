// One HTTP attempt for one file: RunTransfer. The scheduler runs it on a
// thread of its own per task (with bmul set); DownloadOne runs it on the
// calling thread for a single address (the manifest).
//
// Files around a task's localfilename L: L + ".tmp" receives the body and is
// kept between attempts for resuming; L + ".temp" holds "temp" once the
// server answered 404 (and goes when the file is placed); L is renamed into
// place only after the whole body arrived and, for scheduled tasks, had the
// manifest's size and, when the manifest gives one, its MD5 (files to be
// decompressed are checked once decoded). A range answer must start where
// it was asked to; a body is never longer than the manifest's size (256 MiB
// without one).
//
// Threading: while binthread is set the transfer owns its task's fields;
// loadstate, errortime and error are written under the engine's
// downloadLock (engine.h). Every blocking network call ends within the
// session's time-outs, or within 50 ms of the engine's stopFlag being set,
// which is also seen after every 8192-byte block.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "common/dual_string.h"
#include "download/download_sink.h"
#include "download/download_source.h"
#include "download/http_client.h"

namespace hm {

class DownloadEngine;
struct FileTask;

// Result codes of RunTransfer.
enum TransferResult : int32_t {
  kTransferDone = 0,          // received and moved into place
  kTransferException = -1,    // a network or file error was caught
  kTransferNoTempFile = -2,   // the .tmp file could not be opened
  kTransferStopped = -3,      // the stop flag was seen, or the size did not match
  kTransferBadStatus = -4,    // no status, or a status outside 2xx (404 too)
  kTransferNoResponse = -5,   // no response object, or the rename failed
};

// Size of the blocks the body is copied in.
constexpr uint32_t kTransferBlock = 8192;
// A body that arrives slower than kMinRate bytes a second over a whole
// window of kRateWindowSeconds fails (counted, kept for a resume): a server
// that trickles must not hold a transfer for ever.
constexpr int64_t kMinRate = 1024;
constexpr int32_t kRateWindowSeconds = 30;
// The manifest's whole download has this long.
constexpr int32_t kManifestDeadlineSeconds = 120;

// The session and the sink of one attempt. The defaults are the real ones:
// an internet session with the program's name as agent, and the ".tmp" file
// beside the task's localfilename.
struct TransferIo {
  std::function<std::unique_ptr<HttpSession>()> openSession;
  std::function<std::unique_ptr<DownloadSink>(const FileTask&)> openSink;
  // The most one attempt may take in all, in seconds; 0 for no limit beyond
  // the time-outs and the minimum rate.
  int32_t deadlineSeconds = 0;
  // The window of the minimum rate (kRateWindowSeconds; tests shorten it).
  int32_t rateWindowSeconds = kRateWindowSeconds;
};
const TransferIo& DefaultTransferIo();

// One attempt for the task: its serverfilename into its localfilename. A
// scheduled one (bmul) ends by counting itself out of the engine's
// scheduledRunning and moving its budget.
int32_t RunTransfer(DownloadEngine& engine, FileTask* task, const TransferIo& io = DefaultTransferIo());

// Downloads `address` to `localPath` on the calling thread through a fresh
// task named `name` (not normalised, no size check); creates the missing
// parent directories first. True when the result code (stored in *result
// when given) is 0.
bool DownloadOne(DownloadEngine& engine, const DualString& localPath, const DualString& address,
                 const DualString& name, int32_t* result = nullptr);

}  // namespace hm
