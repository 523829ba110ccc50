// The package download: the page check of the package host, one worker
// thread per download that fetches the package with asynchronous WinINet
// (retrying while the server answers 404) into a transfer file of its own,
// the signed manifest's checks and the move into place, then the program
// start.
//
// Threads: "Download"/"Update", StopDownload and ResetDownload run on the
// browser thread; DownloadWorker and TransferFile on a worker thread;
// OnInternetStatus on WinINet's threads. Each download has its own unnamed
// stop event and cancel flag (DownloadControl), each request its own
// completion event and read buffer (RequestSlot, freed only after WinINet's
// last notice for the request); StopDownload cancels the running download
// and waits for its worker a moment at most, never terminating it. Only the
// download whose generation is current writes the state and the fraction.
#pragma once

#include <windows.h>

#include "common/dual_string.h"

namespace hm {

class NxGamePluginAPI;

// "Download" (recordAsCurrent) and "Update".
void StartDownload(NxGamePluginAPI* api, const DualString& url, const DualString& file,
                   const DualString& arguments, bool recordAsCurrent);
void StopDownload(NxGamePluginAPI* api);
void ResetDownload(NxGamePluginAPI* api);

// Starts "path" arguments hidden; state 4 and true when the process was made.
bool StartInstalledProgram(const DualString& path, const DualString& arguments);

bool NeedUpdate(const DualString& folder, const DualString& version);
int32_t GetTarVersion(const DualString& file);

// The worker waits this many milliseconds at most for one WinINet
// completion; a dead server cannot hold it longer.
constexpr DWORD kTransferWaitMs = 60000;

}  // namespace hm
