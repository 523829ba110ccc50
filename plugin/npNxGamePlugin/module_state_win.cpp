/*
 * Holds the module-wide state: the DLL handle that DllMain records, a flag that pairs
 * PluginFactory's global setup with its shutdown, a count of live plug-in instances, and a lock
 * count. Of these, only the lock count is atomic.
 */
#include "plugin/npNxGamePlugin/plugin_host_win.h"

namespace hm {
namespace {

HMODULE module = nullptr;
bool initialized = false;
int livePlugins = 0;
std::atomic<int> lockCount{0};

}  // namespace

namespace ModuleState {

HMODULE Module() { return module; }

void EnsureInitialized() {
  if (initialized) return;
  PluginFactory::GlobalInitialize();
  initialized = true;
}

void ReleaseIfInitialized() {
  if (!initialized) return;
  PluginFactory::GlobalShutdown();
  initialized = false;
}

bool IsInitialized() { return initialized; }
void PluginCreated() { ++livePlugins; }
void PluginDestroyed() { --livePlugins; }
int LivePlugins() { return livePlugins; }
void Lock() { ++lockCount; }
void Unlock() { --lockCount; }
int LockCount() { return lockCount; }

}  // namespace ModuleState
}  // namespace hm

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    hm::module = instance;
    // Thread attach and detach notifications are switched off, so only process events reach
    // DllMain.
    DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}
