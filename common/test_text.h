// Test helper: a DualString as text a test can compare and print.
#pragma once

#include <string>

#include "common/dual_string.h"

namespace hm {

// The narrow form, or "<none>" for a string without text.
inline std::string NarrowOrNone(DualString s) { return s.HasText() ? std::string(s.Narrow()) : std::string("<none>"); }

}  // namespace hm
