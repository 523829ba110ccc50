/*
 * Subclasses the browser's child window of one plug-in object. The wrapper pointer is stored as a
 * window property, so the shared static procedure can find it for each message. Texts, size
 * changes and mouse events are passed to the owner, and "shutdown" is sent exactly once. The
 * earlier procedure is restored by WM_DESTROY or by the destructor, whichever comes first; after
 * that the other one finds no property and does nothing.
 */
#include "plugin/core/entry_guard.h"
#include "plugin/npNxGamePlugin/plugin_host_win.h"

namespace hm {
namespace {

// FromHandle, Procedure and the destructor reach the wrapper only through this property name.
const wchar_t kWrapperProperty[] = L"NxGamePluginWindow";

}  // namespace

PluginWindowWin::PluginWindowWin(HWND window, PluginCore* owner) : window_(window), owner_(owner) {
  // The handlers are cleared first, so messages that arrive before the plug-in installs its own
  // handlers are not passed anywhere.
  if (owner_ != nullptr) {
    owner_->messageHandler = nullptr;
    owner_->resizeHandler = nullptr;
  }
  // The property is set before the procedure is swapped, so the very first message through
  // Procedure already finds the wrapper.
  SetPropW(window_, kWrapperProperty, this);
  previous_ = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Procedure)));
}

PluginWindowWin::~PluginWindowWin() {
  // After WM_DESTROY the property is gone, so this test stops the destructor from restoring the
  // procedure a second time.
  if (IsWindow(window_) && GetPropW(window_, kWrapperProperty) == this) {
    // The object goes before its window: the client must still be told.
    SendShutdown();
    SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous_));
    RemovePropW(window_, kWrapperProperty);
  }
}

PluginWindowWin* PluginWindowWin::FromHandle(HWND window) {
  return window != nullptr ? static_cast<PluginWindowWin*>(GetPropW(window, kWrapperProperty)) : nullptr;
}

bool PluginWindowWin::GetSize(int* width, int* height) const {
  RECT r;
  if (!GetWindowRect(window_, &r)) return false;
  *width = r.right - r.left;
  *height = r.bottom - r.top;
  return true;
}

void PluginWindowWin::SendShutdown() {
  if (shutdownSent_) return;
  // The flag is set before the handler runs, so a nested path that reaches SendShutdown again
  // returns at once.
  shutdownSent_ = true;
  if (owner_ != nullptr && owner_->messageHandler != nullptr) {
    TextHandler handler = owner_->messageHandler;
    GuardEntry([&] { handler(owner_, window_, u"shutdown"); });
  }
}

LRESULT CALLBACK PluginWindowWin::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // A null result means the wrapper has already detached, so the message gets default handling.
  auto* self = static_cast<PluginWindowWin*>(GetPropW(window, kWrapperProperty));
  if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  // Copied before the switch, so the message still goes on to the earlier procedure after
  // WM_DESTROY has put it back and removed the property.
  WNDPROC previous = self->previous_;
  switch (message) {
    case WM_COPYDATA: {
      auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
      PluginCore* owner = self->owner_;
      TextHandler handler = owner != nullptr ? owner->messageHandler : nullptr;
      // Any program may send to this window: a text longer than any message
      // of the client is dropped, and nothing thrown leaves the procedure.
      if (handler != nullptr && data != nullptr && data->lpData != nullptr && data->cbData >= 2 &&
          data->cbData / 2 <= kMaxTextArgument + 1) {
        GuardEntry([&] {
          // Never read past what was sent: the text ends at its terminator or
          // at the end of the data, whichever comes first.
          const char16_t* text = static_cast<const char16_t*>(data->lpData);
          // An odd byte count drops its last byte: 11 bytes give 5 units.
          size_t units = data->cbData / 2;
          std::u16string copy(text, units);
          // "ab\0cd" is passed on as "ab". Data with no terminator is used whole, and c_str adds
          // one.
          size_t end = copy.find(u'\0');
          if (end != std::u16string::npos) copy.resize(end);
          handler(owner, reinterpret_cast<HWND>(wParam), copy.c_str());
        });
      }
      break;
    }
    case WM_DESTROY:
      self->SendShutdown();
      SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
      RemovePropW(window, kWrapperProperty);
      break;
    case WM_SIZE: {
      PluginCore* owner = self->owner_;
      ResizeHandler handler = owner != nullptr ? owner->resizeHandler : nullptr;
      if (handler != nullptr) GuardEntry([&] { handler(owner); });
      break;
    }
    case WM_LBUTTONDOWN:
      // The owner's return value is ignored; the message always goes on to the earlier procedure.
      if (self->owner_ != nullptr) self->owner_->OnMouseDown(self);
      break;
    case WM_LBUTTONUP:
      if (self->owner_ != nullptr) self->owner_->OnMouseUp(self);
      break;
    case WM_MOUSEMOVE:
      if (self->owner_ != nullptr) self->owner_->OnMouseMove(self);
      break;
    default:
      break;
  }
  // With no earlier procedure recorded, the default window procedure handles the message.
  return previous != nullptr ? CallWindowProcW(previous, window, message, wParam, lParam)
                             : DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace hm
