// The firewall through its COM objects, the browser-emulation value through
// the registry.
#include <windows.h>
#include <initguid.h>  // the firewall GUIDs are not in libuuid
#include <netfw.h>
#include <oleauto.h>

#include <cstdio>
#include <string>

#include "app/system_settings.h"
#include "common/time_record.h"

namespace hm {
namespace {

template <typename T>
struct ComPtr {
  ComPtr() = default;
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ~ComPtr() {
    if (p != nullptr) p->Release();
  }
  T* p = nullptr;
};

struct Bstr {
  explicit Bstr(const DualString& text) {
    DualString copy(text);
    value = SysAllocString(reinterpret_cast<const wchar_t*>(copy.Wide()));
  }
  ~Bstr() { SysFreeString(value); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  // An empty text counts as a failed allocation, as the firewall cannot use it.
  bool ok() const { return SysStringLen(value) != 0; }
  BSTR value;
};

std::string Format(const char* format, HRESULT hr) {
  char line[128];
  std::snprintf(line, sizeof line, format, static_cast<unsigned long>(hr));
  return line;
}

// "%lS" of printf: the wide text in the narrow code page.
std::string AppLine(const char* before, const DualString& path, const char* after) {
  DualString copy(path);
  return std::string(before) + copy.Narrow() + after;
}

HRESULT FirewallInitialize(INetFwProfile** profile, const LogSink& log) {
  ComPtr<INetFwMgr> manager;
  ComPtr<INetFwPolicy> policy;
  HRESULT hr = CoCreateInstance(CLSID_NetFwMgr, nullptr, CLSCTX_INPROC_SERVER, IID_INetFwMgr,
                                reinterpret_cast<void**>(&manager.p));
  if (FAILED(hr)) {
    log(Format("CoCreateInstance failed: 0x%08lx\n", hr));
    return hr;
  }
  hr = manager.p->get_LocalPolicy(&policy.p);
  if (FAILED(hr)) {
    log(Format("get_LocalPolicy failed: 0x%08lx\n", hr));
    return hr;
  }
  hr = policy.p->get_CurrentProfile(profile);
  if (FAILED(hr)) {
    log(Format("get_CurrentProfile failed: 0x%08lx\n", hr));
    return hr;
  }
  if (*profile == nullptr) {
    hr = E_POINTER;  // an implementation that answers success with nothing
    log(Format("get_CurrentProfile failed: 0x%08lx\n", hr));
  }
  return hr;
}

HRESULT AppIsEnabled(INetFwProfile* profile, const DualString& path, bool* enabled,
                     const LogSink& log) {
  *enabled = false;
  ComPtr<INetFwAuthorizedApplications> apps;
  HRESULT hr = profile->get_AuthorizedApplications(&apps.p);
  if (FAILED(hr) || apps.p == nullptr) {
    if (SUCCEEDED(hr)) hr = E_POINTER;
    log(Format("get_AuthorizedApplications failed: 0x%08lx\n", hr));
    return hr;
  }
  Bstr image(path);
  if (!image.ok()) {
    hr = E_OUTOFMEMORY;
    log(Format("SysAllocString failed: 0x%08lx\n", hr));
    return hr;
  }
  ComPtr<INetFwAuthorizedApplication> app;
  // Some implementations answer S_OK without an entry: that is "none".
  if (SUCCEEDED(apps.p->Item(image.value, &app.p)) && app.p != nullptr) {
    VARIANT_BOOL on = VARIANT_FALSE;
    hr = app.p->get_Enabled(&on);
    if (FAILED(hr)) {
      log(Format("get_Enabled failed: 0x%08lx\n", hr));
      return hr;
    }
    *enabled = on != VARIANT_FALSE;
  }
  log(AppLine("Authorized application ", path,
              *enabled ? " is enabled in the firewall.\n" : " is disabled in the firewall.\n"));
  return S_OK;
}

HRESULT AddApp(INetFwProfile* profile, const DualString& path, const DualString& name,
               const LogSink& log) {
  bool enabled = false;
  HRESULT hr = AppIsEnabled(profile, path, &enabled, log);
  if (FAILED(hr)) {
    log(Format("WindowsFirewallAppIsEnabled failed: 0x%08lx\n", hr));
    return hr;
  }
  if (enabled) return S_OK;
  ComPtr<INetFwAuthorizedApplications> apps;
  hr = profile->get_AuthorizedApplications(&apps.p);
  if (FAILED(hr) || apps.p == nullptr) {
    if (SUCCEEDED(hr)) hr = E_POINTER;
    log(Format("get_AuthorizedApplications failed: 0x%08lx\n", hr));
    return hr;
  }
  ComPtr<INetFwAuthorizedApplication> app;
  hr = CoCreateInstance(CLSID_NetFwAuthorizedApplication, nullptr, CLSCTX_INPROC_SERVER,
                        IID_INetFwAuthorizedApplication, reinterpret_cast<void**>(&app.p));
  if (FAILED(hr)) {
    log(Format("CoCreateInstance failed: 0x%08lx\n", hr));
    return hr;
  }
  Bstr image(path);
  if (!image.ok()) {
    hr = E_OUTOFMEMORY;
    log(Format("SysAllocString failed: 0x%08lx\n", hr));
    return hr;
  }
  hr = app.p->put_ProcessImageFileName(image.value);
  if (FAILED(hr)) {
    log(Format("put_ProcessImageFileName failed: 0x%08lx\n", hr));
    return hr;
  }
  Bstr entryName(name);
  if (!entryName.ok()) {
    hr = E_OUTOFMEMORY;
    log(Format("SysAllocString failed: 0x%08lx\n", hr));
    return hr;
  }
  hr = app.p->put_Name(entryName.value);
  if (FAILED(hr)) {
    log(Format("put_Name failed: 0x%08lx\n", hr));
    return hr;
  }
  hr = apps.p->Add(app.p);
  if (FAILED(hr)) {
    log(Format("Add failed: 0x%08lx\n", hr));
    return hr;
  }
  log(AppLine("Authorized application ", path, " is now enabled in the firewall.\n"));
  return S_OK;
}

bool SetModeValue(HKEY key) {
  DWORD mode = kBrowserEmulationMode;
  const wchar_t* name = reinterpret_cast<const wchar_t*>(kBrowserEmulationValueName);
  const BYTE* data = reinterpret_cast<const BYTE*>(&mode);
  return RegSetValueExW(key, name, 0, REG_DWORD, data, sizeof mode) == ERROR_SUCCESS;
}

}  // namespace

void AuthorizeInFirewall(const DualString& programPath, const DualString& name,
                         const LogSink& log) {
  HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  if (FAILED(com) && com != RPC_E_CHANGED_MODE) {
    log(Format("CoInitializeEx failed: 0x%08lx\n", com));
    return;
  }
  {
    ComPtr<INetFwProfile> profile;
    HRESULT hr = FirewallInitialize(&profile.p, log);
    if (FAILED(hr)) {
      log(Format("WindowsFirewallInitialize failed: 0x%08lx\n", hr));
    } else {
      hr = AddApp(profile.p, programPath, name, log);
      if (FAILED(hr)) log(Format("WindowsFirewallAddApp failed: 0x%08lx\n", hr));
    }
  }
  if (SUCCEEDED(com)) CoUninitialize();
}

void SetBrowserEmulation() {
  BOOL wow64 = FALSE;
  IsWow64Process(GetCurrentProcess(), &wow64);
  const wchar_t* path = reinterpret_cast<const wchar_t*>(BrowserEmulationKey(wow64 != FALSE));
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
    if (!SetModeValue(key)) {
      PrintToStandardOutput("Error Appear");
      RecordTime(u"设置键值失败1");
    }
  } else {
    key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS ||
        !SetModeValue(key)) {
      PrintToStandardOutput("Error Appear");
      RecordTime(u"设置键值失败2");
    }
  }
  if (key != nullptr) RegCloseKey(key);
}

}  // namespace hm
