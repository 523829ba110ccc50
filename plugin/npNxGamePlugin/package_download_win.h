// The package download: the page check, one worker thread that fetches the
// package with asynchronous WinINet (retrying while the server answers 404),
// the signature check and the move into place, then the program start.
//
// Threads: "Download"/"Update", StopDownload and ResetDownload run on the
// browser thread; DownloadWorker and TransferFile on the worker thread;
// OnInternetStatus on WinINet's threads. They share PluginGlobals.download
// (whole-value flags) and hand over through its eight named events.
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

// Tests of the worker's hand-over wait on this many milliseconds at most for
// one WinINet completion; a dead server cannot hold the worker longer.
constexpr DWORD kTransferWaitMs = 60000;

}  // namespace hm
