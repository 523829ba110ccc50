// The system's web browser control hosted in a child window, without a
// framework: a small OLE container of our own. WebHost makes a child window
// with a dialog control id, creates the control (CLSID_WebBrowser) in place
// inside it and is the control's client site, in-place site and frame. The
// site also answers IDocHostUIHandler, so every hosted page looks the same:
// no 3-D border, no scroll bars, no context menu, and the page script's
// window.external is the object the host was given. Navigation events come
// back through a DWebBrowserEvents2 sink: BeforeNavigate2 asks the owner
// whether to cancel, TitleChange hands it the page's title. Key messages
// for the control's windows go to its in-place active object first
// (TranslateAccelerator), before the dialog's navigation: the host is a
// keyboard taker of the dialog layer while its window exists.
//
// The process-wide script object (CImpIDispatch) answers one property to
// page scripts; ClientCall is the service chat page's object with its two
// calls.
//
// Where the control cannot be created (a system without it), the child
// window stays empty, a trace line says so, and the owner's logic still
// runs from direct calls.
//
// Threading: the user-interface thread, which must have called
// OleInitialize.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <oaidl.h>
#include <exdisp.h>

#include <string>

#include "haulmark/windows/dialog_base_win.h"

namespace hm {

// What the control tells the window that hosts it.
class WebHostEvents {
 public:
  virtual ~WebHostEvents() = default;
  // A navigation to `address` is about to begin; true cancels it.
  virtual bool OnBeforeNavigate(const std::wstring& address) = 0;
  virtual void OnTitleChange(const std::wstring& title) = 0;
};

// The process's script object: one instance, created at start-up and never
// deleted; its reference count is only counted.
class CImpIDispatch : public IDispatch {
 public:
  static constexpr DISPID kPropertyId = 12345;

  // The process's instance (made on first use).
  static CImpIDispatch* Instance();
  ULONG References() const { return references_; }

  STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
  STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
  STDMETHODIMP_(ULONG) Release() override { return --references_; }
  STDMETHODIMP GetTypeInfoCount(UINT* count) override;
  STDMETHODIMP GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
  STDMETHODIMP GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override;
  STDMETHODIMP Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                      EXCEPINFO* exception, UINT* argumentError) override;

 private:
  CImpIDispatch() = default;
  ULONG references_ = 0;
};

// The service chat page's script object: "getGsName"(name) and
// "getNewMsg"(). Owned by its window (not deleted at zero references).
class ClientCall : public IDispatch {
 public:
  static constexpr DISPID kGetGsName = 100;
  static constexpr DISPID kGetNewMsg = 101;

  class Calls {
   public:
    virtual ~Calls() = default;
    virtual void GetGsName(const std::wstring& name) = 0;
    virtual void GetNewMsg() = 0;
  };
  explicit ClientCall(Calls& calls) : calls_(calls) {}

  STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
  STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
  STDMETHODIMP_(ULONG) Release() override { return --references_; }
  STDMETHODIMP GetTypeInfoCount(UINT* count) override;
  STDMETHODIMP GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
  STDMETHODIMP GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override;
  STDMETHODIMP Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                      EXCEPINFO* exception, UINT* argumentError) override;

 private:
  Calls& calls_;
  ULONG references_ = 0;
};

class WebSite;

class WebHost : public KeyboardTaker {
 public:
  // `external` is what page scripts reach as window.external (the process's
  // CImpIDispatch when null); it must outlive the host.
  WebHost(WebHostEvents& events, IDispatch* external = nullptr);
  ~WebHost() override;
  WebHost(const WebHost&) = delete;
  WebHost& operator=(const WebHost&) = delete;

  // Makes the child window (id `controlId`) in `parent` at the given place
  // and the control in it. False only when the child window could not be
  // made; a control that cannot be created leaves an empty child window
  // (ControlCreated() false) and a trace line.
  bool Create(HWND parent, int controlId, int x, int y, int width, int height);
  // Releases the control and destroys the child window.
  void Destroy();

  HWND Window() const { return window_; }
  bool ControlCreated() const { return browser_ != nullptr; }

  // Navigates to `address` (the four optional arguments empty); false when
  // there is no control or it refused.
  bool Navigate(const std::wstring& address);
  // The control's silent mode (no script error boxes).
  bool SetSilent(bool silent);
  // Moves the child window and the control inside it.
  void Move(int x, int y, int width, int height);

  // The client site the control was given (for tests of what it answers);
  // not add-ref'ed.
  IOleClientSite* ClientSite();
  // The navigation event sink (a DWebBrowserEvents2 dispatch interface),
  // as the control calls it; not add-ref'ed.
  IDispatch* EventSink();

  // KeyboardTaker: a key message for this host's window or a window inside
  // it goes to the active object the control named (SetActiveObject), else
  // to the control's own in-place active object; taken when it answers S_OK.
  bool TakeKey(MSG* message) override;

 private:
  friend class WebSite;
  void Resize();
  void ReleaseControl();
  void SetActiveObject(IOleInPlaceActiveObject* object);

  WebHostEvents& events_;
  IDispatch* external_;
  WebSite* site_ = nullptr;
  HWND window_ = nullptr;
  IOleObject* object_ = nullptr;
  IWebBrowser2* browser_ = nullptr;
  IConnectionPoint* connection_ = nullptr;
  DWORD cookie_ = 0;
  // The object the control made active on UI activation (held).
  IOleInPlaceActiveObject* activeObject_ = nullptr;
};

}  // namespace hm
