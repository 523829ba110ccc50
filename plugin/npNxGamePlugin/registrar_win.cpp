// The module's registration: the scripts of resources REGISTRY 101 and 103
// applied to the registry (per machine, or per user through "DllInstall" with
// "user"), and the type library.
#include <windows.h>
#include <oleauto.h>

#include <string>

#include "common/unique_handle_win.h"
#include "common/utf8.h"
#include "plugin/core/entry_guard.h"
#include "plugin/core/registry_script.h"
#include "plugin/npNxGamePlugin/plugin_guids.h"
#include "plugin/npNxGamePlugin/plugin_host_win.h"

namespace hm {
namespace {

// Both scripts are applied in this order. If either cannot be loaded or parsed, the whole run
// stops.
const int kScriptIds[] = {101, 103};

std::wstring ModulePath() {
  wchar_t path[MAX_PATH] = {};
  DWORD n = GetModuleFileNameW(ModuleState::Module(), path, MAX_PATH);
  // A truncated path (n == MAX_PATH) gives an empty string, and the callers fail with it.
  return std::wstring(path, n < MAX_PATH ? n : 0);
}

// Works because wchar_t and char16_t are both 16-bit units on Windows.
const wchar_t* W(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

bool LoadScript(int id, std::u16string* text) {
  HMODULE module = ModuleState::Module();
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), L"REGISTRY");
  if (found == nullptr) return false;
  HGLOBAL loaded = LoadResource(module, found);
  const char* bytes = loaded != nullptr ? static_cast<const char*>(LockResource(loaded)) : nullptr;
  if (bytes == nullptr) return false;
  *text = WidenUtf8(bytes, SizeofResource(module, found));
  return true;
}

// Opens a root of the script; HKCR means the user's classes when per user.
// A key opened here goes to `opened` as well; predefined roots do not.
bool OpenRoot(const std::u16string& name, bool perUser, HKEY* root, UniqueRegKey* opened) {
  if (name == u"HKCR" || name == u"HKEY_CLASSES_ROOT") {
    if (!perUser) {
      *root = HKEY_CLASSES_ROOT;
      return true;
    }
    // For a per-user run, HKCR is redirected to HKCU\Software\Classes, created if it is missing.
    // The key is closed when the caller's `opened` goes out of scope.
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Classes", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        opened->put(), nullptr) != ERROR_SUCCESS) {
      opened->release();  // a failed call leaves nothing to close
      return false;
    }
    *root = opened->get();
    return true;
  }
  if (name == u"HKCU" || name == u"HKEY_CURRENT_USER") {
    *root = HKEY_CURRENT_USER;
    return true;
  }
  if (name == u"HKLM" || name == u"HKEY_LOCAL_MACHINE") {
    *root = HKEY_LOCAL_MACHINE;
    return true;
  }
  // Any other root name fails the run with ERROR_INVALID_DATA.
  return false;
}

LONG SetValue(HKEY key, const RegistryValue& value) {
  // An empty name writes the key's default value.
  const wchar_t* name = value.name.empty() ? nullptr : W(value.name);
  if (value.isNumber) {
    DWORD n = value.number;
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&n), sizeof n);
  }
  // The size includes the terminator: "abc" is 4 units, which is 8 bytes.
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.text.c_str()),
                        static_cast<DWORD>((value.text.size() + 1) * sizeof(char16_t)));
}

HRESULT Register(HKEY parent, const RegistryKey& key) {
  // ForceRemove deletes the existing subtree first, so no old values or subkeys survive the
  // re-creation.
  if (key.flag == RegistryKey::Flag::kForceRemove) RegDeleteTreeW(parent, W(key.name));
  UniqueRegKey opened;
  LONG r = RegCreateKeyExW(parent, W(key.name), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, opened.put(), nullptr);
  if (r != ERROR_SUCCESS) {
    opened.release();  // a failed call leaves nothing to close
    return HRESULT_FROM_WIN32(r);
  }
  // A failed value does not stop the remaining values from being written. The first error is kept,
  // and once any error has occurred the child keys are skipped.
  HRESULT hr = S_OK;
  if (key.hasDefault) {
    r = SetValue(opened.get(), key.defaultValue);
    if (r != ERROR_SUCCESS) hr = HRESULT_FROM_WIN32(r);
  }
  for (const RegistryValue& v : key.values) {
    r = SetValue(opened.get(), v);
    if (SUCCEEDED(hr) && r != ERROR_SUCCESS) hr = HRESULT_FROM_WIN32(r);
  }
  for (const RegistryKey& child : key.children) {
    if (SUCCEEDED(hr)) hr = Register(opened.get(), child);
  }
  return hr;
}

void Unregister(HKEY parent, const RegistryKey& key) {
  // Keys not marked NoRemove are deleted with their whole subtree. A NoRemove key stays in place,
  // but its children are still visited so they can be removed.
  if (key.flag != RegistryKey::Flag::kNoRemove) {
    RegDeleteTreeW(parent, W(key.name));
    return;
  }
  UniqueRegKey opened;
  // When the key cannot be opened, nothing below it is removed.
  if (RegOpenKeyExW(parent, W(key.name), 0, KEY_ALL_ACCESS, opened.put()) != ERROR_SUCCESS) {
    opened.release();  // a failed call leaves nothing to close
    return;
  }
  for (const RegistryKey& child : key.children) Unregister(opened.get(), child);
}

HRESULT RunScripts(bool install, bool perUser) {
  std::wstring module = ModulePath();
  if (module.empty()) return E_FAIL;
  // These values are substituted into the scripts by ParseRegistryScript.
  std::map<std::u16string, std::u16string> replacements = {
      {u"MODULE", std::u16string(module.begin(), module.end())},
      {u"APPID", reinterpret_cast<const char16_t*>(kAppIdText)},
      {u"THREADING", u"Apartment"},
      {u"LIBID", reinterpret_cast<const char16_t*>(kTypeLibIdText)},
      {u"CLSID", reinterpret_cast<const char16_t*>(kControlClsidText)}};
  HRESULT result = S_OK;
  for (int id : kScriptIds) {
    std::u16string text;
    RegistryScript script;
    std::string error;
    // If the second script is bad, the entries the first one already wrote stay in place; the run
    // still returns ERROR_INVALID_DATA.
    if (!LoadScript(id, &text) || !ParseRegistryScript(text, replacements, &script, &error)) {
      return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
    }
    for (const RegistryKey& rootKey : script.roots) {
      HKEY root = nullptr;
      UniqueRegKey opened;
      if (!OpenRoot(rootKey.name, perUser, &root, &opened)) return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
      if (install) {
        for (const RegistryKey& child : rootKey.children) {
          HRESULT hr = Register(root, child);
          // Installing carries on past a failing key and returns the first failure. Uninstalling
          // ignores all errors.
          if (FAILED(hr) && SUCCEEDED(result)) result = hr;
        }
      } else {
        for (const RegistryKey& child : rootKey.children) Unregister(root, child);
      }
    }
  }
  return result;
}

// The per-user type-library calls came with Vista SP1: looked up at run time.
using RegisterForUser = HRESULT(WINAPI*)(ITypeLib*, OLECHAR*, OLECHAR*);
using UnregisterForUser = HRESULT(WINAPI*)(REFGUID, WORD, WORD, LCID, SYSKIND);
FARPROC OleAutomationCall(const char* name) {
  // Returns null when oleaut32 is not loaded in the process or lacks the export.
  HMODULE oleaut = GetModuleHandleW(L"oleaut32.dll");
  return oleaut != nullptr ? GetProcAddress(oleaut, name) : nullptr;
}

HRESULT RegisterTypeLibrary(bool perUser) {
  std::wstring module = ModulePath();
  ComPtr<ITypeLib> library;
  // REGKIND_NONE only loads the library, so the registration path below can choose per machine or
  // per user.
  HRESULT hr = LoadTypeLibEx(module.c_str(), REGKIND_NONE, library.put());
  if (FAILED(hr)) return hr;
  // A copy is made because both registration calls take a non-const OLECHAR pointer.
  std::wstring path = module;
  if (perUser) {
    auto forUser = ProcAs<RegisterForUser>(OleAutomationCall("RegisterTypeLibForUser"));
    // Systems before Vista SP1 have no per-user type libraries: the control
    // works without one (scripts reach it through IDispatch by name).
    hr = forUser != nullptr ? forUser(library.get(), &path[0], nullptr) : S_OK;
  } else {
    hr = RegisterTypeLib(library.get(), &path[0], nullptr);
  }
  return hr;
}

// The type library is built for the module's own bitness and registered
// under that platform's subkey ("win32" or "win64").
#ifdef _WIN64
constexpr SYSKIND kTypeLibSysKind = SYS_WIN64;
#else
constexpr SYSKIND kTypeLibSysKind = SYS_WIN32;
#endif

HRESULT UnregisterTypeLibrary(bool perUser) {
  HRESULT hr;
  if (perUser) {
    auto forUser = ProcAs<UnregisterForUser>(OleAutomationCall("UnRegisterTypeLibForUser"));
    // Version 1.0, neutral locale.
    hr = forUser != nullptr ? forUser(kTypeLibId, 1, 0, LOCALE_NEUTRAL, kTypeLibSysKind) : S_OK;
  } else {
    hr = UnRegisterTypeLib(kTypeLibId, 1, 0, LOCALE_NEUTRAL, kTypeLibSysKind);
  }
  // These two errors count as success, so removing a library that is not registered does not fail.
  return hr == TYPE_E_REGISTRYACCESS || hr == TYPE_E_LIBNOTREGISTERED ? S_OK : hr;
}

HRESULT RegisterAll(bool perUser) {
  HRESULT hr = RunScripts(true, perUser);
  // The type library is registered only after the scripts have succeeded.
  if (SUCCEEDED(hr)) hr = RegisterTypeLibrary(perUser);
  return hr;
}

HRESULT UnregisterAll(bool perUser) {
  // Both steps always run, and a failure of the scripts is reported first.
  HRESULT scripts = RunScripts(false, perUser);
  HRESULT library = UnregisterTypeLibrary(perUser);
  return FAILED(scripts) ? scripts : library;
}

}  // namespace
}  // namespace hm

extern "C" HRESULT WINAPI DllRegisterServer() {
  // Registers for the whole machine. GuardEntry supplies E_UNEXPECTED as its fallback result.
  return hm::GuardEntry(E_UNEXPECTED, [] { return hm::RegisterAll(false); });
}

extern "C" HRESULT WINAPI DllUnregisterServer() {
  return hm::GuardEntry(E_UNEXPECTED, [] { return hm::UnregisterAll(false); });
}

extern "C" HRESULT WINAPI DllInstall(BOOL install, LPCWSTR commandLine) {
  return hm::GuardEntry(E_UNEXPECTED, [&] {
    // Only "user", in any letter case, selects per user. A null or different command line means
    // per machine.
    bool perUser = commandLine != nullptr && lstrcmpiW(commandLine, L"user") == 0;
    if (!install) return hm::UnregisterAll(perUser);
    HRESULT hr = hm::RegisterAll(perUser);
    // A failed install is rolled back, but the original failure is returned rather than the result
    // of the rollback.
    if (FAILED(hr)) hm::UnregisterAll(perUser);
    return hr;
  });
}
