// Native build: there are no drive letters. The system drive reads as "C" and
// the profile directory is the HOME directory in "\" form, so that paths
// built on it name real files (see common/file_open.h).
#include <stdlib.h>

#include <cstring>
#include <string>

#include "app/directories.h"
#include "common/codepage.h"
#include "common/module_path.h"

namespace hm {
namespace {

std::u16string WithBackslashes(DualString path) {
  std::u16string text(path.Wide(), path.length);
  for (char16_t& c : text) {
    if (c == u'/') c = u'\\';
  }
  return text;
}

std::string NarrowName(const char16_t* name) {
  std::string out;
  for (; name != nullptr && *name != 0; ++name) out += static_cast<char>(*name);
  return out;
}

}  // namespace

namespace detail {

DualString ExecutablePath() { return DualString(WithBackslashes(ModulePath()).c_str()); }

DualString SystemDirectory() { return DualString(u"C:\\Windows\\system32"); }

DualString ProfileDirectory() {
  const char* home = getenv("HOME");
  std::u16string text = WithBackslashes(DualString(home != nullptr ? home : "/tmp"));
  if (text.empty() || text.back() != u'\\') text += u'\\';
  return DualString(text.c_str());
}

}  // namespace detail

DualString EnvironmentVariable(const char16_t* name) {
  const char* value = getenv(NarrowName(name).c_str());
  if (value == nullptr) return DualString();
  std::u16string wide = WidenAnsi(value, std::strlen(value));
  return DualString(wide.c_str());
}

bool SetEnvironmentVariableText(const char16_t* name, const DualString& value) {
  std::string key = NarrowName(name);
  if (!value.HasText()) return unsetenv(key.c_str()) == 0;
  DualString copy(value);
  return setenv(key.c_str(), copy.Narrow(), 1) == 0;
}

}  // namespace hm
