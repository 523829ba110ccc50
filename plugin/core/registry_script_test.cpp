/*
 * Tests the registry script parser on an inline script that uses flags, default values, named text
 * and number values and %NAME% replacements, on a table of malformed scripts that must all fail,
 * and on the two registration scripts read from the source tree. The checks walk the parsed tree
 * with a name lookup over a key's children.
 */
#include "plugin/core/registry_script.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace hm {
namespace {

// The MODULE text holds an apostrophe, so the first test checks that a replaced value containing a
// quote comes through intact inside a quoted script value.
const std::map<std::u16string, std::u16string> kReplacements = {
    {u"MODULE", u"C:\\it's\\npNxGamePlugin.dll"}, {u"APPID", u"{A}"}, {u"THREADING", u"Apartment"},
    {u"LIBID", u"{L}"}, {u"CLSID", u"{C}"}};

// Widens byte by byte, each byte becoming one char16_t, which gives the right text only for ASCII
// input.
std::u16string Ascii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Reads a script file as bytes from the source directory named by the environment; when the
// variable is unset it records a failed expectation and returns empty text, which the later parse
// check then also reports.
std::u16string SourceScript(const char* name) {
  const char* root = std::getenv("HAULMARK_SOURCE_DIR");
  EXPECT_NE(root, nullptr) << "run through ctest";
  if (root == nullptr) return u"";
  std::ifstream in(std::string(root) + "/plugin/npNxGamePlugin/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return Ascii(s.str());
}

// Linear search of the direct children only; returns the first key with an exactly equal name, or
// null when none matches.
const RegistryKey* Child(const RegistryKey& key, const std::u16string& name) {
  for (const RegistryKey& c : key.children) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

TEST(RegistryScript, ParsesKeysValuesFlagsAndReplacements) {
  RegistryScript script;
  std::string error;
  ASSERT_TRUE(ParseRegistryScript(
      u"HKCR { NoRemove CLSID { ForceRemove '%CLSID%' = s 'Name' { InprocServer32 = s '%MODULE%' "
      u"{ val ThreadingModel = s '%THREADING%' } val Count = d '131473' Control } } }",
      kReplacements, &script, &error))
      << error;
  ASSERT_EQ(script.roots.size(), 1u);
  const RegistryKey* clsid = Child(script.roots[0], u"CLSID");
  ASSERT_NE(clsid, nullptr);
  EXPECT_EQ(clsid->flag, RegistryKey::Flag::kNoRemove);
  const RegistryKey* control = Child(*clsid, u"{C}");
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(control->flag, RegistryKey::Flag::kForceRemove);
  EXPECT_EQ(control->defaultValue.text, u"Name");
  EXPECT_EQ(Child(*control, u"InprocServer32")->defaultValue.text, u"C:\\it's\\npNxGamePlugin.dll");
  EXPECT_EQ(Child(*control, u"InprocServer32")->values[0].text, u"Apartment");
  EXPECT_TRUE(control->values[0].isNumber);
  EXPECT_EQ(control->values[0].number, 131473u);
  // "Control" has no value and no block, so a bare name must still become a child key.
  EXPECT_NE(Child(*control, u"Control"), nullptr);
}

// Each script breaks one rule: an unclosed brace, an unknown value type, an unknown replacement, a
// non-digit number, an unterminated quote, a root without a block, and a val without a name.
TEST(RegistryScript, ErrorsTable) {
  const char16_t* bad[] = {u"HKCR { a = s 'x' ", u"HKCR { a = x 'y' }", u"HKCR { '%NOPE%' }",
                           u"HKCR { a = d '12x' }", u"HKCR { 'open }", u"HKCR a", u"HKCR { val = s 'x' }"};
  for (const char16_t* text : bad) {
    RegistryScript script;
    std::string error;
    EXPECT_FALSE(ParseRegistryScript(text, kReplacements, &script, &error)) << std::string(text, text + 12);
  }
}

// Only success and a non-empty root list are checked here; the structure of these files is not.
TEST(RegistryScript, ThePluginsScriptsParse) {
  for (const char* name : {"registration_101.rgs", "registration_103.rgs"}) {
    RegistryScript script;
    std::string error;
    EXPECT_TRUE(ParseRegistryScript(SourceScript(name), kReplacements, &script, &error)) << name << ": " << error;
    EXPECT_FALSE(script.roots.empty()) << name;
  }
}

}  // namespace
}  // namespace hm
