// The firewall through its COM objects, the browser-emulation value through
// the registry.
#include <windows.h>
#include <initguid.h>  // the firewall GUIDs are not in libuuid
#include <netfw.h>
#include <oleauto.h>

#include <string>

#include "app/system_settings.h"
#include "common/failed_step_win.h"
#include "common/time_record.h"
#include "common/unique_handle_win.h"

namespace hm {
namespace {

// An empty text gives a zero-length BSTR, which AllocationResult then reports as E_OUTOFMEMORY.
// The tests see this as "0x8007000e" for an empty name or path.
UniqueBstr BstrOf(const DualString& text) {
  DualString copy(text);
  return UniqueBstr(reinterpret_cast<const wchar_t*>(copy.Wide()));
}

// An empty text counts as a failed allocation, as the firewall cannot use it.
HRESULT AllocationResult(const UniqueBstr& text) { return text.length() != 0 ? S_OK : E_OUTOFMEMORY; }

// An implementation that answers success with nothing counts as E_POINTER.
template <typename T>
HRESULT Delivered(HRESULT hr, const ComPtr<T>& out) {
  // For example, S_OK with a null pointer becomes E_POINTER, while a failing hr passes through
  // unchanged.
  return SUCCEEDED(hr) && !out ? E_POINTER : hr;
}

// "%lS" of printf: the wide text in the narrow code page.
std::string AppLine(const char* before, const DualString& path, const char* after) {
  DualString copy(path);
  return std::string(before) + copy.Narrow() + after;
}

// Walks manager, then local policy, then current profile. The first failing step logs its name and
// its HRESULT is returned, and profile is filled only when every step worked.
HRESULT FirewallInitialize(ComPtr<INetFwProfile>* profile, const LogSink& log) {
  ComPtr<INetFwMgr> manager;
  ComPtr<INetFwPolicy> policy;
  HM_RETURN_IF_FAILED(CoCreateInstance(CLSID_NetFwMgr, nullptr, CLSCTX_INPROC_SERVER, IID_INetFwMgr,
                                       manager.put_void()),
                      "CoCreateInstance", log);
  HM_RETURN_IF_FAILED(manager->get_LocalPolicy(policy.put()), "get_LocalPolicy", log);
  HRESULT hr = Delivered(policy->get_CurrentProfile(profile->put()), *profile);
  TraceIfFailed(hr, "get_CurrentProfile", log);
  return hr;
}

// enabled is cleared first, so every early return reports "not enabled".
HRESULT AppIsEnabled(INetFwProfile* profile, const DualString& path, bool* enabled,
                     const LogSink& log) {
  *enabled = false;
  ComPtr<INetFwAuthorizedApplications> apps;
  HRESULT hr = profile->get_AuthorizedApplications(apps.put());
  HM_RETURN_IF_FAILED(Delivered(hr, apps), "get_AuthorizedApplications", log);
  UniqueBstr image = BstrOf(path);
  HM_RETURN_IF_FAILED(AllocationResult(image), "SysAllocString", log);
  ComPtr<INetFwAuthorizedApplication> app;
  // Some implementations answer S_OK without an entry: that is "none".
  if (SUCCEEDED(apps->Item(image.get(), app.put())) && app) {
    VARIANT_BOOL on = VARIANT_FALSE;
    HM_RETURN_IF_FAILED(app->get_Enabled(&on), "get_Enabled", log);
    *enabled = on != VARIANT_FALSE;
  }
  log(AppLine("Authorized application ", path,
              *enabled ? " is enabled in the firewall.\n" : " is disabled in the firewall.\n"));
  return S_OK;
}

// Does nothing when an enabled entry exists. Otherwise it builds a new authorised-application
// object with the image path and name, then adds it to the profile's collection. A failure at any
// step logs that step and returns its result.
HRESULT AddApp(INetFwProfile* profile, const DualString& path, const DualString& name,
               const LogSink& log) {
  bool enabled = false;
  HM_RETURN_IF_FAILED(AppIsEnabled(profile, path, &enabled, log), "WindowsFirewallAppIsEnabled", log);
  if (enabled) return S_OK;
  ComPtr<INetFwAuthorizedApplications> apps;
  HRESULT hr = profile->get_AuthorizedApplications(apps.put());
  HM_RETURN_IF_FAILED(Delivered(hr, apps), "get_AuthorizedApplications", log);
  ComPtr<INetFwAuthorizedApplication> app;
  HM_RETURN_IF_FAILED(CoCreateInstance(CLSID_NetFwAuthorizedApplication, nullptr, CLSCTX_INPROC_SERVER,
                                       IID_INetFwAuthorizedApplication, app.put_void()),
                      "CoCreateInstance", log);
  UniqueBstr image = BstrOf(path);
  HM_RETURN_IF_FAILED(AllocationResult(image), "SysAllocString", log);
  HM_RETURN_IF_FAILED(app->put_ProcessImageFileName(image.get()), "put_ProcessImageFileName", log);
  UniqueBstr entryName = BstrOf(name);
  HM_RETURN_IF_FAILED(AllocationResult(entryName), "SysAllocString", log);
  HM_RETURN_IF_FAILED(app->put_Name(entryName.get()), "put_Name", log);
  HM_RETURN_IF_FAILED(apps->Add(app.get()), "Add", log);
  log(AppLine("Authorized application ", path, " is now enabled in the firewall.\n"));
  return S_OK;
}

// Writes the four bytes of the DWORD 9999 under "Launch.exe".
bool SetModeValue(HKEY key) {
  DWORD mode = kBrowserEmulationMode;
  const wchar_t* name = reinterpret_cast<const wchar_t*>(kBrowserEmulationValueName);
  const BYTE* data = reinterpret_cast<const BYTE*>(&mode);
  return RegSetValueExW(key, name, 0, REG_DWORD, data, sizeof mode) == ERROR_SUCCESS;
}

}  // namespace

// Failures at each level are only logged: the COM setup, then initialisation under
// "WindowsFirewallInitialize", then AddApp under "WindowsFirewallAddApp". Nothing is returned to
// the caller.
void AuthorizeInFirewall(const DualString& programPath, const DualString& name,
                         const LogSink& log) {
  ScopedComInit com(COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  if (!com.Usable()) {
    TraceIfFailed(com.Result(), "CoInitializeEx", log);
    return;
  }
  ComPtr<INetFwProfile> profile;
  // TraceIfFailed is true on failure, so AddApp runs only with a profile in hand.
  if (!TraceIfFailed(FirewallInitialize(&profile, log), "WindowsFirewallInitialize", log)) {
    TraceIfFailed(AddApp(profile.get(), programPath, name, log), "WindowsFirewallAddApp", log);
  }
}

void SetBrowserEmulation() {
  BOOL wow64 = FALSE;
  // A 32-bit process on 64-bit Windows gets the Wow6432Node path.
  IsWow64Process(GetCurrentProcess(), &wow64);
  const wchar_t* path = reinterpret_cast<const wchar_t*>(BrowserEmulationKey(wow64 != FALSE));
  UniqueRegKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_ALL_ACCESS, key.put()) == ERROR_SUCCESS) {
    if (!SetModeValue(key.get())) {
      PrintToStandardOutput("Error Appear");
      RecordTime(u"设置键值失败1");
    }
  } else {
    key.release();  // a failed open leaves nothing to close
    // Creation opens the key if another process created it meanwhile. A failure here and a failed
    // write are both recorded as the second error.
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, key.put(), nullptr) != ERROR_SUCCESS ||
        !SetModeValue(key.get())) {
      PrintToStandardOutput("Error Appear");
      RecordTime(u"设置键值失败2");
    }
  }
}

}  // namespace hm
