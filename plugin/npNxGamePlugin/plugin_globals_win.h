// PluginGlobals: the module's process-wide state, shared by every plug-in
// instance of the process (the last writer wins).
//
// Threads: the browser thread owns everything here. The download worker
// writes `state`, `fraction` and the download flags as whole 8- or 32-bit
// values; readers accept stale values. WinINet's callback thread writes the
// handle fields and flags of the current transfer.
#pragma once

#include <windows.h>
#include <wininet.h>

#include <atomic>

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

// The eight named events of a download, in creation order.
enum DownloadEvent {
  kThreadLoad,
  kThreadExit,
  kCompleteDown,
  kCompleteExit,
  kInterClose,
  kIsThreadExit,
  kFinishDown,
  kFinishExit,
  kDownloadEventCount
};

struct DownloadFields {
  DualString url;
  DualString file;
  DualString arguments;
  std::atomic<int32_t> cancel{0};
  std::atomic<uint8_t> got404{0};
  std::atomic<uint8_t> gaveUp{0};
  std::atomic<uint8_t> started{0};
  std::atomic<uint8_t> complete{0};
  std::atomic<int32_t> retryCount{0};
  std::atomic<HINTERNET> connection{nullptr};
  std::atomic<HINTERNET> request{nullptr};
  UniqueHandle events[kDownloadEventCount];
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
};

extern PluginGlobalState PluginGlobals;

}  // namespace hm
