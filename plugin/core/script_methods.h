// The scriptable object's method table: methods registered by name with a
// typed function of zero to three arguments (32-bit integers and texts), the
// page's values converted to the declared types, and the generic members
// every scriptable object answers ("toString", "getAttribute",
// "setAttribute", "value", "valid"). Portable; the NPAPI and COM sides of the
// host layer translate their variants to ScriptValue and back.
// Browser thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/dual_string.h"

namespace hm {

struct ScriptValue {
  enum class Kind { kVoid, kNull, kBool, kInt, kDouble, kText, kObject };
  Kind kind = Kind::kVoid;
  bool boolValue = false;
  int32_t intValue = 0;
  double doubleValue = 0;
  std::u16string text;

  static ScriptValue Void() { return ScriptValue(); }
  static ScriptValue Null() { return Make(Kind::kNull); }
  static ScriptValue Bool(bool v) { ScriptValue s = Make(Kind::kBool); s.boolValue = v; return s; }
  static ScriptValue Int(int32_t v) { ScriptValue s = Make(Kind::kInt); s.intValue = v; return s; }
  static ScriptValue Double(double v) { ScriptValue s = Make(Kind::kDouble); s.doubleValue = v; return s; }
  static ScriptValue Text(std::u16string v) { ScriptValue s = Make(Kind::kText); s.text = std::move(v); return s; }
  static ScriptValue Object() { return Make(Kind::kObject); }

 private:
  static ScriptValue Make(Kind k) { ScriptValue s; s.kind = k; return s; }
};

// Conversions of the page's values; false when the value cannot be converted.
// Integers: whole numbers in range, booleans, texts holding a decimal integer.
// Texts: texts, numbers and booleans (as the page would print them).
bool ConvertArgument(const ScriptValue& value, int32_t* out);
bool ConvertArgument(const ScriptValue& value, DualString* out);

enum class ScriptCall { kDone, kNoSuchMember, kBadArguments };

// The longest text argument a method takes (characters); a longer one is
// refused like a value of the wrong type, before the method runs.
constexpr size_t kMaxTextArgument = 64 * 1024;

// Thrown by a method that refuses the page's call (a page the page check does
// not allow): the page gets `message` as a script exception.
struct ScriptRefusal {
  std::u16string message;
};

class ScriptMethods {
 public:
  template <typename R, typename... A>
  void Register(const char16_t* name, std::function<R(A...)> method) {
    static_assert(sizeof...(A) <= 3, "at most three arguments");
    Entry entry;
    entry.name = name;
    entry.call = [method](const std::vector<ScriptValue>& args, ScriptValue* result) {
      return CallTyped<R, A...>(method, args, result, std::index_sequence_for<A...>());
    };
    entries_.push_back(std::move(entry));
  }

  // Registered names in registration order; then the generic ones.
  std::vector<std::u16string> MethodNames() const;
  bool HasMethod(const std::u16string& name) const;
  bool HasProperty(const std::u16string& name) const;

  // A call of a registered or generic method; on kBadArguments `error` says
  // why (wrong arguments, or the method's own ScriptRefusal).
  ScriptCall Invoke(const std::u16string& name, const std::vector<ScriptValue>& args,
                    ScriptValue* result, std::u16string* error);
  ScriptCall GetProperty(const std::u16string& name, ScriptValue* result) const;

 private:
  using Caller = std::function<bool(const std::vector<ScriptValue>&, ScriptValue*)>;
  struct Entry {
    std::u16string name;
    Caller call;
  };

  template <typename R, typename... A, size_t... I>
  static bool CallTyped(const std::function<R(A...)>& method, const std::vector<ScriptValue>& args,
                        ScriptValue* result, std::index_sequence<I...>) {
    if (args.size() != sizeof...(A)) return false;
    std::tuple<std::decay_t<A>...> converted;
    bool ok = true;
    (void)std::initializer_list<int>{(ok = ok && ConvertArgument(args[I], &std::get<I>(converted)), 0)...};
    if (!ok) return false;
    *result = Wrap<R>(method, converted, std::index_sequence<I...>());
    return true;
  }

  template <typename R, typename F, typename T, size_t... I>
  static ScriptValue Wrap(const F& method, T& args, std::index_sequence<I...>) {
    if constexpr (std::is_void<R>::value) {
      method(std::get<I>(args)...);
      return ScriptValue::Void();
    } else if constexpr (std::is_same<R, bool>::value) {
      return ScriptValue::Bool(method(std::get<I>(args)...));
    } else if constexpr (std::is_same<R, int32_t>::value) {
      return ScriptValue::Int(method(std::get<I>(args)...));
    } else {
      static_assert(std::is_same<R, float>::value, "results: none, bool, int32_t or float");
      return ScriptValue::Double(static_cast<double>(method(std::get<I>(args)...)));
    }
  }

  std::vector<Entry> entries_;
  std::map<std::u16string, std::u16string> attributes_;
};

}  // namespace hm
