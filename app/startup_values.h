// Values that start-up decides once, from the program directory's name and
// the command line, before the main dialog exists, and that the configuration
// and directory code consult. Written on the user-interface thread during
// start-up; afterwards only ReadConfig writes (platformType, to 1, from any
// thread), hence the atomic.
#pragma once

#include <atomic>
#include <cstdint>

#include "common/dual_string.h"

namespace hm {

struct StartupValues {
  // 2 or 100 for a channel directory, 1 for the partner platform, else 0.
  // 1 selects the partner configuration file and login address.
  std::atomic<int32_t> platformType{0};
  bool dpFlag = false;       // "DP=1": the install directory never counts as new
  bool channelFlag = false;  // the program directory's name contains "q!"
  DualString channelCode;    // the text after that name's "!"
};

extern StartupValues startupValues;

}  // namespace hm
