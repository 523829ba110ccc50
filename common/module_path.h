// Full path of the running executable (UTF-16).
#pragma once

#include "common/dual_string.h"

namespace hm {

DualString ModulePath();
// File name of the running executable without directory and extension.
DualString ModuleBaseName();

}  // namespace hm
