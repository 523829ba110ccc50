// What the micro-client asks of the operator's signed statements beyond the
// signature: the game they must name, and the player's own record of the
// highest serials accepted (the home directory keeps the other).
#pragma once

#include <string>

#include "common/dual_string.h"

namespace hm {

// The configuration's "gamename" (UTF-8), the demo game's name when it is
// not set.
std::string ConfiguredGameName();

// The record in the player's profile: UserProfileDirectory() +
// "Haulmark\accepted_serials.txt".
DualString PlayerSerialRecord();

}  // namespace hm
