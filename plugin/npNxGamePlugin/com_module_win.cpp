// The ActiveX side of the host layer: the class factory, the control object
// (script dispatch by name, safe for scripting, in-place activation in a
// child window of the container) and page access through the container's
// document script.
#include <windows.h>
#include <mshtml.h>
#include <objsafe.h>
#include <ole2.h>

#include <memory>
#include <string>
#include <vector>

#include "common/unique_handle_win.h"
#include "plugin/core/entry_guard.h"
#include "plugin/npNxGamePlugin/plugin_guids.h"
#include "plugin/npNxGamePlugin/plugin_host_win.h"

namespace hm {
namespace {

// The class of the control's child window: black background, arrow cursor.
const wchar_t kControlWindowClass[] = L"NxGamePluginControlWindow";
// Fixed DISPIDs for the two readable properties; Invoke tests for them before it checks the method
// range that starts at 1.
constexpr DISPID kValueId = 100;
constexpr DISPID kValidId = 101;

// Reinterprets the UTF-16 text as wchar_t, which is 16 bits on Windows; the pointer lives only as
// long as s.
const wchar_t* W(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

// VariantCopyInd first removes any VT_BYREF, so an argument passed by reference converts like a
// direct one; the copy is cleared before returning. The smaller integer kinds are widened to a
// 32-bit int. Objects become an empty ScriptValue::Object. Any other kind, such as a 64-bit or an
// unsigned 32-bit integer, makes the conversion fail.
bool FromVariant(const VARIANT& in, ScriptValue* out) {
  VARIANT v;
  VariantInit(&v);
  if (FAILED(VariantCopyInd(&v, const_cast<VARIANT*>(&in)))) return false;
  bool ok = true;
  switch (v.vt) {
    case VT_EMPTY: *out = ScriptValue::Void(); break;
    case VT_NULL: *out = ScriptValue::Null(); break;
    case VT_BOOL: *out = ScriptValue::Bool(v.boolVal != VARIANT_FALSE); break;
    case VT_I1: case VT_I2: case VT_I4: case VT_INT: case VT_UI1: case VT_UI2: {
      VARIANT n;
      VariantInit(&n);
      ok = SUCCEEDED(VariantChangeType(&n, &v, 0, VT_I4));
      if (ok) *out = ScriptValue::Int(n.lVal);
      break;
    }
    case VT_R4: *out = ScriptValue::Double(v.fltVal); break;
    case VT_R8: *out = ScriptValue::Double(v.dblVal); break;
    // The length comes from SysStringLen, so embedded null characters are kept; a null BSTR
    // becomes empty text.
    case VT_BSTR:
      *out = ScriptValue::Text(v.bstrVal != nullptr
                                   ? std::u16string(reinterpret_cast<const char16_t*>(v.bstrVal), SysStringLen(v.bstrVal))
                                   : std::u16string());
      break;
    case VT_DISPATCH: case VT_UNKNOWN: *out = ScriptValue::Object(); break;
    default: ok = false; break;
  }
  VariantClear(&v);
  return ok;
}

// out is initialised first, so the caller may always VariantClear it. Doubles are narrowed to a
// 4-byte float, and kinds not listed (void, object) become VT_EMPTY. A text becomes a new BSTR
// that the caller frees.
void ToVariant(const ScriptValue& in, VARIANT* out) {
  VariantInit(out);
  switch (in.kind) {
    case ScriptValue::Kind::kNull: out->vt = VT_NULL; break;
    case ScriptValue::Kind::kBool: out->vt = VT_BOOL; out->boolVal = in.boolValue ? VARIANT_TRUE : VARIANT_FALSE; break;
    case ScriptValue::Kind::kInt: out->vt = VT_I4; out->lVal = in.intValue; break;
    case ScriptValue::Kind::kDouble: out->vt = VT_R4; out->fltVal = static_cast<float>(in.doubleValue); break;
    case ScriptValue::Kind::kText:
      out->vt = VT_BSTR;
      out->bstrVal = SysAllocStringLen(W(in.text), static_cast<UINT>(in.text.size()));
      break;
    default: out->vt = VT_EMPTY; break;
  }
}

// Looks up the name, then reads it as a property with no arguments; on success the caller owns
// value and must clear it.
HRESULT GetDispatchProperty(IDispatch* object, const wchar_t* name, VARIANT* value) {
  DISPID id = 0;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) return hr;
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  return object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, value, nullptr, nullptr);
}

// Page access through the client site's container: its document's script
// object is the page's window.
class ComBrowserHost : public BrowserHost {
 public:
  // Keeps the raw pointer with no AddRef; the reference is held by ComControl::site_, whose
  // SetSite updates both together.
  void SetSite(IOleClientSite* site) { site_ = site; }

  // The container's moniker as the client site gives it, else the URL of the
  // container's document.
  std::u16string PageAddress() override {
    if (site_ == nullptr) return {};
    ComPtr<IMoniker> moniker;
    // ONLYIFTHERE asks for an existing moniker only; when there is none, the document URL below is
    // used.
    if (SUCCEEDED(site_->GetMoniker(OLEGETMONIKER_ONLYIFTHERE, OLEWHICHMK_CONTAINER, moniker.put())) && moniker) {
      ComPtr<IBindCtx> context;
      LPOLESTR name = nullptr;
      if (SUCCEEDED(CreateBindCtx(0, context.put())) &&
          SUCCEEDED(moniker->GetDisplayName(context.get(), nullptr, &name)) && name != nullptr) {
        std::u16string address(reinterpret_cast<const char16_t*>(name));
        // GetDisplayName allocates the name with the COM task allocator, so it is freed with
        // CoTaskMemFree.
        CoTaskMemFree(name);
        return address;
      }
    }
    ComPtr<IOleContainer> container;
    if (FAILED(site_->GetContainer(container.put())) || !container) return {};
    ComPtr<IHTMLDocument2> document;
    if (FAILED(container.As(IID_IHTMLDocument2, &document)) || !document) return {};
    BSTR url = nullptr;
    if (FAILED(document->get_URL(&url)) || url == nullptr) return {};
    std::u16string address(reinterpret_cast<const char16_t*>(url), SysStringLen(url));
    SysFreeString(url);
    return address;
  }

 protected:
  // Walks container, document, script object, its "window" property, then the named function,
  // which it invokes with the one argument. Any failure along the way returns false. The
  // function's return value is thrown away, so true means only that Invoke succeeded.
  bool CallOnPage(const char16_t* name, const ScriptValue& argument) override {
    if (site_ == nullptr) return false;
    ComPtr<IOleContainer> container;
    if (FAILED(site_->GetContainer(container.put())) || !container) return false;
    ComPtr<IHTMLDocument> document;
    if (FAILED(container.As(IID_IHTMLDocument, &document)) || !document) return false;
    ComPtr<IDispatch> script;
    if (FAILED(document->get_Script(script.put())) || !script) return false;
    VARIANT window;
    VariantInit(&window);
    HRESULT hr = GetDispatchProperty(script.get(), L"window", &window);
    if (FAILED(hr) || window.vt != VT_DISPATCH || window.pdispVal == nullptr) {
      VariantClear(&window);
      return false;
    }
    bool ok = false;
    DISPID id = 0;
    std::u16string functionName(name);
    LPOLESTR names[] = {const_cast<LPOLESTR>(W(functionName))};
    if (SUCCEEDED(window.pdispVal->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id))) {
      VARIANT arg, result;
      ToVariant(argument, &arg);
      VariantInit(&result);
      DISPPARAMS params = {&arg, nullptr, 1, 0};
      ok = SUCCEEDED(window.pdispVal->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result,
                                             nullptr, nullptr));
      // Frees the BSTR that ToVariant may have allocated for a text argument.
      VariantClear(&arg);
      VariantClear(&result);
    }
    VariantClear(&window);
    return ok;
  }

 private:
  IOleClientSite* site_ = nullptr;  // owned by the control
};

// Not cached, unlike the event window class: every activation registers again, and "already
// exists" counts as success.
bool RegisterControlWindowClass() {
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = ModuleState::Module();
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  wc.lpszClassName = kControlWindowClass;
  return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// Methods that call into the plug-in or the window run through GuardEntry;
// the others only count references, answer constants or copy fields.
class ComControl final : public IDispatch, public IObjectSafety, public IOleObject, public IOleInPlaceObject {
 public:
  // The module stays locked for the object's whole life and is unlocked in the destructor. The
  // host is created before the plug-in, so the plug-in is built holding it.
  ComControl() {
    ModuleState::Lock();
    host_ = std::make_shared<ComBrowserHost>();
    plugin_.reset(PluginFactory::CreatePlugin(host_));
    ModuleState::PluginCreated();
  }
  // The order matters: the window goes while the plug-in still exists; the host is detached before
  // the plug-in is destroyed, so a call made through a host reference held elsewhere fails instead
  // of reaching a dead plug-in; the site is released next, and the module counters are updated
  // last.
  virtual ~ComControl() {
    GuardEntry([&] { Deactivate(); });  // reached from Release
    host_->Detach();
    plugin_.reset();
    SetSite(nullptr);
    ModuleState::PluginDestroyed();
    ModuleState::Unlock();
  }

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (iid == IID_IUnknown || iid == IID_IDispatch) {
      *out = static_cast<IDispatch*>(this);
    } else if (iid == IID_IObjectSafety) {
      *out = static_cast<IObjectSafety*>(this);
    } else if (iid == IID_IOleObject) {
      *out = static_cast<IOleObject*>(this);
    } else if (iid == IID_IOleInPlaceObject || iid == IID_IOleWindow) {
      *out = static_cast<IOleInPlaceObject*>(this);
    } else {
      return E_NOINTERFACE;
    }
    // Each interface handed out carries its own reference, as COM requires.
    AddRef();
    return S_OK;
  }
  // The count is atomic, so AddRef and Release on different threads never lose an update; the
  // object deletes itself when the count reaches zero.
  STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
  STDMETHODIMP_(ULONG) Release() override {
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  // IDispatch: the scriptable object's methods by name, numbered in
  // registration order from 1.
  STDMETHODIMP GetTypeInfoCount(UINT* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  // Each name is compared with every method, and id m+1 goes to the match at index m: with methods
  // {"a","b"}, "b" gets 2. "value" and "valid" override any method match. An unknown name gets
  // DISPID_UNKNOWN and makes the whole call return DISP_E_UNKNOWNNAME, while the other names are
  // still filled in.
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (names == nullptr || ids == nullptr) return E_POINTER;
    return GuardEntry(E_UNEXPECTED, [&] {
      JSAPIAuto* script = plugin_->GetRootJSAPI();
      std::vector<std::u16string> methods = script->methods().MethodNames();
      HRESULT hr = S_OK;
      for (UINT i = 0; i < count; ++i) {
        std::u16string name(reinterpret_cast<const char16_t*>(names[i]));
        ids[i] = DISPID_UNKNOWN;
        for (size_t m = 0; m < methods.size(); ++m) {
          if (methods[m] == name) ids[i] = static_cast<DISPID>(m + 1);
        }
        if (name == u"value") ids[i] = kValueId;
        if (name == u"valid") ids[i] = kValidId;
        if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
      }
      return hr;
    });
  }
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                      EXCEPINFO* exception, UINT* argError) override {
    return GuardEntry(E_UNEXPECTED, [&]() -> HRESULT {
      JSAPIAuto* script = plugin_->GetRootJSAPI();
      ScriptValue out;
      if (id == kValueId || id == kValidId) {
        // The two properties are read-only: a put, or a call as a method, is refused.
        if (!(flags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
        script->methods().GetProperty(id == kValueId ? u"value" : u"valid", &out);
        if (result != nullptr) ToVariant(out, result);
        return S_OK;
      }
      // The list is fetched again on each call; id maps to methods[id-1], so the order must match
      // the one GetIDsOfNames used.
      std::vector<std::u16string> methods = script->methods().MethodNames();
      if (id < 1 || static_cast<size_t>(id) > methods.size()) return DISP_E_MEMBERNOTFOUND;
      if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
      std::vector<ScriptValue> args;
      UINT count = params != nullptr ? params->cArgs : 0;
      // Named arguments are refused outright.
      if (params != nullptr && params->cNamedArgs != 0) return DISP_E_NONAMEDARGS;
      // rgvarg holds the arguments last-first, so the loop reads it backwards: for f(1, 2) rgvarg
      // is {2, 1}, and args becomes {1, 2}.
      for (UINT i = 0; i < count; ++i) {
        ScriptValue v;
        if (!FromVariant(params->rgvarg[count - 1 - i], &v)) v = ScriptValue::Object();  // not convertible
        args.push_back(v);
      }
      std::u16string error;
      ScriptCall call = script->methods().Invoke(methods[static_cast<size_t>(id - 1)], args, &out, &error);
      // Bad arguments reach the script as an exception with DISP_E_TYPEMISMATCH and the method's
      // error text; the first argument is blamed.
      if (call == ScriptCall::kBadArguments) {
        if (argError != nullptr) *argError = 0;
        if (exception != nullptr) {
          ZeroMemory(exception, sizeof *exception);
          exception->scode = DISP_E_TYPEMISMATCH;
          exception->bstrSource = SysAllocString(L"npNxGamePlugin");
          exception->bstrDescription = SysAllocString(W(error));
        }
        return DISP_E_EXCEPTION;
      }
      // Any outcome other than kDone or kBadArguments is reported as an unknown member.
      if (call != ScriptCall::kDone) return DISP_E_MEMBERNOTFOUND;
      if (result != nullptr) ToVariant(out, result);
      return S_OK;
    });
  }

  // IObjectSafety: safe for scripting and for initialisation.
  STDMETHODIMP GetInterfaceSafetyOptions(REFIID, DWORD* supported, DWORD* enabled) override {
    // Reports both flags as supported and enabled, whatever interface is asked about;
    // SetInterfaceSafetyOptions accepts every request.
    if (supported == nullptr || enabled == nullptr) return E_POINTER;
    *supported = *enabled = INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;
    return S_OK;
  }
  STDMETHODIMP SetInterfaceSafetyOptions(REFIID, DWORD, DWORD) override { return S_OK; }

  // IOleObject
  STDMETHODIMP SetClientSite(IOleClientSite* site) override {
    return GuardEntry(E_UNEXPECTED, [&] {
      SetSite(site);
      return S_OK;
    });
  }
  STDMETHODIMP GetClientSite(IOleClientSite** site) override {
    // The site returned gets its own reference; with no site, null is returned and S_OK is still
    // given.
    if (site == nullptr) return E_POINTER;
    *site = site_.get();
    if (site_) site_->AddRef();
    return S_OK;
  }
  STDMETHODIMP SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
  STDMETHODIMP Close(DWORD) override {
    // Removes the window but keeps the site.
    return GuardEntry(E_UNEXPECTED, [&] {
      Deactivate();
      return S_OK;
    });
  }
  STDMETHODIMP SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
  STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
  STDMETHODIMP InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP GetClipboardData(DWORD, IDataObject**) override { return E_NOTIMPL; }
  STDMETHODIMP DoVerb(LONG verb, LPMSG, IOleClientSite* site, LONG, HWND parent, LPCRECT rect) override {
    // Only these four verbs activate the control; any other gets OLEOBJ_S_INVALIDVERB without
    // running.
    if (verb != OLEIVERB_INPLACEACTIVATE && verb != OLEIVERB_SHOW && verb != OLEIVERB_UIACTIVATE &&
        verb != OLEIVERB_PRIMARY) {
      return OLEOBJ_S_INVALIDVERB;
    }
    return GuardEntry(E_UNEXPECTED, [&] {
      // A site passed with the verb is taken only when none was set through SetClientSite.
      if (site != nullptr && !site_) SetSite(site);
      return Activate(parent, rect);
    });
  }
  STDMETHODIMP EnumVerbs(IEnumOLEVERB**) override { return E_NOTIMPL; }
  STDMETHODIMP Update() override { return S_OK; }
  STDMETHODIMP IsUpToDate() override { return S_OK; }
  STDMETHODIMP GetUserClassID(CLSID* clsid) override {
    if (clsid == nullptr) return E_POINTER;
    *clsid = kControlClsid;
    return S_OK;
  }
  STDMETHODIMP GetUserType(DWORD, LPOLESTR*) override { return OLE_S_USEREG; }
  STDMETHODIMP SetExtent(DWORD, SIZEL* size) override {
    // Stored only so that GetExtent can return it.
    if (size != nullptr) extent_ = *size;
    return S_OK;
  }
  STDMETHODIMP GetExtent(DWORD, SIZEL* size) override {
    if (size == nullptr) return E_POINTER;
    *size = extent_;
    return S_OK;
  }
  STDMETHODIMP Advise(IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
  STDMETHODIMP Unadvise(DWORD) override { return OLE_E_NOCONNECTION; }
  STDMETHODIMP EnumAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }
  STDMETHODIMP GetMiscStatus(DWORD, DWORD* status) override {
    if (status == nullptr) return E_POINTER;
    *status = 131473;
    return S_OK;
  }
  STDMETHODIMP SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }

  // IOleWindow / IOleInPlaceObject
  STDMETHODIMP GetWindow(HWND* window) override {
    if (window == nullptr) return E_POINTER;
    *window = window_ != nullptr ? window_->getHWND() : nullptr;
    // E_FAIL while the control is not active, since there is no window to return.
    return *window != nullptr ? S_OK : E_FAIL;
  }
  STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP InPlaceDeactivate() override {
    return GuardEntry(E_UNEXPECTED, [&] {
      Deactivate();
      return S_OK;
    });
  }
  STDMETHODIMP UIDeactivate() override { return S_OK; }
  // Only the position is used; the clip rectangle is ignored.
  STDMETHODIMP SetObjectRects(LPCRECT position, LPCRECT) override {
    return GuardEntry(E_UNEXPECTED, [&] {
      if (window_ != nullptr && position != nullptr) {
        MoveWindow(window_->getHWND(), position->left, position->top, position->right - position->left,
                   position->bottom - position->top, TRUE);
      }
      return S_OK;
    });
  }
  STDMETHODIMP ReactivateAndUndo() override { return E_NOTIMPL; }

 private:
  // The AddRef gives the ComPtr a reference of its own to take over. Passing null releases the old
  // site and clears the host's pointer, so the host never holds a site that site_ no longer keeps.
  void SetSite(IOleClientSite* site) {
    if (site != nullptr) site->AddRef();
    site_ = ComPtr<IOleClientSite>(site);  // takes that reference; the old site is released
    host_->SetSite(site);
  }

  // Does nothing if a window already exists. With an in-place site, the site's window becomes the
  // parent and the position comes from GetWindowContext; without one, the given parent and
  // rectangle are used, and an empty rectangle when none is given.
  HRESULT Activate(HWND parent, LPCRECT rect) {
    if (window_ != nullptr) return S_OK;
    ComPtr<IOleInPlaceSite> inPlace;
    RECT position = rect != nullptr ? *rect : RECT{0, 0, 0, 0};
    if (site_ && SUCCEEDED(site_.As(IID_IOleInPlaceSite, &inPlace))) {
      if (inPlace->CanInPlaceActivate() != S_OK) return E_FAIL;
      inPlace->OnInPlaceActivate();
      HWND siteWindow = nullptr;
      if (SUCCEEDED(inPlace->GetWindow(&siteWindow)) && siteWindow != nullptr) parent = siteWindow;
      // Only the position is used; the frame and document go at once.
      ComPtr<IOleInPlaceFrame> frame;
      ComPtr<IOleInPlaceUIWindow> document;
      RECT clip;
      OLEINPLACEFRAMEINFO info = {};
      info.cb = sizeof info;
      if (FAILED(inPlace->GetWindowContext(frame.put(), document.put(), &position, &clip, &info))) {
        frame.release();  // not to be trusted after a failure
        document.release();
      }
    }
    if (parent == nullptr || !RegisterControlWindowClass()) return E_FAIL;
    HWND child = CreateWindowExW(0, kControlWindowClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, position.left,
                                 position.top, position.right - position.left, position.bottom - position.top, parent,
                                 nullptr, ModuleState::Module(), nullptr);
    if (child == nullptr) return HRESULT_FROM_WIN32(GetLastError());
    // The control owns this wrapper and deletes it in Deactivate; the plug-in is told about the
    // window only after it exists.
    window_ = new PluginWindowWin(child, plugin_.get());
    plugin_->OnWindowAttached(window_);
    return S_OK;
  }

  // The control's window goes with the page: its WM_DESTROY reaches the
  // plug-in window's handler first.
  void Deactivate() {
    // Does nothing when there is no window, so Close, InPlaceDeactivate and the destructor may
    // each call it in any order. The plug-in is told of the detachment before the window is
    // destroyed and the wrapper deleted.
    if (window_ == nullptr) return;
    HWND child = window_->getHWND();
    plugin_->OnWindowDetached(window_);
    DestroyWindow(child);
    delete window_;
    window_ = nullptr;
    ComPtr<IOleInPlaceSite> inPlace;
    if (site_ && SUCCEEDED(site_.As(IID_IOleInPlaceSite, &inPlace))) {
      inPlace->OnInPlaceDeactivate();
    }
  }

  // Starts at 1 for the creation reference taken over by CreateInstance.
  std::atomic<ULONG> references_{1};
  std::shared_ptr<ComBrowserHost> host_;
  std::unique_ptr<PluginCore> plugin_;
  ComPtr<IOleClientSite> site_;
  PluginWindowWin* window_ = nullptr;
  SIZEL extent_ = {0, 0};
};

// One static instance: AddRef and Release only move the module's lock count and return fixed
// numbers, so the factory lasts as long as the module does.
class ClassFactory : public IClassFactory {
 public:
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *out = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override {
    ModuleState::Lock();
    return 2;
  }
  STDMETHODIMP_(ULONG) Release() override {
    ModuleState::Unlock();
    return 1;
  }
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // Aggregation is refused; the module is initialised before the first control is built.
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    return GuardEntry(E_OUTOFMEMORY, [&] {
      ModuleState::EnsureInitialized();
      ComPtr<ComControl> control(new ComControl());  // the creation reference
      return control->QueryInterface(iid, out);
    });
  }
  STDMETHODIMP LockServer(BOOL lock) override {
    if (lock) {
      ModuleState::Lock();  // a counter
    } else {
      ModuleState::Unlock();
    }
    return S_OK;
  }
};

ClassFactory factory;

}  // namespace
}  // namespace hm

// Serves only the control's CLSID; module state is initialised once the factory has actually been
// handed out.
extern "C" HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (clsid != hm::kControlClsid) return CLASS_E_CLASSNOTAVAILABLE;
  return hm::GuardEntry(E_UNEXPECTED, [&] {
    HRESULT hr = hm::factory.QueryInterface(iid, out);
    if (SUCCEEDED(hr)) hm::ModuleState::EnsureInitialized();
    return hr;
  });
}

// S_FALSE (stay loaded) when the shutdown step throws.
extern "C" HRESULT WINAPI DllCanUnloadNow() {
  return hm::GuardEntry(S_FALSE, [] {
    // Module state is released when it is initialised and either no locks or no live plug-ins
    // remain; unloading is allowed only when the lock count is zero.
    if (hm::ModuleState::IsInitialized() &&
        (hm::ModuleState::LockCount() == 0 || hm::ModuleState::LivePlugins() == 0)) {
      hm::ModuleState::ReleaseIfInitialized();
    }
    return hm::ModuleState::LockCount() == 0 ? S_OK : S_FALSE;
  });
}
