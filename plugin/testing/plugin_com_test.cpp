// The plug-in loaded through COM as Internet Explorer would load it: the
// registration of regsvr32 and of "DllInstall", the class factory, the
// script dispatch by name, safety for scripting, in-place activation in a
// container window and page calls through the container's document script.
#include <gtest/gtest.h>
#include <mshtml.h>
#include <objsafe.h>
#include <ole2.h>
#include <urlmon.h>

#include <mutex>
#include <string>
#include <vector>

#include "common/unique_handle_win.h"
#include "plugin/npNxGamePlugin/plugin_host_win.h"
#include "plugin/testing/plugin_test_env_win.h"

namespace hm {
namespace testing {
namespace {

// The class, type library and AppID identifiers that registration must write; the registry rows
// below are compared against these exact strings.
const wchar_t kClsid[] = L"{7D875238-DC94-4581-941F-9EDCFFCFD0B8}";
const wchar_t kLibId[] = L"{19DCE4BC-4526-405A-8819-EE9DF0BD7ECB}";
const wchar_t kAppId[] = L"{3C917FC3-46CA-4742-9BB2-0D53395D9F88}";
// Dispatch names in the order the control numbers them: the test expects the name at index i to
// get DISPID i + 1, so "InitA" gets 1 and "CheckSafe" gets 12.
const char* const kMethods[] = {"InitA", "BindWindow", "NeedUpdate", "Download", "GetState", "GetPercent",
                                "Update", "StartProtocal", "ShowGameView", "GetTarVersion", "Tes", "CheckSafe"};

// A registry value as text (REG_SZ) or number (REG_DWORD); "<missing>" when absent.
std::wstring RegText(HKEY root, const std::wstring& key, const wchar_t* value = nullptr) {
  // A key that cannot be opened gives "<missing>", while an open key without the value gives "<no
  // value>", so a failed expectation shows which of the two it was.
  UniqueRegKey opened;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, opened.put()) != ERROR_SUCCESS) return L"<missing>";
  wchar_t buffer[1024] = {};
  // The size leaves the last wide character out of reach, and the buffer starts zero-filled, so a
  // REG_SZ stored without its terminator still ends in a zero.
  DWORD size = sizeof buffer - sizeof(wchar_t);
  DWORD type = 0;
  LONG r = RegQueryValueExW(opened.get(), value, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  if (r != ERROR_SUCCESS) return L"<no value>";
  // A REG_DWORD is read from the first four bytes and printed in decimal, so a stored 131473
  // compares equal to L"131473"; every other type is returned as the buffer's text.
  if (type == REG_DWORD) {
    DWORD number = 0;
    memcpy(&number, buffer, sizeof number);
    return std::to_wstring(number);
  }
  return buffer;
}

// A view of 0 opens the process's default registry view; KEY_WOW64_32KEY or KEY_WOW64_64KEY pick
// one view explicitly.
bool KeyThere(HKEY root, const std::wstring& key, REGSAM view = 0) {
  UniqueRegKey opened;
  return RegOpenKeyExW(root, key.c_str(), 0, KEY_READ | view, opened.put()) == ERROR_SUCCESS;
}

// Runs regsvr32 silently (/s) and returns its exit code: 0 on success, 0xFFFFFFFF when the process
// cannot be started.
DWORD RunRegsvr32(const std::wstring& arguments) {
  std::wstring command = L"regsvr32.exe /s " + arguments;
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  // CreateProcessW may write into its command line, so it gets the string's own buffer rather than
  // a constant.
  if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    return static_cast<DWORD>(-1);
  }
  UniqueProcessInfo process(info);
  // The wait is bounded at 60 s; if regsvr32 is still running then, GetExitCodeProcess reports
  // STILL_ACTIVE, which is nonzero, so the callers' checks for 0 fail.
  WaitForSingleObject(process.process.get(), 60000);
  DWORD code = static_cast<DWORD>(-1);
  GetExitCodeProcess(process.process.get(), &code);
  return code;
}

// The page's window as the control reaches it: "window" is itself; the
// three page functions record their argument.
class PageWindow : public IDispatch {
 public:
  // Guards calls, which the test reads under the same lock after the control's page calls.
  std::mutex lock;
  // Each recorded page call as (function name, argument as text), in arrival order.
  std::vector<std::pair<std::wstring, std::wstring>> calls;

  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IDispatch) {
      *out = this;
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The counts are constants because the object lives on the test's stack: a Release never frees
  // it, and its lifetime is the test's scope, not the control's references.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP GetTypeInfoCount(UINT* n) override { *n = 0; return S_OK; }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  // Only the first name is looked up: "window" maps to 1, "PMessage" to 2, "SetCurPercent" to 3
  // and "pERROR" to 4; any other name gets DISPID_UNKNOWN.
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT, LCID, DISPID* id) override {
    static const wchar_t* const known[] = {L"window", L"PMessage", L"SetCurPercent", L"pERROR"};
    for (DISPID i = 0; i < 4; ++i) {
      if (wcscmp(names[0], known[i]) == 0) {
        *id = i + 1;
        return S_OK;
      }
    }
    *id = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                      UINT*) override {
    // Reading "window" returns this same object, so script such as window.PMessage(...) resolves
    // back to the recorded functions.
    if (id == 1 && (flags & DISPATCH_PROPERTYGET)) {
      result->vt = VT_DISPATCH;
      result->pdispVal = this;
      return S_OK;
    }
    // Indexed by DISPID; entries 0 and 1 are placeholders so that id 2 maps to "PMessage".
    static const wchar_t* const functions[] = {L"", L"", L"PMessage", L"SetCurPercent", L"pERROR"};
    // Only one-argument method calls on ids 2 to 4 are recorded; a call with zero or two arguments
    // is DISP_E_MEMBERNOTFOUND.
    if (id < 2 || id > 4 || params->cArgs != 1) return DISP_E_MEMBERNOTFOUND;
    VARIANT text;
    VariantInit(&text);
    // The argument is recorded as text: a number 42 becomes "42". If the conversion fails, text
    // stays VT_EMPTY, its bstrVal is null, and an empty string is recorded.
    VariantChangeType(&text, &params->rgvarg[0], 0, VT_BSTR);
    std::lock_guard<std::mutex> g(lock);
    calls.emplace_back(functions[id], text.bstrVal != nullptr ? text.bstrVal : L"");
    VariantClear(&text);
    return S_OK;
  }
};

// Only get_Script does anything; it is how the control, holding the document, reaches the page
// window.
class Document : public IHTMLDocument {
 public:
  // Set by the test before activation; while null, get_Script still succeeds but hands out a null
  // script.
  PageWindow* window = nullptr;
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IHTMLDocument) {
      *out = this;
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP GetTypeInfoCount(UINT* n) override { *n = 0; return S_OK; }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP get_Script(IDispatch** script) override {
    *script = window;
    return S_OK;
  }
};

// The container: client site, in-place site and container in one object.
class Site : public IOleClientSite, public IOleInPlaceSite, public IOleContainer {
 public:
  // The container window: returned by GetWindow and expected to become the parent of the control's
  // window.
  HWND frame = nullptr;
  Document document;
  // Set by OnInPlaceDeactivate; the test checks it after Close.
  bool deactivated = false;
  std::wstring address;  // the container's document address; none when empty

  // Besides the three site interfaces, IHTMLDocument is answered with the embedded document, which
  // lets the control go from its site to the page's script.
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IOleClientSite) {
      *out = static_cast<IOleClientSite*>(this);
    } else if (iid == IID_IOleInPlaceSite || iid == IID_IOleWindow) {
      *out = static_cast<IOleInPlaceSite*>(this);
    } else if (iid == IID_IOleContainer || iid == IID_IParseDisplayName) {
      *out = static_cast<IOleContainer*>(this);
    } else if (iid == IID_IHTMLDocument) {
      *out = &document;
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  // IOleClientSite
  STDMETHODIMP SaveObject() override { return S_OK; }
  // Only the container moniker is given, built from address; with an empty address the call fails,
  // which is how the test simulates a page with no address.
  STDMETHODIMP GetMoniker(DWORD, DWORD which, IMoniker** moniker) override {
    *moniker = nullptr;
    if (address.empty() || which != OLEWHICHMK_CONTAINER) return E_NOTIMPL;
    return CreateURLMoniker(nullptr, address.c_str(), moniker);
  }
  STDMETHODIMP GetContainer(IOleContainer** container) override {
    *container = this;
    return S_OK;
  }
  STDMETHODIMP ShowObject() override { return S_OK; }
  STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
  STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }
  // IOleInPlaceSite
  STDMETHODIMP GetWindow(HWND* window) override {
    *window = frame;
    return S_OK;
  }
  STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP CanInPlaceActivate() override { return S_OK; }
  STDMETHODIMP OnInPlaceActivate() override { return S_OK; }
  STDMETHODIMP OnUIActivate() override { return S_OK; }
  // No frame or document windows are offered. Position and clip match the rectangle passed to
  // DoVerb, an 800 by 600 area at (20, 30) inside the 900 by 700 frame.
  STDMETHODIMP GetWindowContext(IOleInPlaceFrame** f, IOleInPlaceUIWindow** d, LPRECT position, LPRECT clip,
                                LPOLEINPLACEFRAMEINFO) override {
    *f = nullptr;
    *d = nullptr;
    SetRect(position, 20, 30, 820, 630);
    SetRect(clip, 20, 30, 820, 630);
    return S_OK;
  }
  STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
  STDMETHODIMP OnUIDeactivate(BOOL) override { return S_OK; }
  STDMETHODIMP OnInPlaceDeactivate() override {
    deactivated = true;
    return S_OK;
  }
  STDMETHODIMP DiscardUndoState() override { return E_NOTIMPL; }
  STDMETHODIMP DeactivateAndUndo() override { return E_NOTIMPL; }
  STDMETHODIMP OnPosRectChange(LPCRECT) override { return S_OK; }
  // IOleContainer
  STDMETHODIMP ParseDisplayName(IBindCtx*, LPOLESTR, ULONG*, IMoniker**) override { return E_NOTIMPL; }
  STDMETHODIMP EnumObjects(DWORD, IEnumUnknown**) override { return E_NOTIMPL; }
  STDMETHODIMP LockContainer(BOOL) override { return S_OK; }
};

// Arguments are taken in call order. DISPPARAMS wants them last-first, so for {a, b} rgvarg holds
// {b, a}. Zero arguments give a null rgvarg.
HRESULT CallMethod(IDispatch* object, const wchar_t* name, std::vector<VARIANT> args, VARIANT* result) {
  DISPID id = 0;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) return hr;
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  DISPPARAMS params = {reversed.empty() ? nullptr : reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  EXCEPINFO exception = {};
  VariantInit(result);
  // Any exception text is dropped: callers see only the HRESULT, such as DISP_E_EXCEPTION for a
  // refusal.
  hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, result, &exception, nullptr);
  UniqueBstr source(exception.bstrSource), description(exception.bstrDescription), help(exception.bstrHelpFile);
  return hr;
}

VARIANT Long(LONG v) {
  VARIANT r;
  VariantInit(&r);
  r.vt = VT_I4;
  r.lVal = v;
  return r;
}
// The BSTR made here belongs to the returned variant.
VARIANT Text(const wchar_t* v) {
  VARIANT r;
  VariantInit(&r);
  r.vt = VT_BSTR;
  r.bstrVal = SysAllocString(v);
  return r;
}

class PluginCom : public ::testing::Test {
 protected:
  // Every test starts from a reset sandbox and an OLE apartment on this thread; in-place
  // activation below needs OLE rather than plain COM.
  void SetUp() override {
    ASSERT_TRUE(PluginSandbox::Get().ok());
    PluginSandbox::Get().Reset();
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
  }
  // Balances the OleInitialize of SetUp.
  void TearDown() override { OleUninitialize(); }
  const std::wstring& dll() { return PluginSandbox::Get().dll(); }
};

TEST_F(PluginCom, Regsvr32WritesTheRegistrationDataAndRemovesIt) {
  // The DLL path is quoted so that a path with spaces stays one argument.
  ASSERT_EQ(RunRegsvr32(L"\"" + dll() + L"\""), 0u);
  std::wstring clsid = std::wstring(L"CLSID\\") + kClsid;
  struct Row {
    HKEY root;
    std::wstring key;
    const wchar_t* value;
    std::wstring expected;
  } rows[] = {
      {HKEY_CLASSES_ROOT, std::wstring(L"AppID\\") + kAppId, nullptr, L"FireBreathWin"},
      {HKEY_CLASSES_ROOT, L"AppID\\npNxGamePlugin.dll", L"AppID", kAppId},
      {HKEY_CLASSES_ROOT, L"Kestrelmoor.NxGamePlugin.1", nullptr, L"NX plugin for webgame 1.0"},
      {HKEY_CLASSES_ROOT, L"Kestrelmoor.NxGamePlugin.1\\CLSID", nullptr, kClsid},
      {HKEY_CLASSES_ROOT, L"Kestrelmoor.NxGamePlugin\\CurVer", nullptr, L"Kestrelmoor.NxGamePlugin.1"},
      {HKEY_CLASSES_ROOT, clsid, nullptr, L"NX plugin for webgame 1.0"},
      {HKEY_CLASSES_ROOT, clsid + L"\\ProgID", nullptr, L"Kestrelmoor.NxGamePlugin.1"},
      {HKEY_CLASSES_ROOT, clsid + L"\\VersionIndependentProgID", nullptr, L"Kestrelmoor.NxGamePlugin"},
      {HKEY_CLASSES_ROOT, clsid + L"\\InprocServer32", nullptr, dll()},
      {HKEY_CLASSES_ROOT, clsid + L"\\InprocServer32", L"ThreadingModel", L"Apartment"},
      {HKEY_CLASSES_ROOT, clsid, L"AppID", kAppId},
      {HKEY_CLASSES_ROOT, clsid + L"\\MiscStatus", nullptr, L"0"},
      {HKEY_CLASSES_ROOT, clsid + L"\\MiscStatus\\1", nullptr, L"131473"},
      {HKEY_CLASSES_ROOT, clsid + L"\\TypeLib", nullptr, kLibId},
      {HKEY_CLASSES_ROOT, clsid + L"\\Version", nullptr, L"1"},
      {HKEY_CLASSES_ROOT, L"MIME\\Database\\Content Type\\application/webnxgameplugin", L"CLSID", kClsid},
      {HKEY_CLASSES_ROOT, L"MIME\\Database\\Content Type\\application/webnxgameplugin", L"Extension", L""},
      {HKEY_CURRENT_USER, std::wstring(L"Software\\Microsoft\\Windows\\CurrentVersion\\Ext\\Stats\\") + kClsid +
                              L"\\iexplore", L"Count", L"0"},
      {HKEY_CURRENT_USER, L"Software\\MozillaPlugins\\kestrelmoor.net/NxGamePlugin", L"Path", dll()},
  };
  // The key name is streamed with each failure so a mismatching row is identifiable.
  for (const Row& r : rows) EXPECT_EQ(RegText(r.root, r.key, r.value), r.expected) << Utf8(r.key);
  // The class lands in the registry view of the module's bitness (this test
  // has the same): the 32-bit view (Wow6432Node) for a 32-bit module on a
  // 64-bit system, the native view otherwise. The system says which it is.
  BOOL wow64 = FALSE;
  IsWow64Process(GetCurrentProcess(), &wow64);
  // Two registry views exist for a 32-bit process on 64-bit Windows (wow64) and for a 64-bit
  // process; a 32-bit process on 32-bit Windows has only the one checked by ownView.
  const bool twoViews = wow64 || sizeof(void*) == 8;
  // For example, a 32-bit test on 64-bit Windows expects the class under KEY_WOW64_32KEY and not
  // under KEY_WOW64_64KEY.
  const REGSAM ownView = wow64 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
  const REGSAM otherView = wow64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
  const std::wstring machineClass = L"Software\\Classes\\" + clsid + L"\\InprocServer32";
  EXPECT_TRUE(KeyThere(HKEY_LOCAL_MACHINE, machineClass, ownView));
  if (twoViews) {
    EXPECT_FALSE(KeyThere(HKEY_LOCAL_MACHINE, machineClass, otherView));
  }
  EXPECT_TRUE(KeyThere(HKEY_CLASSES_ROOT, clsid + L"\\Programmable"));
  EXPECT_TRUE(KeyThere(HKEY_CLASSES_ROOT, clsid + L"\\Control"));
  EXPECT_TRUE(KeyThere(HKEY_CURRENT_USER, std::wstring(L"Software\\Microsoft\\Windows\\CurrentVersion\\Ext\\PreApproved\\") + kClsid));
  EXPECT_TRUE(KeyThere(HKEY_CURRENT_USER, std::wstring(L"Software\\Microsoft\\Windows\\CurrentVersion\\Ext\\Stats\\") +
                                              kClsid + L"\\iexplore\\AllowedDomains\\*"));
  ComPtr<ITypeLib> library;
  GUID libId;
  CLSIDFromString(const_cast<LPOLESTR>(kLibId), &libId);
  // Loading type library version 1.0 by its identifier shows that it was registered. The library
  // is released before unregistering so that nothing in this process holds it.
  EXPECT_EQ(LoadRegTypeLib(libId, 1, 0, LOCALE_NEUTRAL, library.put()), S_OK);
  library.reset();

  // /u unregisters; the checks that follow expect the plug-in's own keys to be gone while the
  // shared AppID root stays.
  ASSERT_EQ(RunRegsvr32(L"/u \"" + dll() + L"\""), 0u);
  EXPECT_FALSE(KeyThere(HKEY_CLASSES_ROOT, clsid));
  EXPECT_FALSE(KeyThere(HKEY_CLASSES_ROOT, L"Kestrelmoor.NxGamePlugin"));
  EXPECT_FALSE(KeyThere(HKEY_CLASSES_ROOT, L"AppID\\npNxGamePlugin.dll"));
  EXPECT_TRUE(KeyThere(HKEY_CLASSES_ROOT, L"AppID"));
  EXPECT_FALSE(KeyThere(HKEY_CURRENT_USER, L"Software\\MozillaPlugins\\kestrelmoor.net/NxGamePlugin"));
}

TEST_F(PluginCom, DllInstallWritesPerUserOnlyForUser) {
  HMODULE module = LoadLibraryW(dll().c_str());
  ASSERT_NE(module, nullptr);
  using Install = HRESULT(WINAPI*)(BOOL, LPCWSTR);
  // DllInstall takes (install or uninstall, command line); it is called directly, without
  // regsvr32.
  auto install = ProcAs<Install>(GetProcAddress(module, "DllInstall"));
  ASSERT_NE(install, nullptr);
  std::wstring userKey = std::wstring(L"Software\\Classes\\CLSID\\") + kClsid + L"\\InprocServer32";
  std::wstring machineKey = std::wstring(L"CLSID\\") + kClsid + L"\\InprocServer32";
  struct Case {
    const wchar_t* commandLine;
    bool perUser;
  } cases[] = {{L"user", true}, {L"USER", true}, {L"users", false}, {L"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(std::wstring(c.commandLine)));
    ASSERT_EQ(install(TRUE, c.commandLine), S_OK);
    // Per-user registration writes under HKEY_CURRENT_USER\Software\Classes; machine registration
    // writes the CLSID under HKEY_CLASSES_ROOT.
    EXPECT_EQ(RegText(HKEY_CURRENT_USER, userKey) == dll(), c.perUser);
    EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, machineKey) == dll(), !c.perUser);
    ASSERT_EQ(install(FALSE, c.commandLine), S_OK);
    // After uninstalling, the per-user key is gone in every case; the machine key is checked only
    // in the cases that wrote it.
    EXPECT_FALSE(KeyThere(HKEY_CURRENT_USER, userKey));
    if (!c.perUser) {
      EXPECT_FALSE(KeyThere(HKEY_CLASSES_ROOT, machineKey));
    }
  }
}

TEST_F(PluginCom, ControlScriptsActivatesAndCallsThePage) {
  ASSERT_EQ(RunRegsvr32(L"\"" + dll() + L"\""), 0u);
  CLSID clsid;
  // The version-independent ProgID resolves through its CurVer entry to the class registered
  // above.
  ASSERT_EQ(CLSIDFromProgID(L"Kestrelmoor.NxGamePlugin", &clsid), S_OK);
  ComPtr<IDispatch> control;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, control.put_void()), S_OK);

  // The methods by name, numbered in order; unknown names are refused.
  for (int i = 0; i < 12; ++i) {
    std::wstring name(kMethods[i], kMethods[i] + strlen(kMethods[i]));
    LPOLESTR names[] = {&name[0]};
    DISPID id = 0;
    EXPECT_EQ(control->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK) << kMethods[i];
    EXPECT_EQ(id, i + 1) << kMethods[i];
  }
  VARIANT result;
  EXPECT_EQ(CallMethod(control.get(), L"NoSuchMethod", {}, &result), DISP_E_UNKNOWNNAME);
  // Without a client site there is no page to ask about: even the polled
  // values are refused.
  EXPECT_EQ(CallMethod(control.get(), L"GetState", {}, &result), DISP_E_EXCEPTION);
  EXPECT_EQ(CallMethod(control.get(), L"GetPercent", {}, &result), DISP_E_EXCEPTION);
  EXPECT_EQ(CallMethod(control.get(), L"InitA", {Text(L"abc")}, &result), DISP_E_EXCEPTION);
  EXPECT_EQ(CallMethod(control.get(), L"InitA", {}, &result), DISP_E_EXCEPTION);
  // A refused call sends nothing to the sandbox's services, so its request list stays empty.
  EXPECT_TRUE(PluginSandbox::Get().Requests().empty()) << "a refused call never runs";

  ComPtr<IObjectSafety> safety;
  ASSERT_EQ(control.As(IID_IObjectSafety, &safety), S_OK);
  DWORD supported = 0, enabled = 0;
  ASSERT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
  // Both safety bits must already be enabled for IDispatch, without the container asking for them.
  EXPECT_EQ(enabled & (INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA),
            static_cast<DWORD>(INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA));
  safety.reset();

  // In-place activation in a container window; page calls reach the
  // document's script.
  HWND frame = CreateWindowExW(0, L"STATIC", L"container", WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                               900, 700, nullptr, nullptr, nullptr, nullptr);
  PageWindow page;
  Site site;
  site.frame = frame;
  site.document.window = &page;
  ComPtr<IOleObject> ole;
  ASSERT_EQ(control.As(IID_IOleObject, &ole), S_OK);
  DWORD misc = 0;
  ole->GetMiscStatus(DVASPECT_CONTENT, &misc);
  // The control reports the same misc status as the MiscStatus\1 value checked in the registration
  // test.
  EXPECT_EQ(misc, 131473u);
  // The client site is set before DoVerb so the control can reach GetWindowContext and the
  // document.
  ASSERT_EQ(ole->SetClientSite(&site), S_OK);
  RECT rect = {20, 30, 820, 630};
  ASSERT_EQ(ole->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, &site, 0, frame, &rect), S_OK);
  ComPtr<IOleWindow> oleWindow;
  ASSERT_EQ(control.As(IID_IOleWindow, &oleWindow), S_OK);
  HWND pluginWindow = nullptr;
  ASSERT_EQ(oleWindow->GetWindow(&pluginWindow), S_OK);
  oleWindow.reset();
  // In-place activation makes the control's window a child of the container window.
  EXPECT_EQ(GetParent(pluginWindow), frame);

  // The address is set only now, so the container moniker exists for the calls below.
  site.address = L"http://127.0.0.1/game/index.html";
  ASSERT_EQ(CallMethod(control.get(), L"GetState", {}, &result), S_OK);
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(result.lVal, 0);
  ASSERT_EQ(CallMethod(control.get(), L"GetPercent", {}, &result), S_OK);
  EXPECT_EQ(result.vt, VT_R4);
  // InitA(24) sends exactly one "install" request to the services.
  ASSERT_EQ(CallMethod(control.get(), L"InitA", {Long(24)}, &result), S_OK);
  EXPECT_EQ(PluginSandbox::Get().RequestsOf("install").size(), 1u);
  // A text from a process the control did not start (this one) reaches
  // nothing; the page's own calls do reach the document's script.
  const wchar_t text[] = L"DownloadPercent=42";
  COPYDATASTRUCT data = {0, sizeof text, const_cast<wchar_t*>(text)};
  // The text is sent from this process, which the control did not start, so it produces no page
  // call. The only recorded call must therefore be the PMessage("StartExe") from StartProtocal.
  SendMessageW(pluginWindow, WM_COPYDATA, reinterpret_cast<WPARAM>(frame), reinterpret_cast<LPARAM>(&data));
  ASSERT_EQ(CallMethod(control.get(), L"StartProtocal", {Text(L"nx/Haulmark.exe"), Text(L"x=1")}, &result), S_OK);
  {
    std::lock_guard<std::mutex> g(page.lock);
    ASSERT_EQ(page.calls.size(), 1u);
    EXPECT_EQ(page.calls[0].first, L"PMessage");
    EXPECT_EQ(page.calls[0].second, L"StartExe");
  }

  // The page check asks about the origin of the container's own address
  // (its moniker): a page on an origin the demo services do not list is
  // refused with a script exception; on its allowed origin the same call runs.
  ASSERT_TRUE(PluginSandbox::Get().UseDemoPageCheck(true));
  site.address = L"http://evil.example/play.html";
  EXPECT_EQ(CallMethod(control.get(), L"StartProtocal", {Text(L"nx/Haulmark.exe"), Text(L"x=1")}, &result),
            DISP_E_EXCEPTION);
  std::string trace = ReadFileBytes(PluginSandbox::Get().installDir() + L"PluginRecord.txt");
  EXPECT_NE(trace.find("page refused by the page check: StartProtocal from http://evil.example:80"), std::string::npos)
      << trace;
  site.address = L"http://127.0.0.1/game/index.html";
  ASSERT_EQ(CallMethod(control.get(), L"StartProtocal", {Text(L"nx/Haulmark.exe"), Text(L"x=1")}, &result), S_OK);
  EXPECT_EQ(result.vt, VT_BOOL);
  // The call is allowed and runs, but reports false because no program is installed in the
  // sandbox.
  EXPECT_EQ(result.boolVal, VARIANT_FALSE) << "nothing installed to start";
  site.address.clear();  // no address at all: refused
  EXPECT_EQ(CallMethod(control.get(), L"ShowGameView", {Long(1)}, &result), DISP_E_EXCEPTION);
  ASSERT_TRUE(PluginSandbox::Get().UseDemoPageCheck(false));

  // The page goes: the control's window is destroyed.
  ASSERT_EQ(ole->Close(OLECLOSE_NOSAVE), S_OK);
  EXPECT_FALSE(IsWindow(pluginWindow));
  EXPECT_TRUE(site.deactivated);
  // The site is detached before the control is released, since the site lives on this test's
  // stack.
  ole->SetClientSite(nullptr);
  ole.reset();
  control.reset();
  DestroyWindow(frame);
  ASSERT_EQ(RunRegsvr32(L"/u \"" + dll() + L"\""), 0u);
}

}  // namespace
}  // namespace testing
}  // namespace hm
