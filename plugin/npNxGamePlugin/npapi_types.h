// The NPAPI interface between a browser and a plug-in, declared from its
// published description (types, tables and constants this plug-in uses).
// The plug-in side's functions and the browser's table use the C calling
// convention; the three module exports use WINAPI.
#pragma once

#include <cstdint>

extern "C" {

// Basic interface types. NPIdentifier is an opaque handle that only the browser's identifier
// functions can read.
typedef int16_t NPError;
typedef int16_t NPReason;
typedef char* NPMIMEType;
typedef char NPUTF8;
typedef void* NPIdentifier;

// Zero is success and every other code is a failure, so callers compare against NPERR_NO_ERROR.
enum : NPError {
  NPERR_NO_ERROR = 0,
  NPERR_GENERIC_ERROR = 1,
  NPERR_INVALID_INSTANCE_ERROR = 2,
  NPERR_INVALID_FUNCTABLE_ERROR = 3,
  NPERR_MODULE_LOAD_FAILED_ERROR = 4,
  NPERR_OUT_OF_MEMORY_ERROR = 5,
  NPERR_INVALID_PLUGIN_ERROR = 6,
  NPERR_INVALID_PLUGIN_DIR_ERROR = 7,
  NPERR_INCOMPATIBLE_VERSION_ERROR = 8,
  NPERR_INVALID_PARAM = 9,
};

// One per plug-in instance. pdata holds the plug-in's own record and is null until NewInstance
// sets it; ndata belongs to the browser.
typedef struct _NPP {
  void* pdata;  // the plug-in's
  void* ndata;  // the browser's
} NPP_t, *NPP;

// Unsigned 16-bit coordinates; used here only as the window's clip area.
typedef struct _NPRect {
  uint16_t top, left, bottom, right;
} NPRect;

typedef enum { NPWindowTypeWindow = 1, NPWindowTypeDrawable = 2 } NPWindowType;

// Passed to setwindow. Only window is read, as an HWND, and a null value means the window is gone.
typedef struct _NPWindow {
  void* window;  // HWND for a windowed plug-in
  int32_t x, y;
  uint32_t width, height;
  NPRect clipRect;
  NPWindowType type;
} NPWindow;

typedef struct _NPSavedData {
  int32_t len;
  void* buf;
} NPSavedData;

// Declared for the stream callbacks' signatures. Those callbacks ignore their arguments, so no
// field is read.
typedef struct _NPStream {
  void* pdata;
  void* ndata;
  const char* url;
  uint32_t end;
  uint32_t lastmodified;
  void* notifyData;
  const char* headers;
} NPStream;

// Left incomplete on purpose: printing does nothing, so only a pointer to it is ever passed.
typedef struct _NPPrint NPPrint;

// The values a browser asks the plug-in for through getvalue. The numbers are fixed by the
// interface, so the gaps between them must stay.
typedef enum {
  NPPVpluginNameString = 1,
  NPPVpluginDescriptionString = 2,
  NPPVpluginWindowBool = 3,
  NPPVpluginTransparentBool = 4,
  NPPVpluginNeedsXEmbed = 14,
  NPPVpluginScriptableNPObject = 15,
} NPPVariable;

// The values the plug-in asks the browser for through the browser's getvalue.
typedef enum {
  NPNVWindowNPObject = 15,
  NPNVPluginElementNPObject = 16,
  // The serialized origin of the document the plug-in is in ("http://host"
  // or "http://host:port"; "null" for an opaque one), a string the browser
  // allocates and the plug-in frees with memfree.
  NPNVdocumentOrigin = 22,
} NPNVariable;

// Scripting.
typedef struct NPObject NPObject;
typedef struct NPClass NPClass;

// Counted UTF-8 text. It may not be terminated, so UTF8Length must bound every read.
typedef struct _NPString {
  const NPUTF8* UTF8Characters;
  uint32_t UTF8Length;
} NPString;

typedef enum {
  NPVariantType_Void,
  NPVariantType_Null,
  NPVariantType_Bool,
  NPVariantType_Int32,
  NPVariantType_Double,
  NPVariantType_String,
  NPVariantType_Object
} NPVariantType;

// A tagged union: type says which member is valid. A String owns memory and an Object holds a
// reference, and releasevariantvalue gives both back.
typedef struct _NPVariant {
  NPVariantType type;
  union {
    bool boolValue;
    int32_t intValue;
    double doubleValue;
    NPString stringValue;
    NPObject* objectValue;
  } value;
} NPVariant;

// Signatures of the NPClass callbacks, declared in the order NPClass stores them.
typedef NPObject* (*NPAllocateFunctionPtr)(NPP npp, NPClass* aClass);
typedef void (*NPDeallocateFunctionPtr)(NPObject* npobj);
typedef void (*NPInvalidateFunctionPtr)(NPObject* npobj);
typedef bool (*NPHasMethodFunctionPtr)(NPObject* npobj, NPIdentifier name);
typedef bool (*NPInvokeFunctionPtr)(NPObject* npobj, NPIdentifier name, const NPVariant* args,
                                    uint32_t argCount, NPVariant* result);
typedef bool (*NPInvokeDefaultFunctionPtr)(NPObject* npobj, const NPVariant* args, uint32_t argCount,
                                           NPVariant* result);
typedef bool (*NPHasPropertyFunctionPtr)(NPObject* npobj, NPIdentifier name);
typedef bool (*NPGetPropertyFunctionPtr)(NPObject* npobj, NPIdentifier name, NPVariant* result);
typedef bool (*NPSetPropertyFunctionPtr)(NPObject* npobj, NPIdentifier name, const NPVariant* value);
typedef bool (*NPRemovePropertyFunctionPtr)(NPObject* npobj, NPIdentifier name);
typedef bool (*NPEnumerationFunctionPtr)(NPObject* npobj, NPIdentifier** value, uint32_t* count);
typedef bool (*NPConstructFunctionPtr)(NPObject* npobj, const NPVariant* args, uint32_t argCount,
                                       NPVariant* result);

// Placed in NPClass.structVersion so the browser knows which trailing slots the table carries.
#define NP_CLASS_STRUCT_VERSION 3

struct NPClass {
  uint32_t structVersion;
  NPAllocateFunctionPtr allocate;
  NPDeallocateFunctionPtr deallocate;
  NPInvalidateFunctionPtr invalidate;
  NPHasMethodFunctionPtr hasMethod;
  NPInvokeFunctionPtr invoke;
  NPInvokeDefaultFunctionPtr invokeDefault;
  NPHasPropertyFunctionPtr hasProperty;
  NPGetPropertyFunctionPtr getProperty;
  NPSetPropertyFunctionPtr setProperty;
  NPRemovePropertyFunctionPtr removeProperty;
  NPEnumerationFunctionPtr enumerate;
  NPConstructFunctionPtr construct;
};

// Every scriptable object starts with this header. The browser manages the class pointer and
// reference count, and a derived struct such as ScriptNPObject adds its fields after them.
struct NPObject {
  NPClass* _class;
  uint32_t referenceCount;
};

// The plug-in's table, filled by NP_GetEntryPoints.
typedef NPError (*NPP_NewProcPtr)(NPMIMEType pluginType, NPP instance, uint16_t mode, int16_t argc,
                                  char* argn[], char* argv[], NPSavedData* saved);
typedef NPError (*NPP_DestroyProcPtr)(NPP instance, NPSavedData** save);
typedef NPError (*NPP_SetWindowProcPtr)(NPP instance, NPWindow* window);
typedef NPError (*NPP_NewStreamProcPtr)(NPP instance, NPMIMEType type, NPStream* stream, bool seekable,
                                        uint16_t* stype);
typedef NPError (*NPP_DestroyStreamProcPtr)(NPP instance, NPStream* stream, NPReason reason);
typedef int32_t (*NPP_WriteReadyProcPtr)(NPP instance, NPStream* stream);
typedef int32_t (*NPP_WriteProcPtr)(NPP instance, NPStream* stream, int32_t offset, int32_t len,
                                    void* buffer);
typedef void (*NPP_StreamAsFileProcPtr)(NPP instance, NPStream* stream, const char* fname);
typedef void (*NPP_PrintProcPtr)(NPP instance, NPPrint* platformPrint);
typedef int16_t (*NPP_HandleEventProcPtr)(NPP instance, void* event);
typedef void (*NPP_URLNotifyProcPtr)(NPP instance, const char* url, NPReason reason, void* notifyData);
typedef NPError (*NPP_GetValueProcPtr)(NPP instance, NPPVariable variable, void* ret_value);
typedef NPError (*NPP_SetValueProcPtr)(NPP instance, NPNVariable variable, void* value);

// size and version come before the function slots. javaClass only holds its place in the layout
// and is always null here.
typedef struct _NPPluginFuncs {
  uint16_t size;
  uint16_t version;
  NPP_NewProcPtr newp;
  NPP_DestroyProcPtr destroy;
  NPP_SetWindowProcPtr setwindow;
  NPP_NewStreamProcPtr newstream;
  NPP_DestroyStreamProcPtr destroystream;
  NPP_StreamAsFileProcPtr asfile;
  NPP_WriteReadyProcPtr writeready;
  NPP_WriteProcPtr write;
  NPP_PrintProcPtr print;
  NPP_HandleEventProcPtr event;
  NPP_URLNotifyProcPtr urlnotify;
  void* javaClass;
  NPP_GetValueProcPtr getvalue;
  NPP_SetValueProcPtr setvalue;
} NPPluginFuncs;

// The browser's table, given to NP_Initialize. Only the slots up to the
// scripting calls are declared; browsers pass larger tables.
typedef struct _NPNetscapeFuncs {
  // size tells how much of the table the browser filled. NP_Initialize compares it with the end of
  // setexception before trusting any slot.
  uint16_t size;
  uint16_t version;
  // Slots the plug-in never calls are plain void pointers: only their width matters, to keep the
  // later slots at the right offsets.
  void* geturl;
  void* posturl;
  void* requestread;
  void* newstream;
  void* write;
  void* destroystream;
  void* status;
  void* uagent;
  // These handle memory that crosses the boundary: strings the plug-in hands to the browser, and
  // browser strings the plug-in frees, such as identifier names and the document origin.
  void* (*memalloc)(uint32_t size);
  void (*memfree)(void* ptr);
  void* memflush;
  void* reloadplugins;
  void* getJavaEnv;
  void* getJavaPeer;
  void* geturlnotify;
  void* posturlnotify;
  NPError (*getvalue)(NPP instance, NPNVariable variable, void* ret_value);
  void* setvalue;
  void* invalidaterect;
  void* invalidateregion;
  void* forceredraw;
  NPIdentifier (*getstringidentifier)(const NPUTF8* name);
  void* getstringidentifiers;
  void* getintidentifier;
  bool (*identifierisstring)(NPIdentifier identifier);
  NPUTF8* (*utf8fromidentifier)(NPIdentifier identifier);
  int32_t (*intfromidentifier)(NPIdentifier identifier);
  NPObject* (*createobject)(NPP npp, NPClass* aClass);
  // These raise and lower an NPObject's reference count. When the count reaches zero, the object
  // is freed through its class's deallocate.
  NPObject* (*retainobject)(NPObject* obj);
  void (*releaseobject)(NPObject* obj);
  bool (*invoke)(NPP npp, NPObject* obj, NPIdentifier methodName, const NPVariant* args,
                 uint32_t argCount, NPVariant* result);
  void* invokeDefault;
  void* evaluate;
  bool (*getproperty)(NPP npp, NPObject* obj, NPIdentifier propertyName, NPVariant* result);
  void* setproperty;
  void* removeproperty;
  void* hasproperty;
  void* hasmethod;
  // Frees a variant's string or drops its object reference. It is used on every variant the
  // browser filled or the plug-in converted.
  void (*releasevariantvalue)(NPVariant* variant);
  // Raises a script exception on the object. As the last slot declared, its end sets the smallest
  // table size that NP_Initialize accepts.
  void (*setexception)(NPObject* obj, const NPUTF8* message);
} NPNetscapeFuncs;

}  // extern "C"
