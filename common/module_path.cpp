/*
 * Reduces the executable's path to its bare name, e.g. "C:\app\tool.exe" becomes "tool".
 */
#include "common/module_path.h"

#include <string>

namespace hm {

DualString ModuleBaseName() {
  DualString path = ModulePath();
  std::u16string text(path.Wide());
  size_t slash = text.find_last_of(u"\\/");
  if (slash != std::u16string::npos) text.erase(0, slash + 1);
  size_t dot = text.rfind(u'.');
  // dot > 0 keeps a leading dot, so ".hidden" stays whole.
  if (dot != std::u16string::npos && dot > 0) text.erase(dot);
  return DualString(text.c_str());
}

}  // namespace hm
