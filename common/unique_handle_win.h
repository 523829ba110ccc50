// Move-only owner of one Windows handle of any kind: the close function and
// the invalid value come from a traits type, so one template serves HANDLE,
// HWND, HINTERNET, HMODULE, SOCKET and friends. Windows build only.
#pragma once

#include <objbase.h>
#include <windows.h>

#include <utility>

namespace hm {

// Traits: `Type`, `Invalid()` and `Close(value)`.
template <typename Traits>
class UniqueAny {
 public:
  using T = typename Traits::Type;
  UniqueAny() = default;
  explicit UniqueAny(T value) : value_(value) {}
  UniqueAny(const UniqueAny&) = delete;
  UniqueAny& operator=(const UniqueAny&) = delete;
  UniqueAny(UniqueAny&& other) noexcept : value_(other.release()) {}
  UniqueAny& operator=(UniqueAny&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~UniqueAny() { reset(); }

  T get() const { return value_; }
  explicit operator bool() const { return value_ != Traits::Invalid(); }
  T release() { return std::exchange(value_, Traits::Invalid()); }
  void reset(T value = Traits::Invalid()) {
    T old = std::exchange(value_, value);
    if (old != Traits::Invalid()) Traits::Close(old);
  }
  // For out-parameters: releases the current value and hands out its slot.
  T* put() {
    reset();
    return &value_;
  }

 private:
  T value_ = Traits::Invalid();
};

template <typename H, H (*InvalidValue)(), void (*CloseFn)(H)>
struct HandleTraits {
  using Type = H;
  static H Invalid() { return InvalidValue(); }
  static void Close(H h) { CloseFn(h); }
};

template <typename H>
inline H NullValue() { return nullptr; }
inline HANDLE InvalidHandleValue() { return INVALID_HANDLE_VALUE; }
inline void CloseKernelHandle(HANDLE h) { ::CloseHandle(h); }
inline void DestroyWindowHandle(HWND h) { ::DestroyWindow(h); }
inline void FreeModuleHandle(HMODULE h) { ::FreeLibrary(h); }
inline void CloseFindHandle(HANDLE h) { ::FindClose(h); }

using UniqueHandle = UniqueAny<HandleTraits<HANDLE, NullValue<HANDLE>, CloseKernelHandle>>;
using UniqueFileHandle = UniqueAny<HandleTraits<HANDLE, InvalidHandleValue, CloseKernelHandle>>;
using UniqueFindHandle = UniqueAny<HandleTraits<HANDLE, InvalidHandleValue, CloseFindHandle>>;
using UniqueWindow = UniqueAny<HandleTraits<HWND, NullValue<HWND>, DestroyWindowHandle>>;
using UniqueModule = UniqueAny<HandleTraits<HMODULE, NullValue<HMODULE>, FreeModuleHandle>>;

// COM on the calling thread for one scope. CoUninitialize is called only when
// this object's CoInitializeEx succeeded (S_OK or S_FALSE), so a thread that
// already runs COM in another model keeps it.
class ScopedComInit {
 public:
  explicit ScopedComInit(DWORD model = COINIT_APARTMENTTHREADED) : result_(::CoInitializeEx(nullptr, model)) {}
  ~ScopedComInit() {
    if (SUCCEEDED(result_)) ::CoUninitialize();
  }
  ScopedComInit(const ScopedComInit&) = delete;
  ScopedComInit& operator=(const ScopedComInit&) = delete;
  // COM can be used on this thread (initialised here, or before in another model).
  bool Usable() const { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }

 private:
  HRESULT result_;
};

// Runs a callable when the scope ends, unless dismissed.
template <typename F>
class ScopeExit {
 public:
  explicit ScopeExit(F f) : f_(std::move(f)) {}
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;
  ~ScopeExit() {
    if (active_) f_();
  }
  void Dismiss() { active_ = false; }

 private:
  F f_;
  bool active_ = true;
};

}  // namespace hm
