/*
 * Looks up the executable's path on Linux through /proc/self/exe.
 */
#include "common/module_path.h"

#include <unistd.h>

#include <string>

#include "common/codepage.h"

namespace hm {

DualString ModulePath() {
  char buffer[4096];
  // readlink writes no terminator; n gives the length, and 0 or -1 yields an empty text.
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return DualString(u"");
  std::u16string text(buffer, buffer + n);  // Linux paths here are ASCII
  return DualString(text.c_str());
}

}  // namespace hm
