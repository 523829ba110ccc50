/*
 * Keeps the game instance records in creation order: the first is borrowed from the caller, and
 * each later one is created and owned here the first time its owner key is asked for. A current
 * pointer is moved by Switch, which tells the old instance to hide and the new one to show.
 */
#include "client/game_instances.h"

namespace hm {

GameInstances::GameInstances(GameInstance& first) : current_(&first) { all_.push_back(&first); }

GameInstance* GameInstances::FindOrCreate(uintptr_t key, InstanceEffects& effects) {
  for (GameInstance* instance : all_) {
    if (instance->ownerKey == key) return instance;
  }
  owned_.emplace_back(new GameInstance);
  GameInstance* created = owned_.back().get();
  created->ownerKey = key;
  all_.push_back(created);
  effects.CreateTab(*created);
  return created;
}

GameInstance* GameInstances::Current() {
  if (current_ == nullptr && !all_.empty()) current_ = all_.front();
  return current_;
}

void GameInstances::Switch(GameInstance* target, InstanceEffects& effects) {
  GameInstance* current = Current();
  if (current != nullptr && current != target) {
    effects.SendToInstance(*current, DualString(u"hide,1;"));
    effects.ShowInstanceWindow(*current, false);
    current_ = target;
    if (target != nullptr) {
      effects.ShowInstanceWindow(*target, true);
      effects.SendToInstance(*target, DualString(u"hide,0;"));
    }
  }
  // Set even when nothing was told, so Switch(nullptr) hides the old instance and leaves none
  // current, and Current then falls back to the first record.
  current_ = target;
}

}  // namespace hm
