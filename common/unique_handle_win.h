// Move-only owner of one Windows handle of any kind: the close function and
// the invalid value come from a traits type, so one template serves HANDLE,
// HWND, HINTERNET, HKEY, HMODULE, SOCKET, CryptoAPI handles and friends; a
// COM interface pointer and a BSTR have owners of their own. Windows build
// only.
#pragma once

#include <winsock2.h>
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <wincrypt.h>
#include <wininet.h>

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

inline void CloseInternetHandle(HINTERNET h) { ::InternetCloseHandle(h); }
inline void CloseRegistryKey(HKEY h) { ::RegCloseKey(h); }
inline SOCKET InvalidSocketValue() { return INVALID_SOCKET; }
inline void CloseSocketHandle(SOCKET s) { ::closesocket(s); }
// CryptoAPI handles are integers; 0 is none.
template <typename H>
inline H ZeroValue() { return 0; }
inline void ReleaseCryptProvider(HCRYPTPROV h) { ::CryptReleaseContext(h, 0); }
inline void DestroyCryptKey(HCRYPTKEY h) { ::CryptDestroyKey(h); }
inline void DestroyCryptHash(HCRYPTHASH h) { ::CryptDestroyHash(h); }

using UniqueHandle = UniqueAny<HandleTraits<HANDLE, NullValue<HANDLE>, CloseKernelHandle>>;
using UniqueFileHandle = UniqueAny<HandleTraits<HANDLE, InvalidHandleValue, CloseKernelHandle>>;
using UniqueFindHandle = UniqueAny<HandleTraits<HANDLE, InvalidHandleValue, CloseFindHandle>>;
using UniqueWindow = UniqueAny<HandleTraits<HWND, NullValue<HWND>, DestroyWindowHandle>>;
using UniqueModule = UniqueAny<HandleTraits<HMODULE, NullValue<HMODULE>, FreeModuleHandle>>;
using UniqueInternet = UniqueAny<HandleTraits<HINTERNET, NullValue<HINTERNET>, CloseInternetHandle>>;
// Only keys this code opened or created: the predefined roots (HKEY_CURRENT_USER
// and the like) are never put in one.
using UniqueRegKey = UniqueAny<HandleTraits<HKEY, NullValue<HKEY>, CloseRegistryKey>>;
using UniqueSocket = UniqueAny<HandleTraits<SOCKET, InvalidSocketValue, CloseSocketHandle>>;
using UniqueCryptProvider = UniqueAny<HandleTraits<HCRYPTPROV, ZeroValue<HCRYPTPROV>, ReleaseCryptProvider>>;
using UniqueCryptKey = UniqueAny<HandleTraits<HCRYPTKEY, ZeroValue<HCRYPTKEY>, DestroyCryptKey>>;
using UniqueCryptHash = UniqueAny<HandleTraits<HCRYPTHASH, ZeroValue<HCRYPTHASH>, DestroyCryptHash>>;

// The two handles CreateProcess hands back, each closed with its owner.
struct UniqueProcessInfo {
  UniqueProcessInfo() = default;
  // Takes both handles of `info`.
  explicit UniqueProcessInfo(const PROCESS_INFORMATION& info)
      : process(info.hProcess), thread(info.hThread), processId(info.dwProcessId) {}
  UniqueHandle process;
  UniqueHandle thread;
  DWORD processId = 0;
};

// An owned COM interface pointer: Release when it goes; copies AddRef.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  // Takes over a reference the caller already holds.
  explicit ComPtr(T* owned) : p_(owned) {}
  ComPtr(const ComPtr& other) : p_(other.p_) {
    if (p_ != nullptr) p_->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~ComPtr() { reset(); }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void reset() {
    if (T* old = std::exchange(p_, nullptr)) old->Release();
  }
  T* release() { return std::exchange(p_, nullptr); }
  // For out-parameters: releases the current pointer and hands out its slot.
  T** put() {
    reset();
    return &p_;
  }
  // The same slot as void**, for QueryInterface and CoCreateInstance.
  void** put_void() { return reinterpret_cast<void**>(put()); }
  // Another interface of the same object; an empty pointer when it has none.
  template <typename U>
  HRESULT As(REFIID iid, ComPtr<U>* out) const {
    if (p_ == nullptr) return E_POINTER;
    return p_->QueryInterface(iid, out->put_void());
  }

 private:
  T* p_ = nullptr;
};

// An owned BSTR.
class UniqueBstr {
 public:
  UniqueBstr() = default;
  explicit UniqueBstr(BSTR owned) : value_(owned) {}
  // A copy of `text`; empty (null) when the allocation fails.
  explicit UniqueBstr(const wchar_t* text) : value_(::SysAllocString(text)) {}
  UniqueBstr(const UniqueBstr&) = delete;
  UniqueBstr& operator=(const UniqueBstr&) = delete;
  UniqueBstr(UniqueBstr&& other) noexcept : value_(other.release()) {}
  UniqueBstr& operator=(UniqueBstr&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~UniqueBstr() { reset(); }

  BSTR get() const { return value_; }
  UINT length() const { return ::SysStringLen(value_); }
  BSTR release() { return std::exchange(value_, nullptr); }
  void reset(BSTR value = nullptr) { ::SysFreeString(std::exchange(value_, value)); }
  BSTR* put() {
    reset();
    return &value_;
  }

 private:
  BSTR value_ = nullptr;
};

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
  HRESULT Result() const { return result_; }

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
