/*
 * Recognises the six character files of each of the four player slots by matching a manifest name
 * against a fixed table. A cheap folder-prefix test on normalized keys can rule names out before
 * the full comparison.
 */
#include "download/character_files.h"

#include <string>

namespace hm {
namespace {

constexpr const char16_t* kPrefix = u"data/GameResources/Characters/";

// Mini model, hair, face, legs, armour and weapon of each class.
constexpr const char16_t* kSlotFiles[4][6] = {
    {u"player/DS/DSmini.tresource", u"player/DS/DS_part/Ds_hair_06.tresource",
     u"player/DS/DS_part/Ds_face_00.tresource", u"player/DS/DS_part/Ds_leg_06.tresource",
     u"player/DS/DS_part/Ds_armor_06.tresource", u"weapon/DS/DS_06.tresource"},
    {u"player/YX/YXmini.tresource", u"player/YX/YX_part/Yx_hair_06.tresource",
     u"player/YX/YX_part/Yx_face_00.tresource", u"player/YX/YX_part/Yx_leg_06.tresource",
     u"player/YX/YX_part/Yx_armor_06.tresource", u"weapon/YX/YX_06.tresource"},
    {u"player/LR/LRmini.tresource", u"player/LR/LR_part/Lr_hair_06.tresource",
     u"player/LR/LR_part/Lr_face_00.tresource", u"player/LR/LR_part/Lr_leg_06.tresource",
     u"player/LR/LR_part/Lr_armor_06.tresource", u"weapon/LR/LR_06.tresource"},
    {u"player/FS/FSmini.tresource", u"player/FS/FS_part/Fs_hair_05.tresource",
     u"player/FS/FS_part/Fs_face_00.tresource", u"player/FS/FS_part/Fs_leg_05.tresource",
     u"player/FS/FS_part/Fs_armor_05.tresource", u"weapon/FS/FS_05.tresource"},
};

}  // namespace

bool MayBeCharacterResourceKey(std::u16string_view key) {
  // Built once, on the first call, by normalizing the prefix the same way keys are normalized, so
  // the comparison below sees both in one form.
  static const std::u16string folder = [] {
    DualString prefix(kPrefix);
    prefix.NormalizePath();
    return std::u16string(prefix.View());
  }();
  // substr clamps to the key's length, so a key shorter than the folder simply compares unequal.
  return key.substr(0, folder.size()) == folder;
}

bool IsFirstCharacterResource(const DualString& name, int32_t slot) {
  // Slot numbers are 1-based; row slot - 1 of kSlotFiles holds that slot's files.
  if (slot < 1 || slot > 4) return false;
  int32_t position = name.Find(kPrefix);
  if (position < 0) return false;
  DualString copy(name);
  // The prefix is taken by its length from the start of the name, as the
  // game's names always begin with it.
  std::u16string rest(copy.Wide());
  size_t prefixLength = std::char_traits<char16_t>::length(kPrefix);
  rest = rest.size() > prefixLength ? rest.substr(prefixLength) : std::u16string();
  for (const char16_t* file : kSlotFiles[slot - 1]) {
    // The comparison is exact and case-sensitive, so a file name with different letter case is not
    // a match.
    if (rest == file) return true;
  }
  return false;
}

}  // namespace hm
