/*
 * Tests the method table through a small set of registered methods that record their calls in a
 * shared counter. The tests check the argument conversion table, that badly typed or counted calls
 * never reach a method, that a method's refusal reaches the caller, how each result type is
 * wrapped, and the generic members.
 */
#include "plugin/core/script_methods.h"

#include <gtest/gtest.h>

namespace hm {
namespace {

using Kind = ScriptValue::Kind;

// Shared by every method in one table; count shows whether, and how often, any method really ran.
struct Calls {
  int count = 0;
  std::u16string lastText;
  int32_t lastInt = 0;
};

// Covers one result type per method (void, bool, int32_t, float) with zero, one or two arguments;
// the table is returned by value, and the lambdas keep only the Calls pointer.
ScriptMethods MakeTable(Calls* calls) {
  ScriptMethods m;
  m.Register(u"Init", std::function<void(int32_t)>([calls](int32_t v) { ++calls->count; calls->lastInt = v; }));
  m.Register(u"Two", std::function<bool(DualString, DualString)>([calls](DualString a, DualString b) {
               ++calls->count;
               calls->lastText = std::u16string(a.Wide()) + u"|" + b.Wide();
               return true;
             }));
  m.Register(u"Count", std::function<int32_t()>([calls]() { return ++calls->count; }));
  m.Register(u"Fraction", std::function<float()>([]() { return 0.25f; }));
  return m;
}

// One row per kind and edge case: the same value is converted both to an integer and to text, and
// the expected value is checked only when the conversion should succeed.
TEST(ScriptMethods, ArgumentConversionTable) {
  struct Case {
    ScriptValue value;
    bool intOk;
    int32_t intValue;
    bool textOk;
    const char16_t* text;
  } cases[] = {
      {ScriptValue::Int(-7), true, -7, true, u"-7"},
      {ScriptValue::Double(32), true, 32, true, u"32"},
      {ScriptValue::Double(2.5), false, 0, true, u"2.5"},
      {ScriptValue::Double(1e12), false, 0, true, u"1000000000000"},
      {ScriptValue::Bool(true), true, 1, true, u"true"},
      {ScriptValue::Text(u"15"), true, 15, true, u"15"},
      {ScriptValue::Text(u"15x"), false, 0, true, u"15x"},
      {ScriptValue::Text(u""), false, 0, true, u""},
      {ScriptValue::Text(u"2147483648"), false, 0, true, u"2147483648"},
      {ScriptValue::Text(u"-2147483648"), true, INT32_MIN, true, u"-2147483648"},
      {ScriptValue::Null(), false, 0, false, u""},
      {ScriptValue::Void(), false, 0, false, u""},
      {ScriptValue::Object(), false, 0, false, u""},
  };
  int n = 0;
  for (const Case& c : cases) {
    int32_t i = 0;
    DualString t;
    EXPECT_EQ(ConvertArgument(c.value, &i), c.intOk) << n;
    if (c.intOk) {
      EXPECT_EQ(i, c.intValue) << n;
    }
    EXPECT_EQ(ConvertArgument(c.value, &t), c.textOk) << n;
    if (c.textOk) {
      EXPECT_TRUE(t == c.text) << n;
    }
    ++n;
  }
}

// The final count of zero proves that every failing case is rejected before the registered method
// runs, including an over-long text in the first argument.
TEST(ScriptMethods, WrongCountOrTypeNeverReachesTheMethod) {
  Calls calls;
  ScriptMethods m = MakeTable(&calls);
  ScriptValue result;
  std::u16string error;
  struct Case {
    const char16_t* name;
    std::vector<ScriptValue> args;
    ScriptCall expected;
  } cases[] = {
      {u"Init", {}, ScriptCall::kBadArguments},
      {u"Init", {ScriptValue::Int(1), ScriptValue::Int(2)}, ScriptCall::kBadArguments},
      {u"Init", {ScriptValue::Text(u"abc")}, ScriptCall::kBadArguments},
      {u"Init", {ScriptValue::Object()}, ScriptCall::kBadArguments},
      {u"Two", {ScriptValue::Text(u"a")}, ScriptCall::kBadArguments},
      {u"Two", {ScriptValue::Text(u"a"), ScriptValue::Null()}, ScriptCall::kBadArguments},
      {u"Two", {ScriptValue::Text(std::u16string(kMaxTextArgument + 1, u'x')), ScriptValue::Int(1)},
       ScriptCall::kBadArguments},
      {u"Count", {ScriptValue::Int(1)}, ScriptCall::kBadArguments},
      {u"init", {ScriptValue::Int(1)}, ScriptCall::kNoSuchMember},  // names are case-sensitive
      {u"Missing", {}, ScriptCall::kNoSuchMember},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(m.Invoke(c.name, c.args, &result, &error), c.expected);
  }
  EXPECT_EQ(calls.count, 0);
}

// The method's ScriptRefusal message replaces the generic "Invalid arguments" text, and the result
// code is still kBadArguments.
TEST(ScriptMethods, AMethodsRefusalReachesThePageAsItsError) {
  ScriptMethods m;
  m.Register(u"Start", std::function<bool(DualString)>([](DualString) -> bool {
               throw ScriptRefusal{u"this page may not start programs"};
             }));
  ScriptValue result;
  std::u16string error;
  EXPECT_EQ(m.Invoke(u"Start", {ScriptValue::Text(u"a")}, &result, &error), ScriptCall::kBadArguments);
  EXPECT_EQ(error, u"this page may not start programs");
  // The longest accepted text still reaches the method's conversion.
  DualString longest;
  // The limit is inclusive: a text of exactly kMaxTextArgument characters converts.
  EXPECT_TRUE(ConvertArgument(ScriptValue::Text(std::u16string(kMaxTextArgument, u'x')), &longest));
}

TEST(ScriptMethods, TypedCallsAndResults) {
  Calls calls;
  ScriptMethods m = MakeTable(&calls);
  ScriptValue result;
  std::u16string error;
  // Double(32) is whole, so it converts to the int32_t argument.
  ASSERT_EQ(m.Invoke(u"Init", {ScriptValue::Double(32)}, &result, &error), ScriptCall::kDone);
  EXPECT_EQ(calls.lastInt, 32);
  EXPECT_EQ(result.kind, Kind::kVoid);
  // Int(3) in the second text argument prints as "3"; non-ASCII text passes through unchanged.
  ASSERT_EQ(m.Invoke(u"Two", {ScriptValue::Text(u"\u4e2d"), ScriptValue::Int(3)}, &result, &error),
            ScriptCall::kDone);
  EXPECT_EQ(calls.lastText, u"\u4e2d|3");
  EXPECT_EQ(result.kind, Kind::kBool);
  // Count returns 3 because Init and Two have already raised the counter to 2 before its own
  // increment.
  ASSERT_EQ(m.Invoke(u"Count", {}, &result, &error), ScriptCall::kDone);
  EXPECT_EQ(result.kind, Kind::kInt);
  EXPECT_EQ(result.intValue, 3);
  ASSERT_EQ(m.Invoke(u"Fraction", {}, &result, &error), ScriptCall::kDone);
  EXPECT_EQ(result.kind, Kind::kDouble);
  EXPECT_DOUBLE_EQ(result.doubleValue, 0.25);
  std::vector<std::u16string> names = m.MethodNames();
  // Registered names keep their order at the front of the list, so index 3 is the fourth
  // registration and the generic names follow.
  EXPECT_EQ(names[0], u"Init");
  EXPECT_EQ(names[3], u"Fraction");
}

TEST(ScriptMethods, GenericMembers) {
  Calls calls;
  ScriptMethods m = MakeTable(&calls);
  ScriptValue result;
  std::u16string error;
  EXPECT_EQ(m.Invoke(u"toString", {}, &result, &error), ScriptCall::kDone);
  EXPECT_EQ(result.kind, Kind::kText);
  EXPECT_EQ(m.Invoke(u"setAttribute", {ScriptValue::Text(u"k"), ScriptValue::Int(5)}, &result, &error),
            ScriptCall::kDone);
  EXPECT_EQ(m.Invoke(u"getAttribute", {ScriptValue::Text(u"k")}, &result, &error), ScriptCall::kDone);
  EXPECT_EQ(result.text, u"5");
  // getAttribute is generic, so a call with the wrong count is bad arguments rather than an
  // unknown member.
  EXPECT_EQ(m.Invoke(u"getAttribute", {}, &result, &error), ScriptCall::kBadArguments);
  EXPECT_TRUE(m.HasProperty(u"valid"));
  EXPECT_EQ(m.GetProperty(u"valid", &result), ScriptCall::kDone);
  EXPECT_TRUE(result.boolValue);
  EXPECT_EQ(m.GetProperty(u"value", &result), ScriptCall::kDone);
  EXPECT_EQ(m.GetProperty(u"nope", &result), ScriptCall::kNoSuchMember);
}

}  // namespace
}  // namespace hm
