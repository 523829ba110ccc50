/*
 * Stands in for a browser so tests can drive the plug-in DLL through NPAPI. NpBrowser::Load loads
 * the module and hands it BrowserFunctions, a static table with interned string identifiers,
 * malloc/free memory and objects reference-counted through their NPClass. Each NpPage needs a
 * browser whose Load succeeded, because its constructor calls the entry points Load filled in:
 * newp, setwindow, then the scriptable object. Call invokes that object with callingPage set, so
 * SetException reaches the right page. The plug-in's calls to the page's window functions go
 * through WindowInvoke to NpPage::Record, which stores them under the page's mutex and then runs
 * the test's script outside it.
 */
#include "plugin/testing/np_page_host_win.h"

#include <cstring>

#include "plugin/npNxGamePlugin/plugin_host_win.h"
#include <map>
#include <memory>

namespace hm {
namespace testing {
namespace {

// Identifiers: one interned string per name.
std::map<std::string, std::unique_ptr<std::string>>& Identifiers() {
  // Maps each name to a string it owns, whose address is the identifier; one name always yields
  // the same pointer, and entries are never erased, so identifiers stay valid for the life of the
  // process.
  static std::map<std::string, std::unique_ptr<std::string>> ids;
  return ids;
}
// Guards the map, since GetStringIdentifier may be reached from more than one thread.
std::mutex identifierLock;

NPIdentifier GetStringIdentifier(const NPUTF8* name) {
  std::lock_guard<std::mutex> g(identifierLock);
  // operator[] inserts an empty slot the first time a name is seen; it is filled once, below.
  auto& slot = Identifiers()[name];
  if (!slot) slot = std::make_unique<std::string>(name);
  return slot.get();
}
// Only string identifiers are ever made here, so every identifier is a string and none has an
// integer value.
bool IdentifierIsString(NPIdentifier) { return true; }
// The caller owns the copy and releases it with free (MemFree).
NPUTF8* Utf8FromIdentifier(NPIdentifier id) { return _strdup(static_cast<std::string*>(id)->c_str()); }
int32_t IntFromIdentifier(NPIdentifier) { return 0; }
// Valid only for identifiers that came from GetStringIdentifier.
const std::string& Name(NPIdentifier id) { return *static_cast<std::string*>(id); }

// Memory on both sides is plain malloc/free, so a string either side allocates can be freed by
// ReleaseVariantValue or by the plug-in's memfree.
void* MemAlloc(uint32_t size) { return malloc(size); }
void MemFree(void* p) { free(p); }

NPObject* CreateObject(NPP npp, NPClass* aClass) {
  // Falls back to a bare malloc'd NPObject when the class has no allocate; in both cases the
  // caller holds the single first reference.
  NPObject* o = aClass->allocate != nullptr ? aClass->allocate(npp, aClass) : static_cast<NPObject*>(malloc(sizeof(NPObject)));
  o->_class = aClass;
  o->referenceCount = 1;
  return o;
}
NPObject* RetainObject(NPObject* o) {
  if (o != nullptr) ++o->referenceCount;
  return o;
}
// Null is ignored; at a count of zero the class's deallocate runs, or free when there is none,
// matching CreateObject's malloc fallback.
void ReleaseObject(NPObject* o) {
  if (o == nullptr || --o->referenceCount > 0) return;
  if (o->_class->deallocate != nullptr) {
    o->_class->deallocate(o);
  } else {
    free(o);
  }
}
// Frees string bytes with free and drops object references, then marks the variant Void so a
// second release does nothing.
void ReleaseVariantValue(NPVariant* v) {
  if (v->type == NPVariantType_String) free(const_cast<NPUTF8*>(v->value.stringValue.UTF8Characters));
  if (v->type == NPVariantType_Object) ReleaseObject(v->value.objectValue);
  v->type = NPVariantType_Void;
}
// A class without the hook makes the call fail rather than crash.
bool Invoke(NPP, NPObject* o, NPIdentifier name, const NPVariant* args, uint32_t count, NPVariant* result) {
  return o->_class->invoke != nullptr && o->_class->invoke(o, name, args, count, result);
}
bool GetProperty(NPP, NPObject* o, NPIdentifier name, NPVariant* result) {
  return o->_class->getProperty != nullptr && o->_class->getProperty(o, name, result);
}
// ndata is set to the NpPage in its constructor, before newp.
NpPage* PageOf(NPP npp) { return static_cast<NpPage*>(npp->ndata); }
NPError GetValue(NPP npp, NPNVariable variable, void* value) {
  if (npp == nullptr) return NPERR_GENERIC_ERROR;
  if (variable == NPNVWindowNPObject) {
    *static_cast<NPObject**>(value) = RetainObject(PageOf(npp)->WindowObject());
    return NPERR_NO_ERROR;
  }
  std::string origin;
  if (variable == NPNVdocumentOrigin && PageOf(npp)->DocumentOrigin(&origin)) {
    // Copied with its terminator into MemAlloc memory, which the plug-in frees through memfree;
    // when the page does not offer an origin this falls through to the generic error.
    char* copy = static_cast<char*>(MemAlloc(static_cast<uint32_t>(origin.size() + 1)));
    memcpy(copy, origin.c_str(), origin.size() + 1);
    *static_cast<char**>(value) = copy;
    return NPERR_NO_ERROR;
  }
  return NPERR_GENERIC_ERROR;
}
// Exceptions are recorded by the page that made the call in progress.
thread_local NpPage* callingPage = nullptr;
// callingPage is set only on the thread running NpPage::Call, and only for that call, so an
// exception set elsewhere is dropped.
void SetException(NPObject*, const NPUTF8* message) {
  if (callingPage != nullptr) callingPage->SetException(message);
}

NPNetscapeFuncs* BrowserFunctions() {
  // Built once; any browser function not assigned here stays null in the table.
  static NPNetscapeFuncs f = [] {
    NPNetscapeFuncs t = {};
    t.size = sizeof t;
    t.version = 27;
    t.memalloc = MemAlloc;
    t.memfree = MemFree;
    t.getvalue = GetValue;
    t.getstringidentifier = GetStringIdentifier;
    t.identifierisstring = IdentifierIsString;
    t.utf8fromidentifier = Utf8FromIdentifier;
    t.intfromidentifier = IntFromIdentifier;
    t.createobject = CreateObject;
    t.retainobject = RetainObject;
    t.releaseobject = ReleaseObject;
    t.invoke = Invoke;
    t.getproperty = GetProperty;
    t.releasevariantvalue = ReleaseVariantValue;
    t.setexception = SetException;
    return t;
  }();
  return &f;
}

// The page's window object: "window" is itself; three recording functions.
struct PageWindowObject : NPObject {
  // Back pointer set by NpPage's constructor right after CreateObject.
  NpPage* page;
};
NPObject* AllocateWindow(NPP, NPClass*) { return new PageWindowObject(); }
void DeallocateWindow(NPObject* o) { delete static_cast<PageWindowObject*>(o); }
// Goes through HasFunction, so a function removed with RemoveFunction is absent to the plug-in
// too.
bool WindowHasMethod(NPObject* o, NPIdentifier name) { return static_cast<PageWindowObject*>(o)->page->HasFunction(Name(name)); }
bool WindowInvoke(NPObject* o, NPIdentifier name, const NPVariant* args, uint32_t count, NPVariant* result) {
  NpPage* page = static_cast<PageWindowObject*>(o)->page;
  // Exactly one argument is accepted; any other count fails like a missing function.
  if (!page->HasFunction(Name(name)) || count != 1) return false;
  PageCall call;
  call.function = Name(name);
  if (args[0].type == NPVariantType_String) {
    std::string utf8(args[0].value.stringValue.UTF8Characters, args[0].value.stringValue.UTF8Length);
    // Two passes: the first measures the UTF-16 length, the second writes; "é" is two UTF-8 bytes
    // and one UTF-16 unit.
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    call.text.resize(static_cast<size_t>(n));
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), reinterpret_cast<wchar_t*>(&call.text[0]), n);
  } else if (args[0].type == NPVariantType_Double) {
    call.isNumber = true;
    call.number = args[0].value.doubleValue;
  } else if (args[0].type == NPVariantType_Int32) {
    call.isNumber = true;
    call.number = args[0].value.intValue;
  }
  page->Record(call);
  result->type = NPVariantType_Void;
  return true;
}
// window.location: its "href" is the page's address as the browser knows it.
struct LocationObject : NPObject {
  NpPage* page;
};
// A fresh location object is made on every "location" read, so each one is owned by the variant it
// is returned in.
NPObject* AllocateLocation(NPP, NPClass*) { return new LocationObject(); }
void DeallocateLocation(NPObject* o) { delete static_cast<LocationObject*>(o); }
bool LocationHasProperty(NPObject*, NPIdentifier name) { return Name(name) == "href"; }
bool LocationGetProperty(NPObject* o, NPIdentifier name, NPVariant* result) {
  if (Name(name) != "href") return false;
  // Copied under the page's lock and malloc'd so ReleaseVariantValue can free it.
  std::string address = static_cast<LocationObject*>(o)->page->Address();
  char* copy = static_cast<char*>(malloc(address.size() + 1));
  memcpy(copy, address.c_str(), address.size() + 1);
  result->type = NPVariantType_String;
  result->value.stringValue.UTF8Characters = copy;
  result->value.stringValue.UTF8Length = static_cast<uint32_t>(address.size());
  return true;
}
NPClass locationClass = {NP_CLASS_STRUCT_VERSION, AllocateLocation, DeallocateLocation, nullptr, nullptr, nullptr,
                         nullptr, LocationHasProperty, LocationGetProperty, nullptr, nullptr, nullptr, nullptr};

bool WindowHasProperty(NPObject*, NPIdentifier name) { return Name(name) == "window" || Name(name) == "location"; }
bool WindowGetProperty(NPObject* o, NPIdentifier name, NPVariant* result) {
  if (Name(name) == "location") {
    // The new object's single reference goes to the caller's variant.
    NPObject* location = CreateObject(nullptr, &locationClass);
    static_cast<LocationObject*>(location)->page = static_cast<PageWindowObject*>(o)->page;
    result->type = NPVariantType_Object;
    result->value.objectValue = location;
    return true;
  }
  if (Name(name) != "window") return false;
  result->type = NPVariantType_Object;
  // "window" is the same object with an added reference, which the caller's release balances.
  result->value.objectValue = RetainObject(o);
  return true;
}
NPClass windowClass = {NP_CLASS_STRUCT_VERSION, AllocateWindow, DeallocateWindow, nullptr, WindowHasMethod,
                       WindowInvoke, nullptr, WindowHasProperty, WindowGetProperty, nullptr, nullptr, nullptr, nullptr};

const wchar_t kFrameClass[] = L"HmPageHostFrame";
const wchar_t kObjectClass[] = L"HmPageHostObject";

// The browser window draws an address bar with the page's address (its
// window text) above the page's content.
constexpr int kAddressBarHeight = 30;
// Paints a strip kAddressBarHeight high across the top, showing the frame's window text, which
// NpPage sets to its address; text over 511 characters is cut off.
LRESULT CALLBACK FrameProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT bar;
    GetClientRect(window, &bar);
    bar.bottom = kAddressBarHeight;
    HBRUSH grey = CreateSolidBrush(RGB(222, 226, 232));
    FillRect(dc, &bar, grey);
    DeleteObject(grey);
    wchar_t address[512] = {};
    GetWindowTextW(window, address, 512);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(40, 40, 40));
    RECT text = {12, 0, bar.right - 12, kAddressBarHeight};
    DrawTextW(dc, address, -1, &text, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
    EndPaint(window, &paint);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// Runs once per process; the second class reuses the same WNDCLASSEXW, changing only its procedure
// and name, so it also gets the white background.
void RegisterClasses() {
  static bool done = false;
  if (done) return;
  done = true;
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = FrameProcedure;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  wc.lpszClassName = kFrameClass;
  RegisterClassExW(&wc);
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = kObjectClass;
  RegisterClassExW(&wc);
}

}  // namespace

// Points at the caller's bytes without copying, so the text must outlive the call, and such a
// variant must never go through ReleaseVariantValue, which would free it.
NPVariant TextArg(const char* utf8) {
  NPVariant v = {};
  v.type = NPVariantType_String;
  v.value.stringValue.UTF8Characters = utf8;
  v.value.stringValue.UTF8Length = static_cast<uint32_t>(strlen(utf8));
  return v;
}
NPVariant IntArg(int32_t value) {
  NPVariant v = {};
  v.type = NPVariantType_Int32;
  v.value.intValue = value;
  return v;
}
NPVariant DoubleArg(double value) {
  NPVariant v = {};
  v.type = NPVariantType_Double;
  v.value.doubleValue = value;
  return v;
}

NpBrowser::~NpBrowser() { Unload(); }

bool NpBrowser::Load(const std::wstring& dll, std::string* error) {
  RegisterClasses();
  // The frame is made even when loading fails; Unload destroys it.
  frame_ = CreateWindowExW(0, kFrameClass, L"page host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE, 0, 0,
                           1070, 790, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  module_ = LoadLibraryW(dll.c_str());
  if (module_ == nullptr) {
    *error = "LoadLibrary failed: " + std::to_string(GetLastError());
    return false;
  }
  using GetEntryPoints = NPError(WINAPI*)(NPPluginFuncs*);
  using Initialize = NPError(WINAPI*)(NPNetscapeFuncs*);
  auto getEntryPoints = ProcAs<GetEntryPoints>(GetProcAddress(module_, "NP_GetEntryPoints"));
  auto initialize = ProcAs<Initialize>(GetProcAddress(module_, "NP_Initialize"));
  // NP_Shutdown is checked here though only Unload calls it.
  if (getEntryPoints == nullptr || initialize == nullptr || GetProcAddress(module_, "NP_Shutdown") == nullptr) {
    *error = "NPAPI exports missing";
    return false;
  }
  // Set before NP_GetEntryPoints so the plug-in sees the size of the table it fills.
  plugin_.size = sizeof plugin_;
  if (getEntryPoints(&plugin_) != NPERR_NO_ERROR || initialize(BrowserFunctions()) != NPERR_NO_ERROR) {
    *error = "NP_GetEntryPoints or NP_Initialize failed";
    return false;
  }
  return true;
}

// Safe to call twice: module_ and frame_ are cleared once handled.
void NpBrowser::Unload() {
  if (module_ != nullptr) {
    using Shutdown = NPError(WINAPI*)();
    if (auto shutdown = ProcAs<Shutdown>(GetProcAddress(module_, "NP_Shutdown"))) shutdown();
    // The module stays loaded: a download worker may still run, as it may in a browser.
    module_ = nullptr;
  }
  if (frame_ != nullptr) {
    DestroyWindow(frame_);
    frame_ = nullptr;
  }
}

void NpBrowser::Pump(DWORD ms) {
  PumpUntil([] { return false; }, ms);
}

// Drains every queued message, tests `done`, then sleeps until input arrives or at most 10 ms;
// with timeoutMs 25 the waits are about 10, 10 and 5 ms. Unsigned tick subtraction stays right
// across GetTickCount wrap, and the last done() lets a condition met in the final pump count.
bool NpBrowser::PumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
  DWORD start = GetTickCount();
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (done()) return true;
    DWORD elapsed = GetTickCount() - start;
    if (elapsed >= timeoutMs) return done();
    MsgWaitForMultipleObjects(0, nullptr, FALSE, std::min<DWORD>(10, timeoutMs - elapsed), QS_ALLINPUT);
  }
}

NpPage::NpPage(NpBrowser* browser, int width, int height, std::string address)
    : browser_(browser), address_(std::move(address)), browserThread_(GetCurrentThreadId()) {
  // ndata must be set before newp, since the plug-in may call GetValue during it.
  npp_.ndata = this;
  windowObject_ = CreateObject(&npp_, &windowClass);
  static_cast<PageWindowObject*>(windowObject_)->page = this;
  char mime[] = "application/webnxgameplugin";
  // Any failure from here returns with created_ still false, so ok() reports it.
  if (browser_->plugin().newp(mime, &npp_, 1, 0, nullptr, nullptr, nullptr) != NPERR_NO_ERROR) return;
  // Placed 10 pixels in from the frame's left edge and 10 below the address bar.
  window_ = CreateWindowExW(0, kObjectClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 10,
                            kAddressBarHeight + 10, width, height, browser_->frame(), nullptr,
                            GetModuleHandleW(nullptr), nullptr);
  std::wstring shown(address_.begin(), address_.end());  // the tests' addresses are ASCII
  SetWindowTextW(browser_->frame(), shown.c_str());
  InvalidateRect(browser_->frame(), nullptr, TRUE);
  NPWindow npWindow = {};
  npWindow.window = window_;
  npWindow.width = static_cast<uint32_t>(width);
  npWindow.height = static_cast<uint32_t>(height);
  npWindow.type = NPWindowTypeWindow;
  if (browser_->plugin().setwindow(&npp_, &npWindow) != NPERR_NO_ERROR) return;
  if (browser_->plugin().getvalue(&npp_, NPPVpluginScriptableNPObject, &scriptable_) != NPERR_NO_ERROR) return;
  // ok() is true only when every step succeeded and a scriptable object came back.
  created_ = scriptable_ != nullptr;
}

NpPage::~NpPage() {
  // The window object is released only after the instance is destroyed, so destroy can still reach
  // it through GetValue.
  Unload();
  ReleaseObject(windowObject_);
}

void NpPage::Unload() {
  // destroyed_ keeps the destructor's Unload from destroying the instance a second time.
  if (destroyed_) return;
  destroyed_ = true;
  if (window_ != nullptr) DestroyWindow(window_);
  if (scriptable_ != nullptr) ReleaseObject(scriptable_);
  scriptable_ = nullptr;
  NPSavedData* saved = nullptr;
  browser_->plugin().destroy(&npp_, &saved);
}

bool NpPage::Call(const char* method, std::vector<NPVariant> args, NPVariant* result, std::string* exception) {
  NPVariant out = {};
  lastException_.clear();
  // Set around the invoke so SetException calls made during it land on this page.
  callingPage = this;
  bool ok = scriptable_ != nullptr &&
            scriptable_->_class->invoke(scriptable_, GetStringIdentifier(method), args.data(),
                                        static_cast<uint32_t>(args.size()), &out);
  callingPage = nullptr;
  if (exception != nullptr) *exception = lastException_;
  // With a result pointer the caller owns whatever came back; otherwise a successful result is
  // released here.
  if (result != nullptr) {
    *result = out;
  } else if (ok) {
    ReleaseVariantValue(&out);
  }
  return ok;
}

int32_t NpPage::CallInt(const char* method) {
  NPVariant r = {};
  // INT32_MIN stands for a failed call or a non-integer result; CallNumber uses -1 and CallBool
  // false in the same way.
  if (!Call(method, {}, &r) || r.type != NPVariantType_Int32) return INT32_MIN;
  return r.value.intValue;
}

double NpPage::CallNumber(const char* method) {
  NPVariant r = {};
  if (!Call(method, {}, &r) || r.type != NPVariantType_Double) return -1;
  return r.value.doubleValue;
}

bool NpPage::CallBool(const char* method, std::vector<NPVariant> args) {
  NPVariant r = {};
  return Call(method, std::move(args), &r) && r.type == NPVariantType_Bool && r.value.boolValue;
}

std::vector<PageCall> NpPage::Calls() {
  // Returns a copy, so a test can read it while the plug-in records from another thread.
  std::lock_guard<std::mutex> g(lock_);
  return calls_;
}

void NpPage::ClearCalls() {
  std::lock_guard<std::mutex> g(lock_);
  calls_.clear();
}

void NpPage::RemoveFunction(const std::string& name) {
  std::lock_guard<std::mutex> g(lock_);
  missing_.insert(name);
}

NPObject* NpPage::WindowObject() { return windowObject_; }

std::string NpPage::Address() {
  std::lock_guard<std::mutex> g(lock_);
  return address_;
}

void NpPage::SetAddress(const std::string& address) {
  std::lock_guard<std::mutex> g(lock_);
  address_ = address;
}

bool NpPage::DocumentOrigin(std::string* origin) {
  std::lock_guard<std::mutex> g(lock_);
  if (!offersOrigin_) return false;
  if (hasOriginOverride_) {
    *origin = originOverride_;
    return true;
  }
  // The scheme, "//" and the authority of the address, as a browser
  // serializes a document's origin.
  size_t slashes = address_.find("://");
  if (slashes == std::string::npos) {
    *origin = "null";
    return true;
  }
  size_t end = address_.find_first_of("/?#", slashes + 3);
  *origin = address_.substr(0, end);
  return true;
}

void NpPage::SetDocumentOrigin(const std::string& origin) {
  std::lock_guard<std::mutex> g(lock_);
  hasOriginOverride_ = true;
  originOverride_ = origin;
}

void NpPage::OfferDocumentOrigin(bool offer) {
  std::lock_guard<std::mutex> g(lock_);
  offersOrigin_ = offer;
}

bool NpPage::HasFunction(const std::string& name) {
  std::lock_guard<std::mutex> g(lock_);
  // Only these three page functions exist, unless removed.
  return (name == "PMessage" || name == "SetCurPercent" || name == "pERROR") && missing_.count(name) == 0;
}

void NpPage::Record(PageCall call) {
  // Compared with the thread that constructed the page.
  call.onBrowserThread = GetCurrentThreadId() == browserThread_;
  call.tick = GetTickCount();
  std::function<void(const PageCall&)> script;
  {
    std::lock_guard<std::mutex> g(lock_);
    calls_.push_back(call);
    // The script is copied under the lock and run after it is released, so it may call back into
    // the page or the plug-in without deadlocking on the non-recursive mutex.
    script = script_;
  }
  if (script) script(call);
}

void NpPage::SetScript(std::function<void(const PageCall&)> script) {
  std::lock_guard<std::mutex> g(lock_);
  script_ = std::move(script);
}

}  // namespace testing
}  // namespace hm
