// Registration scripts in the registrar's text form:
//   ROOT { [NoRemove|ForceRemove] name [= s 'text' | = d 'number'] [{ ... }] ...
//          val name = s 'text' | d 'number' }
// Names and values may be quoted with '...' ('' is a quote); %NAME% is
// replaced from a table before parsing.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace hm {

struct RegistryValue {
  std::u16string name;  // empty: the key's default value
  bool isNumber = false;
  std::u16string text;
  uint32_t number = 0;
};

struct RegistryKey {
  enum class Flag { kNormal, kNoRemove, kForceRemove };
  Flag flag = Flag::kNormal;
  std::u16string name;
  bool hasDefault = false;
  RegistryValue defaultValue;
  std::vector<RegistryValue> values;
  std::vector<RegistryKey> children;
};

// Roots are keys too ("HKCR", "HKCU").
struct RegistryScript {
  std::vector<RegistryKey> roots;
};

// Parses the script after replacing every %NAME% found in `replacements`;
// false with `error` set on a syntax error or an unknown %NAME%.
bool ParseRegistryScript(const std::u16string& text, const std::map<std::u16string, std::u16string>& replacements,
                         RegistryScript* script, std::string* error);

}  // namespace hm
