/*
 * Checks IsFirstCharacterResource against a table of names and slots. The cases cover a match in
 * the right slot, the same file in another slot, a wrong file, different letter case, slots 0 and
 * 5 out of range, and a name outside the characters' folder.
 */
#include "download/character_files.h"

#include <gtest/gtest.h>

namespace hm {
namespace {

TEST(IsFirstCharacterResource, SlotTable) {
  struct Case {
    const char16_t* name;
    int32_t slot;
    bool expected;
  } cases[] = {
      {u"data/GameResources/Characters/player/LR/LRmini.tresource", 3, true},
      {u"data/GameResources/Characters/player/LR/LRmini.tresource", 2, false},
      {u"data/GameResources/Characters/weapon/FS/FS_05.tresource", 4, true},
      {u"data/GameResources/Characters/player/DS/DS_part/Ds_hair_06.tresource", 1, true},
      {u"data/GameResources/Characters/player/DS/DS_part/Ds_hair_01.tresource", 1, false},
      {u"data/GameResources/Characters/player/ds/dsmini.tresource", 1, false},  // exact case
      {u"data/GameResources/Characters/player/YX/YXmini.tresource", 0, false},
      {u"data/GameResources/Characters/player/YX/YXmini.tresource", 5, false},
      {u"data/GameResources/Scene/player/YX/YXmini.tresource", 2, false},
  };
  for (const Case& c : cases) {
    // The name and slot are printed with any failure so the failing row can be found.
    EXPECT_EQ(IsFirstCharacterResource(DualString(c.name), c.slot), c.expected)
        << DualString(c.name).Narrow() << " slot " << c.slot;
  }
}

}  // namespace
}  // namespace hm
