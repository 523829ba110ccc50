// PluginGlobals: the module's process-wide state, shared by every plug-in
// instance of the process (the last writer wins).
//
// Threads: the browser thread owns everything here. A download worker writes
// `state` and `fraction` as whole 32-bit values, and only while its download
// is still the current one (its generation); readers accept stale values.
// `startedClient` is written by the browser thread and by a worker, under
// its lock. WinINet's callback threads touch only the per-request records of
// package_download_win.cpp, never these fields.
#pragma once

#include <windows.h>
#include <wininet.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "common/unique_handle_win.h"
#include "plugin/core/client_messages.h"
#include "plugin/npNxGamePlugin/plugin_host_win.h"

namespace hm {

class NxGamePlugin;
class NxGamePluginAPI;

// Values of "GetState".
enum PluginState : int32_t {
  kStateIdle = 0,        // nothing started, or a worker is running
  kStateChecking = 1,    // page check running or refused
  kStateStarting = 2,    // transfers over; starting (stays 2 when that failed)
  kStateGaveUp = 3,      // 70 answers of 404 in a row
  kStateStarted = 4,     // a program was started
};

struct DownloadControl;  // package_download_win.cpp

struct DownloadFields {
  DualString url;
  DualString file;
  DualString arguments;
  // The running download: StopDownload cancels it without waiting for it.
  std::shared_ptr<DownloadControl> current;
  UniqueHandle worker;
  // Counts "Download"/"Update" calls; a worker whose number is no longer
  // current changes neither the state nor the fraction.
  std::atomic<uint32_t> generation{0};
};

// The micro-client process this plug-in started last: only its "Velmora"
// window may be embedded, shown or sent messages.
struct StartedClient {
  std::mutex lock;
  UniqueHandle process;
  DWORD processId = 0;
};

struct PluginGlobalState {
  NxGamePlugin* currentPlugin = nullptr;
  PluginWindowWin* currentPluginWindow = nullptr;
  NxGamePluginAPI* currentScriptObject = nullptr;
  ClientLink client;
  TextHandler messageHandler = nullptr;
  ResizeHandler resizeHandler = nullptr;
  int32_t topOffset = 0;
  std::atomic<int32_t> state{kStateIdle};
  std::atomic<float> fraction{0.0f};
  DownloadFields download;
  StartedClient startedClient;
};

extern PluginGlobalState PluginGlobals;

}  // namespace hm
