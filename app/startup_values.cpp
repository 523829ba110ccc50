#include "app/startup_values.h"

namespace hm {

StartupValues startupValues;

}  // namespace hm
