/*
 * Hosts the system WebBrowser control inside a child window and routes what it reports back to a
 * WebHostEvents owner. WebHost owns a reference-counted WebSite, which is the control's client and
 * in-place site. Its nested UiHandler, Frame and EventSink objects share the site's single
 * reference count and send their queries back to the site. Create makes the window, creates and
 * activates the control, gets IWebBrowser2 and connects the event sink. Navigate, SetSilent, Move
 * and TakeKey work only while these exist, and Destroy undoes the steps in reverse order.
 * CImpIDispatch and ClientCall are script objects that a page reaches through window.external. The
 * site's Detach makes any later call from the control find no host.
 */
#include "haulmark/windows/web_host_win.h"

#include <exdispid.h>
#include <mshtmhst.h>
#include <olectl.h>

#include <cwchar>

#include "common/time_record.h"

namespace hm {
namespace {

// The window class of the child window that holds the control. It is registered once per process.
constexpr wchar_t kViewClass[] = L"HaulmarkWebView";

// Writes one time-record line made of the message and the HRESULT in hex. For example, E_FAIL
// gives "… 0x80004005". The buffer of 16 holds the space, "0x", eight digits and the terminator.
void Trace(const wchar_t* what, HRESULT result) {
  std::u16string line(reinterpret_cast<const char16_t*>(what));
  wchar_t code[16];
  swprintf(code, 16, L" 0x%08lx", static_cast<unsigned long>(result));
  line += reinterpret_cast<const char16_t*>(code);
  RecordTime(DualString(line.c_str()));
}

// A class that already exists counts as success. A real failure is not cached, so the next Create
// tries again.
bool RegisterViewClass() {
  static bool registered = false;
  if (registered) return true;
  WNDCLASSEXW c = {};
  c.cbSize = sizeof c;
  // DefWindowProcW is the whole window procedure. The window only parents the control, and the
  // control draws inside it.
  c.lpfnWndProc = ::DefWindowProcW;
  c.hInstance = ::GetModuleHandleW(nullptr);
  c.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  c.hbrBackground = static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH));
  c.lpszClassName = kViewClass;
  registered = ::RegisterClassExW(&c) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  return registered;
}

// The text of a navigation argument: a BSTR, or a reference to a variant
// holding one (as the control passes the address).
std::wstring TextOf(const VARIANT& v) {
  // One level of VT_BYREF|VT_VARIANT is unwrapped, then a BSTR or a BSTR by reference is read with
  // SysStringLen. Any other type, or a null string, gives an empty text.
  const VARIANT* value = &v;
  if (value->vt == (VT_BYREF | VT_VARIANT) && value->pvarVal != nullptr) value = value->pvarVal;
  if (value->vt == VT_BSTR && value->bstrVal != nullptr) return std::wstring(value->bstrVal, ::SysStringLen(value->bstrVal));
  if (value->vt == (VT_BYREF | VT_BSTR) && value->pbstrVal != nullptr && *value->pbstrVal != nullptr) {
    return std::wstring(*value->pbstrVal, ::SysStringLen(*value->pbstrVal));
  }
  return std::wstring();
}

}  // namespace

// The process's script object.

CImpIDispatch* CImpIDispatch::Instance() {
  // Created on the first call. Every caller, including GetExternal after the host is detached,
  // gets this same object.
  static CImpIDispatch* instance = new CImpIDispatch();  // never deleted
  return instance;
}

// Only IID_IDispatch is answered. IID_IUnknown gives E_NOINTERFACE, as the tests expect.
STDMETHODIMP CImpIDispatch::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (IsEqualIID(iid, IID_IDispatch)) {
    *object = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}

STDMETHODIMP CImpIDispatch::GetTypeInfoCount(UINT*) { return E_NOTIMPL; }
STDMETHODIMP CImpIDispatch::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }

// Each name receives an id even when another name is unknown. A single unknown name makes the
// whole call return DISP_E_UNKNOWNNAME.
STDMETHODIMP CImpIDispatch::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) {
  if (count > 0 && (names == nullptr || ids == nullptr)) return E_POINTER;
  static const wchar_t kName[] = L"ichxge";
  HRESULT result = S_OK;
  for (UINT i = 0; i < count; ++i) {
    // The first three characters decide, width ignored; a shorter name
    // never matches.
    const wchar_t* name = names[i];
    // wcsnlen guarantees three characters before CompareStringW reads three, so "ic" and "" fail.
    // The comparison uses the caller's locale and ignores width but not case, so full-width forms
    // match and "ICH" does not.
    bool known = name != nullptr && wcsnlen(name, 3) == 3 &&
                 ::CompareStringW(locale, NORM_IGNOREWIDTH, name, 3, kName, 3) == CSTR_EQUAL;
    ids[i] = known ? kPropertyId : DISPID_UNKNOWN;
    if (!known) result = DISP_E_UNKNOWNNAME;
  }
  return result;
}

STDMETHODIMP CImpIDispatch::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                                   UINT*) {
  // Only a property get on kPropertyId with a result pointer fills anything. The caller owns the
  // new BSTR and frees it, for example with VariantClear. Every other call returns S_OK and leaves
  // `result` untouched.
  if (id == kPropertyId && (flags & DISPATCH_PROPERTYGET) != 0 && result != nullptr) {
    ::VariantInit(result);
    result->vt = VT_BSTR;
    result->bstrVal = ::SysAllocString(L"Gstqyj");
  }
  return S_OK;
}

// The service chat page's object.

STDMETHODIMP ClientCall::QueryInterface(REFIID iid, void** object) {
  // Unlike CImpIDispatch, IID_IUnknown is accepted here as well.
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, IID_IUnknown)) {
    *object = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}

STDMETHODIMP ClientCall::GetTypeInfoCount(UINT* count) {
  if (count != nullptr) *count = 0;
  return S_OK;
}
STDMETHODIMP ClientCall::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }

// Names are matched exactly and case-sensitively. A null name is treated as "" and so is unknown.
STDMETHODIMP ClientCall::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  if (count > 0 && (names == nullptr || ids == nullptr)) return E_POINTER;
  HRESULT result = S_OK;
  for (UINT i = 0; i < count; ++i) {
    const wchar_t* name = names[i] != nullptr ? names[i] : L"";
    if (wcscmp(name, L"getGsName") == 0) {
      ids[i] = kGetGsName;
    } else if (wcscmp(name, L"getNewMsg") == 0) {
      ids[i] = kGetNewMsg;
    } else {
      ids[i] = DISPID_UNKNOWN;
      result = DISP_E_UNKNOWNNAME;
    }
  }
  return result;
}

STDMETHODIMP ClientCall::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                                UINT*) {
  // The result is cleared whenever one is given, and neither call fills it.
  if (result != nullptr) ::VariantInit(result);
  switch (id) {
    case kGetGsName: {
      std::wstring name;
      if (params != nullptr && params->cArgs > 0 && params->rgvarg != nullptr) {
        // The script's first (and only) argument is the last in the array.
        VARIANT text;
        ::VariantInit(&text);
        // The conversion turns, for example, a VT_I4 42 into "42". When it fails the name stays
        // empty, and GetGsName is still called with "".
        if (SUCCEEDED(::VariantChangeType(&text, &params->rgvarg[params->cArgs - 1], 0, VT_BSTR))) {
          name = TextOf(text);
        }
        ::VariantClear(&text);
      }
      calls_.GetGsName(name);
      return S_OK;
    }
    case kGetNewMsg:
      calls_.GetNewMsg();
      return S_OK;
    // The dispatch flags are not looked at. Any id other than the two methods gives
    // DISP_E_MEMBERNOTFOUND.
    default:
      return DISP_E_MEMBERNOTFOUND;
  }
}

// The control's site: client site and in-place site; the frame, the page
// look (IDocHostUIHandler) and the event sink are nested objects whose
// reference counts and queries go to the site.
class WebSite : public IOleClientSite, public IOleInPlaceSite {
 public:
  // The site starts with one reference, the one WebHost holds. The nested objects are members, so
  // they live and die with the site.
  explicit WebSite(WebHost& host) : host_(&host), ui_(*this), frame_(*this), sink_(*this) {}

  virtual ~WebSite() = default;
  // After Detach, GetWindow fails, GetExternal falls back to the process object and events are
  // dropped, even while the control still holds references.
  void Detach() { host_ = nullptr; }

  // IUnknown.
  STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // Every interface the site answers for, including those of the nested objects, adds a
    // reference to this one shared count.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IOleClientSite)) {
      *object = static_cast<IOleClientSite*>(this);
    } else if (IsEqualIID(iid, IID_IOleWindow) || IsEqualIID(iid, IID_IOleInPlaceSite)) {
      *object = static_cast<IOleInPlaceSite*>(this);
    } else if (IsEqualIID(iid, IID_IDocHostUIHandler)) {
      *object = static_cast<IDocHostUIHandler*>(&ui_);
    } else if (IsEqualIID(iid, IID_IOleInPlaceFrame) || IsEqualIID(iid, IID_IOleInPlaceUIWindow)) {
      *object = static_cast<IOleInPlaceFrame*>(&frame_);
    } else if (IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, DIID_DWebBrowserEvents2)) {
      *object = static_cast<IDispatch*>(&sink_);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
  // Reaching zero deletes the whole site together with its three nested objects.
  STDMETHODIMP_(ULONG) Release() override {
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  // IOleClientSite.
  STDMETHODIMP SaveObject() override { return E_NOTIMPL; }
  STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker** moniker) override {
    if (moniker != nullptr) *moniker = nullptr;
    return E_NOTIMPL;
  }
  // No container is offered. The out pointer is cleared before the failure is returned.
  STDMETHODIMP GetContainer(IOleContainer** container) override {
    if (container != nullptr) *container = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP ShowObject() override { return S_OK; }
  STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
  STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }

  // IOleWindow / IOleInPlaceSite.
  STDMETHODIMP GetWindow(HWND* window) override {
    // Before Create or after Detach there is no window, so E_FAIL is returned.
    if (window == nullptr) return E_POINTER;
    *window = host_ != nullptr ? host_->window_ : nullptr;
    return *window != nullptr ? S_OK : E_FAIL;
  }
  STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP CanInPlaceActivate() override { return S_OK; }
  STDMETHODIMP OnInPlaceActivate() override { return S_OK; }
  STDMETHODIMP OnUIActivate() override { return S_OK; }
  // The frame is handed out with a reference added for the caller, and no document window is
  // given. The object and clip rectangles are both the host's whole client area.
  STDMETHODIMP GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, LPRECT position,
                                LPRECT clip, LPOLEINPLACEFRAMEINFO info) override {
    if (frame == nullptr || document == nullptr || position == nullptr || clip == nullptr || info == nullptr) {
      return E_POINTER;
    }
    *frame = &frame_;
    AddRef();
    *document = nullptr;
    RECT area = {};
    if (host_ != nullptr && host_->window_ != nullptr) ::GetClientRect(host_->window_, &area);
    *position = area;
    *clip = area;
    info->fMDIApp = FALSE;
    // The frame window is the host window's parent, such as the dialog. No accelerator table is
    // offered.
    info->hwndFrame = host_ != nullptr ? ::GetParent(host_->window_) : nullptr;
    info->haccel = nullptr;
    info->cAccelEntries = 0;
    return S_OK;
  }
  STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
  STDMETHODIMP OnUIDeactivate(BOOL) override { return S_OK; }
  STDMETHODIMP OnInPlaceDeactivate() override { return S_OK; }
  STDMETHODIMP DiscardUndoState() override { return E_NOTIMPL; }
  STDMETHODIMP DeactivateAndUndo() override { return E_NOTIMPL; }
  STDMETHODIMP OnPosRectChange(LPCRECT) override { return S_OK; }

  IDispatch* Sink() { return &sink_; }

 private:
  // The page look every hosted page gets.
  class UiHandler : public IDocHostUIHandler {
   public:
    explicit UiHandler(WebSite& site) : site_(site) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override { return site_.QueryInterface(iid, object); }
    STDMETHODIMP_(ULONG) AddRef() override { return site_.AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return site_.Release(); }
    // S_OK tells the control the host has dealt with the menu, so no context menu appears on any
    // page.
    STDMETHODIMP ShowContextMenu(DWORD, POINT*, IUnknown*, IDispatch*) override { return S_OK; }
    STDMETHODIMP GetHostInfo(DOCHOSTUIINFO* info) override {
      if (info == nullptr) return E_POINTER;
      // NO3DBORDER (4) | SCROLL_NO (8) gives the 12 the tests check: no border and no scroll bars.
      info->dwFlags = DOCHOSTUIFLAG_NO3DBORDER | DOCHOSTUIFLAG_SCROLL_NO;
      info->dwDoubleClick = DOCHOSTUIDBLCLK_DEFAULT;
      return S_OK;
    }
    STDMETHODIMP ShowUI(DWORD, IOleInPlaceActiveObject*, IOleCommandTarget*, IOleInPlaceFrame*,
                        IOleInPlaceUIWindow*) override {
      return S_OK;
    }
    STDMETHODIMP HideUI() override { return S_OK; }
    STDMETHODIMP UpdateUI() override { return S_OK; }
    STDMETHODIMP EnableModeless(BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP OnDocWindowActivate(BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP OnFrameWindowActivate(BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) override { return E_NOTIMPL; }
    // S_FALSE lets the control go on with its own key handling.
    STDMETHODIMP TranslateAccelerator(LPMSG, const GUID*, DWORD) override { return S_FALSE; }
    STDMETHODIMP GetOptionKeyPath(LPOLESTR*, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetDropTarget(IDropTarget*, IDropTarget**) override { return E_NOTIMPL; }
    // While attached this returns the host's external_, which the constructor already defaults to
    // the process object. The reference added belongs to the caller.
    STDMETHODIMP GetExternal(IDispatch** external) override {
      if (external == nullptr) return E_POINTER;
      *external = site_.host_ != nullptr ? site_.host_->external_ : CImpIDispatch::Instance();
      (*external)->AddRef();
      return S_OK;
    }
    STDMETHODIMP TranslateUrl(DWORD, LPWSTR, LPWSTR* out) override {
      if (out != nullptr) *out = nullptr;
      return E_NOTIMPL;
    }
    STDMETHODIMP FilterDataObject(IDataObject*, IDataObject** out) override {
      if (out != nullptr) *out = nullptr;
      return E_NOTIMPL;
    }

   private:
    WebSite& site_;
  };

  // The frame: the control needs one for in-place activation; it has no
  // menus or tool space to offer.
  class Frame : public IOleInPlaceFrame {
   public:
    explicit Frame(WebSite& site) : site_(site) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override { return site_.QueryInterface(iid, object); }
    STDMETHODIMP_(ULONG) AddRef() override { return site_.AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return site_.Release(); }
    STDMETHODIMP GetWindow(HWND* window) override {
      if (window == nullptr) return E_POINTER;
      *window = site_.host_ != nullptr && site_.host_->window_ != nullptr ? ::GetParent(site_.host_->window_) : nullptr;
      return *window != nullptr ? S_OK : E_FAIL;
    }
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    // With no tool space, the control gets no border areas for toolbars.
    STDMETHODIMP GetBorder(LPRECT) override { return INPLACE_E_NOTOOLSPACE; }
    STDMETHODIMP RequestBorderSpace(LPCBORDERWIDTHS) override { return INPLACE_E_NOTOOLSPACE; }
    STDMETHODIMP SetBorderSpace(LPCBORDERWIDTHS) override { return S_OK; }
    // The host keeps its own reference to the named object. A null object clears it, and TakeKey
    // then falls back to the control.
    STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject* object, LPCOLESTR) override {
      if (site_.host_ != nullptr) site_.host_->SetActiveObject(object);
      return S_OK;
    }
    STDMETHODIMP InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return S_OK; }
    STDMETHODIMP SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
    STDMETHODIMP RemoveMenus(HMENU) override { return S_OK; }
    STDMETHODIMP SetStatusText(LPCOLESTR) override { return S_OK; }
    STDMETHODIMP EnableModeless(BOOL) override { return S_OK; }
    STDMETHODIMP TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }

   private:
    WebSite& site_;
  };

  // The navigation events (DWebBrowserEvents2 is a dispatch interface).
  class EventSink : public IDispatch {
   public:
    explicit EventSink(WebSite& site) : site_(site) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override { return site_.QueryInterface(iid, object); }
    STDMETHODIMP_(ULONG) AddRef() override { return site_.AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return site_.Release(); }
    STDMETHODIMP GetTypeInfoCount(UINT* count) override {
      if (count != nullptr) *count = 0;
      return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    // Every call answers S_OK, including unknown ids, calls without arguments and calls after the
    // host is detached.
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override {
      WebHost* host = site_.host_;
      if (host == nullptr || params == nullptr || params->rgvarg == nullptr) return S_OK;
      // Arguments come last first: BeforeNavigate2(pDisp, URL, Flags,
      // TargetFrameName, PostData, Headers, Cancel) has URL at 5 and Cancel
      // at 0.
      if (id == DISPID_BEFORENAVIGATE2 && params->cArgs >= 7) {
        std::wstring address = TextOf(params->rgvarg[5]);
        bool cancel = host->events_.OnBeforeNavigate(address);
        VARIANT& flag = params->rgvarg[0];
        // The cancel answer is written only through a VT_BOOL reference. Any other form of the
        // flag is left as the control sent it.
        if (flag.vt == (VT_BYREF | VT_BOOL) && flag.pboolVal != nullptr) {
          *flag.pboolVal = cancel ? VARIANT_TRUE : VARIANT_FALSE;
        }
      } else if (id == DISPID_TITLECHANGE && params->cArgs >= 1) {
        // TitleChange has one argument, the title, at index 0.
        host->events_.OnTitleChange(TextOf(params->rgvarg[0]));
      }
      return S_OK;
    }

   private:
    WebSite& site_;
  };

  // These friend declarations let the nested objects read host_ and reach the host's private
  // members.
  friend class UiHandler;
  friend class Frame;
  friend class EventSink;
  WebHost* host_;
  UiHandler ui_;
  Frame frame_;
  EventSink sink_;
  // Starts at 1, the reference WebHost holds and gives up in its destructor.
  ULONG references_ = 1;
};

// The host.

WebHost::WebHost(WebHostEvents& events, IDispatch* external)
    : events_(events), external_(external != nullptr ? external : CImpIDispatch::Instance()) {
  // The site exists from construction, so ClientSite and EventSink work before Create.
  site_ = new WebSite(*this);
}

WebHost::~WebHost() {
  // Destroy runs first, so the control releases its hold on the site while the site can still
  // reach the host.
  Destroy();
  // Detach comes before Release because Release may delete the site. Any reference the control
  // still holds then finds no host.
  site_->Detach();
  site_->Release();
}

// Calling Create again while the window exists does nothing. It returns false only when the window
// class or the window cannot be made.
bool WebHost::Create(HWND parent, int controlId, int x, int y, int width, int height) {
  if (window_ != nullptr) return true;
  if (!RegisterViewClass()) return false;
  window_ = ::CreateWindowExW(0, kViewClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, x, y,
                              width, height, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(controlId)),
                              ::GetModuleHandleW(nullptr), nullptr);
  if (window_ == nullptr) return false;
  // From here on, the dialog layer's message routing offers key messages to TakeKey.
  DialogBase::AddKeyboardTaker(this);

  HRESULT result = ::CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                                      reinterpret_cast<void**>(&object_));
  if (FAILED(result)) {
    object_ = nullptr;
    Trace(L"web control not created", result);
    // The window is kept, and browser_ stays null, so Navigate and SetSilent return false.
    return true;
  }
  // The site is set before DoVerb so that activation can ask it for its window and context.
  object_->SetClientSite(static_cast<IOleClientSite*>(site_));
  RECT area = {};
  ::GetClientRect(window_, &area);
  // A failed activation is only traced, and the remaining steps still run.
  result = object_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, static_cast<IOleClientSite*>(site_), 0, window_, &area);
  if (FAILED(result)) Trace(L"web control not activated", result);
  result = object_->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&browser_));
  // Without IWebBrowser2 the control is released at once, and only the empty window remains.
  if (FAILED(result)) {
    browser_ = nullptr;
    Trace(L"web control has no browser interface", result);
    ReleaseControl();
    return true;
  }
  IConnectionPointContainer* container = nullptr;
  if (SUCCEEDED(object_->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)))) {
    // When no connection point is found, connection_ simply stays null and no events arrive.
    // cookie_ is kept for the Unadvise in ReleaseControl.
    if (SUCCEEDED(container->FindConnectionPoint(DIID_DWebBrowserEvents2, &connection_))) {
      result = connection_->Advise(static_cast<IUnknown*>(site_->Sink()), &cookie_);
      if (FAILED(result)) {
        Trace(L"web control events not connected", result);
        connection_->Release();
        connection_ = nullptr;
      }
    }
    container->Release();
  }
  Resize();
  return true;
}

void WebHost::Destroy() {
  // Key routing stops before the control is taken apart. Every pointer is nulled afterwards, so a
  // second call, such as the destructor's, does nothing.
  DialogBase::RemoveKeyboardTaker(this);
  ReleaseControl();
  // IsWindow covers a window already destroyed along with its parent.
  if (window_ != nullptr && ::IsWindow(window_)) ::DestroyWindow(window_);
  window_ = nullptr;
}

void WebHost::ReleaseControl() {
  // The active object goes first, so TakeKey can no longer reach it.
  SetActiveObject(nullptr);
  if (connection_ != nullptr) {
    // Unadvise before Release stops events from arriving during the teardown.
    connection_->Unadvise(cookie_);
    connection_->Release();
    connection_ = nullptr;
  }
  if (browser_ != nullptr) {
    browser_->Stop();
    browser_->Release();
    browser_ = nullptr;
  }
  if (object_ != nullptr) {
    IOleInPlaceObject* inPlace = nullptr;
    if (SUCCEEDED(object_->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace)))) {
      inPlace->InPlaceDeactivate();
      inPlace->Release();
    }
    // After deactivation and Close, SetClientSite(nullptr) makes the control give up its
    // references to the site.
    object_->Close(OLECLOSE_NOSAVE);
    object_->SetClientSite(nullptr);
    object_->Release();
    object_ = nullptr;
  }
}

// The address goes into a BSTR of explicit length, and the four empty VARIANTs fill the optional
// flags, frame, post data and headers. True means only that the call was accepted, since
// BeforeNavigate2 may still cancel it, as the tests do.
bool WebHost::Navigate(const std::wstring& address) {
  if (browser_ == nullptr) return false;
  BSTR target = ::SysAllocStringLen(address.data(), static_cast<UINT>(address.size()));
  VARIANT empty;
  ::VariantInit(&empty);
  HRESULT result = browser_->Navigate(target, &empty, &empty, &empty, &empty);
  ::SysFreeString(target);
  return SUCCEEDED(result);
}

bool WebHost::SetSilent(bool silent) {
  if (browser_ == nullptr) return false;
  // The Silent property keeps the control from showing its own dialog boxes.
  return SUCCEEDED(browser_->put_Silent(silent ? VARIANT_TRUE : VARIANT_FALSE));
}

// The control is not resized along with the window, so Resize passes the new client area on to it.
void WebHost::Move(int x, int y, int width, int height) {
  if (window_ == nullptr) return;
  ::MoveWindow(window_, x, y, width, height, TRUE);
  Resize();
}

void WebHost::Resize() {
  if (object_ == nullptr || window_ == nullptr) return;
  RECT area = {};
  ::GetClientRect(window_, &area);
  IOleInPlaceObject* inPlace = nullptr;
  if (SUCCEEDED(object_->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace)))) {
    // The position and clip rectangles are both set to the full client area.
    inPlace->SetObjectRects(&area, &area);
    inPlace->Release();
  }
}

void WebHost::SetActiveObject(IOleInPlaceActiveObject* object) {
  // The new object gets its reference before the old one is released. Naming the same object twice
  // therefore never frees it in between.
  if (object != nullptr) object->AddRef();
  if (activeObject_ != nullptr) activeObject_->Release();
  activeObject_ = object;
}

bool WebHost::TakeKey(MSG* message) {
  if (window_ == nullptr || message == nullptr) return false;
  // Only messages for the host window or one of its descendants are considered, so keys for other
  // windows are never taken.
  if (message->hwnd != window_ && !::IsChild(window_, message->hwnd)) return false;
  IOleInPlaceActiveObject* active = activeObject_;
  // The object named through the frame is preferred. Without one, the control's own in-place
  // active object is asked, and without a control the key is not taken.
  if (active != nullptr) {
    active->AddRef();
  } else if (object_ == nullptr ||
             FAILED(object_->QueryInterface(IID_IOleInPlaceActiveObject, reinterpret_cast<void**>(&active)))) {
    return false;
  }
  HRESULT result = active->TranslateAccelerator(message);
  active->Release();
  // Only S_OK counts as taken. S_FALSE hands the key back to the normal dialog handling.
  return result == S_OK;
}

// Both accessors return raw pointers without adding a reference.
IOleClientSite* WebHost::ClientSite() { return static_cast<IOleClientSite*>(site_); }
IDispatch* WebHost::EventSink() { return site_->Sink(); }

}  // namespace hm
