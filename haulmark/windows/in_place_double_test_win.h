// For the web host tests: a stand-in for a control's in-place active object
// that records the key messages it is given and answers as told; and the way
// a control names its active object to the host (the frame's
// SetActiveObject, reached through the host's client site).
#pragma once

#include <windows.h>
#include <ole2.h>

#include <utility>
#include <vector>

namespace hm {

class InPlaceDouble : public IOleInPlaceActiveObject {
 public:
  // S_OK: the key is taken; S_FALSE: left to the container.
  HRESULT answer = S_OK;
  std::vector<std::pair<UINT, WPARAM>> keys;
  ULONG references = 1;

  STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IOleWindow) &&
        !IsEqualIID(iid, IID_IOleInPlaceActiveObject)) {
      return E_NOINTERFACE;
    }
    *object = static_cast<IOleInPlaceActiveObject*>(this);
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++references; }
  STDMETHODIMP_(ULONG) Release() override { return --references; }  // lives on the test's stack
  STDMETHODIMP GetWindow(HWND* window) override {
    if (window != nullptr) *window = nullptr;
    return E_FAIL;
  }
  STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP TranslateAccelerator(LPMSG message) override {
    keys.emplace_back(message->message, message->wParam);
    return answer;
  }
  STDMETHODIMP OnFrameWindowActivate(BOOL) override { return S_OK; }
  STDMETHODIMP OnDocWindowActivate(BOOL) override { return S_OK; }
  STDMETHODIMP ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) override { return S_OK; }
  STDMETHODIMP EnableModeless(BOOL) override { return S_OK; }
};

// What a control does on UI activation: it asks its site for the frame and
// names its active object there (null to clear it). False when the site
// offered no frame.
inline bool NameActiveObject(IOleClientSite* site, IOleInPlaceActiveObject* object) {
  IOleInPlaceSite* inPlace = nullptr;
  if (site == nullptr || FAILED(site->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(&inPlace)))) {
    return false;
  }
  IOleInPlaceFrame* frame = nullptr;
  IOleInPlaceUIWindow* document = nullptr;
  RECT position, clip;
  OLEINPLACEFRAMEINFO info = {sizeof info};
  bool named = SUCCEEDED(inPlace->GetWindowContext(&frame, &document, &position, &clip, &info)) && frame != nullptr &&
               SUCCEEDED(frame->SetActiveObject(object, L"page"));
  if (frame != nullptr) frame->Release();
  if (document != nullptr) document->Release();
  inPlace->Release();
  return named;
}

}  // namespace hm
