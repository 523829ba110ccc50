// The browser and COM call the plug-in through C interfaces that cannot
// carry a C++ exception: every entry point runs its body through GuardEntry,
// which turns anything thrown into the entry point's error value.
#pragma once

#include <type_traits>
#include <utility>

namespace hm {

namespace detail {
template <typename T>
struct SameType {
  using type = T;
};
}  // namespace detail

// The body's result, or `onError` when it throws. The result type is the
// body's; `onError` is converted to it.
template <typename Body, typename R = std::invoke_result_t<Body&>>
R GuardEntry(typename detail::SameType<R>::type onError, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return onError;
  }
}

// For entry points without a result: anything thrown ends the call.
template <typename Body>
void GuardEntry(Body&& body) noexcept {
  try {
    body();
  } catch (...) {
  }
}

}  // namespace hm
