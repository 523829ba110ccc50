// The state of one plug-in instance (one `object` element) that its download
// worker shares with it. Nothing here is process-wide: two pages, or two
// `object` elements on one page, never see each other's download, started
// program or state.
//
// Threads: the browser thread owns the instance. Its download worker holds
// the shared part (InstanceShared) by reference count, so it may outlive the
// instance; it writes `state` and `fraction` as whole 32-bit values, and only
// while its download is still the instance's current one (its generation).
// `startedClient` is written by the browser thread and by a worker, under its
// lock. WinINet's callback threads touch only the per-request records of
// package_download_win.cpp.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "common/dual_string.h"
#include "common/unique_handle_win.h"

namespace hm {

// Values of "GetState".
enum PluginState : int32_t {
  kStateIdle = 0,        // nothing started, or a worker is running
  kStateChecking = 1,    // page check running or refused
  kStateStarting = 2,    // transfers over; starting (stays 2 when that failed)
  kStateGaveUp = 3,      // 70 answers of 404 in a row
  kStateStarted = 4,     // a program was started
};

// The micro-client process this instance started last: only texts from its
// windows are taken, and only its "Velmora" window may be embedded, shown or
// sent messages.
struct StartedClient {
  std::mutex lock;
  UniqueHandle process;
  DWORD processId = 0;
};

struct InstanceShared {
  std::atomic<int32_t> state{kStateIdle};
  std::atomic<float> fraction{0.0f};
  // Counts "Download"/"Update" calls; a worker whose number is no longer
  // current changes neither the state nor the fraction.
  std::atomic<uint32_t> generation{0};
  StartedClient startedClient;
};

struct DownloadControl;  // package_download_win.cpp

struct DownloadFields {
  DualString url;
  DualString file;
  DualString arguments;
  // The running download: StopDownload cancels it without waiting for it.
  std::shared_ptr<DownloadControl> current;
  UniqueHandle worker;
  // True while "Download"/"Update" runs: a call from the page's script
  // meanwhile (a page function the stop delivers) starts nothing.
  bool starting = false;
};

}  // namespace hm
