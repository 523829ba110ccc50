// The character files a player's slot needs before the game can start.
#pragma once

#include <cstdint>

#include "common/dual_string.h"

namespace hm {

// True when `name` (a manifest "file" value) contains
// "data/GameResources/Characters/" and the text after that prefix is exactly
// one of the six files of character slot `slot` (1 to 4); false for any other
// slot.
bool IsFirstCharacterResource(const DualString& name, int32_t slot);

// Whether a key (NormalizePath) may be the key of such a name: it begins
// with the characters' folder. A cheap test before the name is looked at.
bool MayBeCharacterResourceKey(std::u16string_view key);

}  // namespace hm
