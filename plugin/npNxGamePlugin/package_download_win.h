// The package download: the page check of the package host, one worker
// thread per download that fetches the package with asynchronous WinINet
// (retrying while the server answers 404) into a transfer file of its own,
// the signed manifest's checks and the move into place, then the program
// start.
//
// Threads: "Download"/"Update", StopDownload and CancelDownload run on the
// browser thread; DownloadWorker and TransferFile on a worker thread;
// OnInternetStatus on WinINet's threads. Each download has its own unnamed
// stop event and cancel flag (DownloadControl), each request its own
// completion event and read buffer (RequestSlot, freed only after WinINet's
// last notice for the request); StopDownload cancels the running download
// and waits for its worker a moment at most, never terminating it. Only the
// download whose generation is current writes the state and the fraction of
// its own instance.
#pragma once

#include <windows.h>

#include "common/dual_string.h"
#include "plugin/npNxGamePlugin/plugin_state_win.h"

namespace hm {

class NxGamePlugin;

// "Download" and "Update" of one instance.
void StartDownload(NxGamePlugin& plugin, const DualString& url, const DualString& file,
                   const DualString& arguments);
void StopDownload(NxGamePlugin& plugin);
// Cancels the instance's running download without waiting (the instance goes).
void CancelDownload(NxGamePlugin& plugin);

// Starts "path" arguments hidden; the instance's state 4 and true when the
// process was made, which becomes the instance's started client.
bool StartInstalledProgram(InstanceShared& shared, const DualString& path, const DualString& arguments);

bool NeedUpdate(const DualString& folder, const DualString& version);
int32_t GetTarVersion(const DualString& file);

// No package older than this is ever installed, in any folder (a configure
// option: HM_PLUGIN_MIN_PACKAGE_VERSION).
#ifndef HM_PLUGIN_MIN_PACKAGE_VERSION
#error "HM_PLUGIN_MIN_PACKAGE_VERSION must be defined by the build"
#endif
constexpr int32_t kMinimumPackageVersion = HM_PLUGIN_MIN_PACKAGE_VERSION;

// The worker waits this many milliseconds at most for one WinINet
// completion; a dead server cannot hold it longer.
constexpr DWORD kTransferWaitMs = 60000;

}  // namespace hm
