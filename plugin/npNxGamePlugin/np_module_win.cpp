// The NPAPI side of the host layer: the module's entry points, one instance
// record per `object` element, the scriptable NPObject and the page access.
#include <cstring>
#include <string>
#include <vector>

#include "common/utf8.h"
#include "plugin/core/entry_guard.h"
#include "plugin/npNxGamePlugin/npapi_types.h"
#include "plugin/npNxGamePlugin/plugin_host_win.h"
#include "plugin/npNxGamePlugin/plugin_identity.h"

namespace hm {
namespace {

// The browser's function table, stored by NP_Initialize. Only IdentifierName checks it for null;
// every other helper here dereferences it directly.
NPNetscapeFuncs* browser = nullptr;

// Returns empty for an integer identifier or before the table is set. The browser's UTF-8 copy is
// taken into a std::string first and then freed with memfree.
std::string IdentifierName(NPIdentifier id) {
  if (browser == nullptr || !browser->identifierisstring(id)) return std::string();
  NPUTF8* utf8 = browser->utf8fromidentifier(id);
  std::string name = utf8 != nullptr ? utf8 : "";
  if (utf8 != nullptr) browser->memfree(utf8);
  return name;
}

std::u16string IdentifierText(NPIdentifier id) {
  std::string name = IdentifierName(id);
  return WidenUtf8(name.data(), name.size());
}

// Strings are read by their counted length, not up to a terminator. An object argument becomes a
// bare Object marker without its reference, and any unlisted type becomes Void.
ScriptValue FromVariant(const NPVariant& v) {
  switch (v.type) {
    case NPVariantType_Null: return ScriptValue::Null();
    case NPVariantType_Bool: return ScriptValue::Bool(v.value.boolValue);
    case NPVariantType_Int32: return ScriptValue::Int(v.value.intValue);
    case NPVariantType_Double: return ScriptValue::Double(v.value.doubleValue);
    case NPVariantType_String:
      return ScriptValue::Text(WidenUtf8(v.value.stringValue.UTF8Characters, v.value.stringValue.UTF8Length));
    case NPVariantType_Object: return ScriptValue::Object();
    default: return ScriptValue::Void();
  }
}

// Strings are copied into browser memory, which the browser frees.
void ToVariant(const ScriptValue& s, NPVariant* v) {
  // Zeroing the whole variant first leaves the union's unused bytes defined, whatever type ends up
  // set.
  std::memset(v, 0, sizeof *v);
  switch (s.kind) {
    case ScriptValue::Kind::kNull: v->type = NPVariantType_Null; break;
    case ScriptValue::Kind::kBool: v->type = NPVariantType_Bool; v->value.boolValue = s.boolValue; break;
    case ScriptValue::Kind::kInt: v->type = NPVariantType_Int32; v->value.intValue = s.intValue; break;
    case ScriptValue::Kind::kDouble:
      v->type = NPVariantType_Double;
      v->value.doubleValue = s.doubleValue;
      break;
    case ScriptValue::Kind::kText: {
      std::string utf8 = ToUtf8(s.text.data(), s.text.size());
      // One byte more than the text is allocated so that the terminator is copied too. If the
      // browser cannot allocate, the result is Null rather than a string with no characters behind
      // it.
      char* copy = static_cast<char*>(browser->memalloc(static_cast<uint32_t>(utf8.size() + 1)));
      if (copy == nullptr) {
        v->type = NPVariantType_Null;
        break;
      }
      std::memcpy(copy, utf8.c_str(), utf8.size() + 1);
      v->type = NPVariantType_String;
      v->value.stringValue.UTF8Characters = copy;
      v->value.stringValue.UTF8Length = static_cast<uint32_t>(utf8.size());
      break;
    }
    default: v->type = NPVariantType_Void; break;
  }
}

// The scriptable object as the browser sees it.
struct ScriptNPObject : NPObject {
  JSAPIAuto* script;  // owned by the plug-in; null once the plug-in is gone
};

// The NPClass functions: each runs through GuardEntry (null or false when
// something throws), except those that only answer a constant.
NPObject* AllocateScript(NPP, NPClass*) {
  // The browser calls this from createobject. The script pointer starts out null and is filled in
  // by GetValue right after creation.
  return GuardEntry(static_cast<NPObject*>(nullptr), []() -> NPObject* {
    auto* o = new ScriptNPObject();
    o->script = nullptr;
    return o;
  });
}
void DeallocateScript(NPObject* o) { delete static_cast<ScriptNPObject*>(o); }
// Invalidation only cuts the link to the plug-in's object. The NPObject itself lives on until its
// last reference is released, when DeallocateScript runs.
void InvalidateScript(NPObject* o) { static_cast<ScriptNPObject*>(o)->script = nullptr; }

bool HasMethod(NPObject* o, NPIdentifier name) {
  return GuardEntry(false, [&] {
    JSAPIAuto* s = static_cast<ScriptNPObject*>(o)->script;
    return s != nullptr && s->methods().HasMethod(IdentifierText(name));
  });
}

// Each argument is converted in order. A call that does not complete raises a page exception: the
// plug-in's own error text for bad arguments, and a "No such method" message with the identifier's
// name otherwise.
bool Invoke(NPObject* o, NPIdentifier name, const NPVariant* args, uint32_t count, NPVariant* result) {
  return GuardEntry(false, [&] {
    JSAPIAuto* s = static_cast<ScriptNPObject*>(o)->script;
    if (s == nullptr) return false;
    std::vector<ScriptValue> values;
    for (uint32_t i = 0; i < count; ++i) values.push_back(FromVariant(args[i]));
    ScriptValue out;
    std::u16string error;
    ScriptCall call = s->methods().Invoke(IdentifierText(name), values, &out, &error);
    if (call != ScriptCall::kDone) {
      std::string message = call == ScriptCall::kBadArguments ? ToUtf8(error.data(), error.size())
                                                              : "No such method: " + IdentifierName(name);
      browser->setexception(o, message.c_str());
      return false;
    }
    ToVariant(out, result);
    return true;
  });
}

// Calling the object itself as a function always fails.
bool InvokeDefault(NPObject*, const NPVariant*, uint32_t, NPVariant*) { return false; }

bool HasProperty(NPObject* o, NPIdentifier name) {
  return GuardEntry(false, [&] {
    JSAPIAuto* s = static_cast<ScriptNPObject*>(o)->script;
    return s != nullptr && s->methods().HasProperty(IdentifierText(name));
  });
}

// Unlike Invoke, a failed lookup here raises no exception; the browser just gets false.
bool GetProperty(NPObject* o, NPIdentifier name, NPVariant* result) {
  return GuardEntry(false, [&] {
    JSAPIAuto* s = static_cast<ScriptNPObject*>(o)->script;
    ScriptValue out;
    if (s == nullptr || s->methods().GetProperty(IdentifierText(name), &out) != ScriptCall::kDone) return false;
    ToVariant(out, result);
    return true;
  });
}

// Properties are read-only from the page: setting or removing one always fails.
bool SetProperty(NPObject*, NPIdentifier, const NPVariant*) { return false; }
bool RemoveProperty(NPObject*, NPIdentifier) { return false; }

// The slots follow NPClass order. Enumerate and construct are null, so the object offers neither.
NPClass scriptClass = {NP_CLASS_STRUCT_VERSION, AllocateScript, DeallocateScript, InvalidateScript,
                       HasMethod, Invoke, InvokeDefault, HasProperty, GetProperty, SetProperty,
                       RemoveProperty, nullptr, nullptr};

// Page access through the browser's window object.
class NpBrowserHost : public BrowserHost {
 public:
  explicit NpBrowserHost(NPP npp) : npp_(npp) {}

  // The document's origin as the browser itself gives it; only a browser
  // that does not offer it is asked for window.location.href, an object
  // the page's script can reach.
  std::u16string PageAddress() override {
    char* origin = nullptr;
    if (browser->getvalue(npp_, NPNVdocumentOrigin, &origin) == NPERR_NO_ERROR && origin != nullptr) {
      // strnlen stops at the cap plus one. With a cap of 100, a 101-byte origin measures 101 and
      // yields an empty string rather than a truncated origin; a 100-byte origin is kept whole.
      size_t length = strnlen(origin, kMaxTextArgument + 1);
      std::u16string text = length <= kMaxTextArgument ? WidenUtf8(origin, length) : std::u16string();
      browser->memfree(origin);
      // An opaque origin ("null") is no origin: the page check refuses it.
      return text;
    }
    return LocationHref();
  }

 private:
  // Walks window.location.href through two getproperty calls. Each variant is zeroed before its
  // call, so releasing it after a failed call finds no string or object to free. Every reference
  // taken is given back before returning. An href longer than kMaxTextArgument bytes, or one that
  // is not a string, gives an empty address.
  std::u16string LocationHref() {
    NPObject* page = nullptr;
    if (browser->getvalue(npp_, NPNVWindowNPObject, &page) != NPERR_NO_ERROR || page == nullptr) return {};
    std::u16string address;
    NPVariant location;
    std::memset(&location, 0, sizeof location);
    if (browser->getproperty(npp_, page, browser->getstringidentifier("location"), &location) &&
        location.type == NPVariantType_Object && location.value.objectValue != nullptr) {
      NPVariant href;
      std::memset(&href, 0, sizeof href);
      if (browser->getproperty(npp_, location.value.objectValue, browser->getstringidentifier("href"), &href)) {
        if (href.type == NPVariantType_String && href.value.stringValue.UTF8Length <= kMaxTextArgument) {
          address = WidenUtf8(href.value.stringValue.UTF8Characters, href.value.stringValue.UTF8Length);
        }
        browser->releasevariantvalue(&href);
      }
    }
    browser->releasevariantvalue(&location);
    browser->releaseobject(page);
    return address;
  }

 protected:
  // Calls window[name] with exactly one argument, going through the window object's own "window"
  // property. The return value is discarded. Returns false when the window object cannot be
  // fetched or the call fails.
  bool CallOnPage(const char16_t* name, const ScriptValue& argument) override {
    NPObject* page = nullptr;
    if (browser->getvalue(npp_, NPNVWindowNPObject, &page) != NPERR_NO_ERROR || page == nullptr) return false;
    NPVariant windowValue;
    std::memset(&windowValue, 0, sizeof windowValue);
    bool ok = browser->getproperty(npp_, page, browser->getstringidentifier("window"), &windowValue) &&
              windowValue.type == NPVariantType_Object;
    if (ok) {
      std::u16string n(name);
      std::string utf8 = ToUtf8(n.data(), n.size());
      NPVariant arg, result;
      // For text, arg holds a browser-allocated copy, so it is released after the invoke whether
      // or not the call succeeded.
      ToVariant(argument, &arg);
      std::memset(&result, 0, sizeof result);
      ok = browser->invoke(npp_, windowValue.value.objectValue, browser->getstringidentifier(utf8.c_str()),
                           &arg, 1, &result);
      browser->releasevariantvalue(&arg);
      // The result is released only on success, since a failed invoke leaves it as the zeroed
      // value.
      if (ok) browser->releasevariantvalue(&result);
    }
    browser->releasevariantvalue(&windowValue);
    browser->releaseobject(page);
    return ok;
  }

 private:
  NPP npp_;
};

// The per-instance record hung on npp->pdata. The host is shared with the plug-in core; the core
// and the window wrapper are deleted here; scriptable holds the reference createobject gave, which
// DestroyInstance gives back.
struct Instance {
  std::shared_ptr<NpBrowserHost> host;
  PluginCore* plugin = nullptr;
  PluginWindowWin* window = nullptr;
  ScriptNPObject* scriptable = nullptr;
};

Instance* InstanceOf(NPP npp) { return npp != nullptr ? static_cast<Instance*>(npp->pdata) : nullptr; }

// The plug-in hears of the detach before the wrapper is deleted. Clearing the pointer afterwards
// makes a second call return at once.
void DropWindow(Instance* instance) {
  if (instance->window == nullptr) return;
  instance->plugin->OnWindowDetached(instance->window);
  delete instance->window;
  instance->window = nullptr;
}

// The NPP functions: each runs through GuardEntry (NPERR_GENERIC_ERROR
// when something throws), except those that only answer a constant.
NPError NewInstance(NPMIMEType, NPP npp, uint16_t, int16_t, char*[], char*[], NPSavedData*) {
  // The null check runs before the guard. EnsureInitialized returns at once when already set up,
  // so calling it after NP_Initialize costs nothing. pdata is set only as the last step.
  if (npp == nullptr) return NPERR_INVALID_INSTANCE_ERROR;
  return GuardEntry(NPERR_GENERIC_ERROR, [&]() -> NPError {
    ModuleState::EnsureInitialized();
    auto* instance = new Instance();
    instance->host = std::make_shared<NpBrowserHost>(npp);
    instance->plugin = PluginFactory::CreatePlugin(instance->host);
    ModuleState::PluginCreated();
    npp->pdata = instance;
    return NPERR_NO_ERROR;
  });
}

// The order matters. The window goes first, then the host is detached from the page. Next, the
// script link is cut so that a scriptable object the browser still holds answers false instead of
// reaching the core deleted below. Only then is this record's reference released and the core
// deleted.
NPError DestroyInstance(NPP npp, NPSavedData**) {
  return GuardEntry(NPERR_GENERIC_ERROR, [&]() -> NPError {
    Instance* instance = InstanceOf(npp);
    if (instance == nullptr) return NPERR_INVALID_INSTANCE_ERROR;
    DropWindow(instance);
    instance->host->Detach();
    if (instance->scriptable != nullptr) {
      instance->scriptable->script = nullptr;
      browser->releaseobject(instance->scriptable);
    }
    delete instance->plugin;
    delete instance;
    npp->pdata = nullptr;
    ModuleState::PluginDestroyed();
    return NPERR_NO_ERROR;
  });
}

// With the same HWND nothing changes. A different HWND replaces the wrapper, and a null window
// only detaches the current one.
NPError SetWindow(NPP npp, NPWindow* window) {
  return GuardEntry(NPERR_GENERIC_ERROR, [&]() -> NPError {
    Instance* instance = InstanceOf(npp);
    if (instance == nullptr) return NPERR_INVALID_INSTANCE_ERROR;
    HWND hwnd = window != nullptr ? static_cast<HWND>(window->window) : nullptr;
    if (instance->window != nullptr && instance->window->getHWND() == hwnd) return NPERR_NO_ERROR;
    DropWindow(instance);
    if (hwnd != nullptr) {
      instance->window = new PluginWindowWin(hwnd, instance->plugin);
      instance->plugin->OnWindowAttached(instance->window);
    }
    return NPERR_NO_ERROR;
  });
}

// Streams are refused at NewStream. The other stream, print and event entries return neutral
// values, with Write reporting every byte as consumed.
NPError NewStream(NPP, NPMIMEType, NPStream*, bool, uint16_t*) { return NPERR_GENERIC_ERROR; }
NPError DestroyStream(NPP, NPStream*, NPReason) { return NPERR_NO_ERROR; }
void StreamAsFile(NPP, NPStream*, const char*) {}
int32_t WriteReady(NPP, NPStream*) { return 0; }
int32_t Write(NPP, NPStream*, int32_t, int32_t len, void*) { return len; }
void Print(NPP, NPPrint*) {}
int16_t HandleEvent(NPP, void*) { return 0; }
void UrlNotify(NPP, const char*, NPReason, void*) {}

// Name and description are answered without looking up an instance, so they work even before
// NewInstance.
NPError GetValue(NPP npp, NPPVariable variable, void* value) {
  if (value == nullptr) return NPERR_INVALID_PARAM;
  return GuardEntry(NPERR_GENERIC_ERROR, [&]() -> NPError {
    switch (variable) {
      case NPPVpluginNameString:
        *static_cast<const char**>(value) = kPluginName;
        return NPERR_NO_ERROR;
      case NPPVpluginDescriptionString:
        *static_cast<const char**>(value) = kPluginDescription;
        return NPERR_NO_ERROR;
      case NPPVpluginScriptableNPObject: {
        Instance* instance = InstanceOf(npp);
        if (instance == nullptr) return NPERR_INVALID_INSTANCE_ERROR;
        // The scriptable object is created once per instance and cached. Each request then adds
        // one reference for the browser to release, on top of the one this record keeps.
        if (instance->scriptable == nullptr) {
          instance->scriptable = static_cast<ScriptNPObject*>(browser->createobject(npp, &scriptClass));
          if (instance->scriptable == nullptr) return NPERR_OUT_OF_MEMORY_ERROR;
          instance->scriptable->script = instance->plugin->GetRootJSAPI();
        }
        browser->retainobject(instance->scriptable);
        *static_cast<NPObject**>(value) = instance->scriptable;
        return NPERR_NO_ERROR;
      }
      default:
        return NPERR_GENERIC_ERROR;
    }
  });
}

NPError SetValue(NPP, NPNVariable, void*) { return NPERR_GENERIC_ERROR; }

}  // namespace
}  // namespace hm

using namespace hm;

// The slots are filled in NPPluginFuncs order, and size tells the browser how much of the table it
// may read.
extern "C" NPError WINAPI NP_GetEntryPoints(NPPluginFuncs* funcs) {
  if (funcs == nullptr) return NPERR_INVALID_FUNCTABLE_ERROR;
  funcs->size = sizeof(NPPluginFuncs);
  funcs->version = 27;
  funcs->newp = NewInstance;
  funcs->destroy = DestroyInstance;
  funcs->setwindow = SetWindow;
  funcs->newstream = NewStream;
  funcs->destroystream = DestroyStream;
  funcs->asfile = StreamAsFile;
  funcs->writeready = WriteReady;
  funcs->write = Write;
  funcs->print = Print;
  funcs->event = HandleEvent;
  funcs->urlnotify = UrlNotify;
  funcs->javaClass = nullptr;
  funcs->getvalue = GetValue;
  funcs->setvalue = SetValue;
  return NPERR_NO_ERROR;
}

extern "C" NPError WINAPI NP_Initialize(NPNetscapeFuncs* funcs) {
  if (funcs == nullptr) return NPERR_INVALID_FUNCTABLE_ERROR;
  // The browser's table must reach at least through setexception, the last slot declared here. A
  // shorter table is refused before it is stored, so no later call can read past its end.
  if (funcs->size < offsetof(NPNetscapeFuncs, setexception) + sizeof funcs->setexception) {
    return NPERR_INCOMPATIBLE_VERSION_ERROR;
  }
  browser = funcs;
  return GuardEntry(NPERR_GENERIC_ERROR, []() -> NPError {
    ModuleState::EnsureInitialized();
    return NPERR_NO_ERROR;
  });
}

extern "C" NPError WINAPI NP_Shutdown() {
  return GuardEntry(NPERR_GENERIC_ERROR, []() -> NPError {
    // Global shutdown runs only when no instance is alive; otherwise the module stays initialized.
    if (ModuleState::LivePlugins() == 0) ModuleState::ReleaseIfInitialized();
    return NPERR_NO_ERROR;
  });
}
