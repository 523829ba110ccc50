/*
 * Turns the page's script calls into typed C++ calls. Invoke looks for a registered entry first,
 * whose wrapper checks the argument count and converts each ScriptValue through ConvertArgument
 * before the method runs. When no entry matches, it answers the generic members from fixed texts
 * and a per-object attribute map. The result is kNoSuchMember only for names that are neither
 * registered nor generic.
 */
#include "plugin/core/script_methods.h"

#include <cmath>
#include <cstdio>

namespace hm {
namespace {

const char16_t kObjectText[] = u"[object NxGamePlugin]";
const char16_t* const kGenericMethods[] = {u"toString", u"getAttribute", u"setAttribute"};

std::u16string Ascii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

}  // namespace

// Whole doubles, booleans as 0 or 1, and texts of optional sign plus decimal digits are accepted;
// any other kind fails.
bool ConvertArgument(const ScriptValue& value, int32_t* out) {
  switch (value.kind) {
    case ScriptValue::Kind::kInt:
      *out = value.intValue;
      return true;
    case ScriptValue::Kind::kBool:
      *out = value.boolValue ? 1 : 0;
      return true;
    case ScriptValue::Kind::kDouble: {
      double d = value.doubleValue;
      // Fractions, NaN, infinities and values outside int32 fail; -0.0 passes and becomes 0.
      if (!std::isfinite(d) || d != std::trunc(d) || d < -2147483648.0 || d > 2147483647.0) return false;
      *out = static_cast<int32_t>(d);
      return true;
    }
    case ScriptValue::Kind::kText: {
      const std::u16string& t = value.text;
      size_t i = 0;
      bool negative = false;
      // A lone sign or empty text fails at the next check, and spaces are never skipped, so " 15"
      // fails.
      if (i < t.size() && (t[i] == u'-' || t[i] == u'+')) negative = t[i++] == u'-';
      if (i == t.size()) return false;
      int64_t n = 0;
      for (; i < t.size(); ++i) {
        if (t[i] < u'0' || t[i] > u'9') return false;
        n = n * 10 + (t[i] - u'0');
        // Capping at 2^31 inside the loop keeps n from overflowing int64 on long digit strings;
        // 2147483648 itself survives so that "-2147483648" can reach INT32_MIN.
        if (n > 2147483648LL) return false;
      }
      if (negative) n = -n;
      // This rejects "+2147483648" and "2147483648", which were allowed through the loop only for
      // the negative case.
      if (n > 2147483647LL) return false;
      *out = static_cast<int32_t>(n);
      return true;
    }
    default:
      return false;
  }
}

bool ConvertArgument(const ScriptValue& value, DualString* out) {
  switch (value.kind) {
    case ScriptValue::Kind::kText:
      // Exactly kMaxTextArgument characters still pass; one more fails.
      if (value.text.size() > kMaxTextArgument) return false;
      *out = value.text.c_str();
      return true;
    case ScriptValue::Kind::kInt:
      *out = Ascii(std::to_string(value.intValue)).c_str();
      return true;
    case ScriptValue::Kind::kBool:
      *out = value.boolValue ? u"true" : u"false";
      return true;
    case ScriptValue::Kind::kDouble: {
      char buffer[64];
      // %.17g gives enough digits for the double to round-trip, so 2.5 prints as "2.5", 1e12 as
      // "1000000000000" and 0.1 as "0.10000000000000001".
      std::snprintf(buffer, sizeof buffer, "%.17g", value.doubleValue);
      *out = Ascii(buffer).c_str();
      return true;
    }
    default:
      return false;
  }
}

// Registered names come first, so a caller indexing the list sees registration order at the front.
std::vector<std::u16string> ScriptMethods::MethodNames() const {
  std::vector<std::u16string> names;
  for (const Entry& e : entries_) names.push_back(e.name);
  for (const char16_t* g : kGenericMethods) names.push_back(g);
  return names;
}

// Rebuilds the whole name list on every call and compares exactly, so names are case-sensitive.
bool ScriptMethods::HasMethod(const std::u16string& name) const {
  for (const std::u16string& n : MethodNames()) {
    if (n == name) return true;
  }
  return false;
}

bool ScriptMethods::HasProperty(const std::u16string& name) const {
  return name == u"value" || name == u"valid";
}

ScriptCall ScriptMethods::Invoke(const std::u16string& name, const std::vector<ScriptValue>& args,
                                 ScriptValue* result, std::u16string* error) {
  // Only the first entry with a matching name is tried; when its arguments don't fit, the call
  // ends here without looking at later entries or generic members of the same name.
  for (const Entry& e : entries_) {
    if (e.name != name) continue;
    // Only ScriptRefusal is caught; any other exception thrown by the method leaves Invoke.
    try {
      if (e.call(args, result)) return ScriptCall::kDone;
    } catch (const ScriptRefusal& refusal) {
      *error = refusal.message;
      return ScriptCall::kBadArguments;
    }
    *error = u"Invalid arguments for method " + name;
    return ScriptCall::kBadArguments;
  }
  // toString answers only when called with no arguments; any other count falls through to the
  // HasMethod check below.
  if (name == u"toString" && args.empty()) {
    *result = ScriptValue::Text(kObjectText);
    return ScriptCall::kDone;
  }
  DualString key, text;
  // A key that was never set gives Void rather than an error.
  if (name == u"getAttribute" && args.size() == 1 && ConvertArgument(args[0], &key)) {
    auto it = attributes_.find(key.Wide());
    *result = it == attributes_.end() ? ScriptValue::Void() : ScriptValue::Text(it->second);
    return ScriptCall::kDone;
  }
  // The value is converted to text, so setAttribute("k", 5) stores "5".
  if (name == u"setAttribute" && args.size() == 2 && ConvertArgument(args[0], &key) &&
      ConvertArgument(args[1], &text)) {
    attributes_[key.Wide()] = text.Wide();
    *result = ScriptValue::Void();
    return ScriptCall::kDone;
  }
  // A generic name reaches here only with the wrong count or types; "value" and "valid" are not in
  // the method list, so invoking them gives kNoSuchMember.
  if (HasMethod(name)) {
    *error = u"Invalid arguments for method " + name;
    return ScriptCall::kBadArguments;
  }
  return ScriptCall::kNoSuchMember;
}

ScriptCall ScriptMethods::GetProperty(const std::u16string& name, ScriptValue* result) const {
  if (name == u"value") {
    *result = ScriptValue::Text(kObjectText);
    return ScriptCall::kDone;
  }
  if (name == u"valid") {
    *result = ScriptValue::Bool(true);
    return ScriptCall::kDone;
  }
  return ScriptCall::kNoSuchMember;
}

}  // namespace hm
