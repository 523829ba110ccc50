// The game instances: one record per game client the micro-client runs, in
// creation order, and the current one. The first record is the command
// line's (owned by start-up); the others are made by FindOrCreate and owned
// here. Records are never freed before the list goes.
//
// Threading: the user-interface thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "app/launch_records.h"
#include "common/dual_string.h"

namespace hm {

// What switching and adding instances does outside the list.
class InstanceEffects {
 public:
  virtual ~InstanceEffects() = default;
  // Writes `text` as it is to the instance's game-client connection, if any.
  virtual void SendToInstance(GameInstance& instance, const DualString& text) = 0;
  // Shows or hides the instance's game-client window, if any.
  virtual void ShowInstanceWindow(GameInstance& instance, bool show) = 0;
  // A new instance's tab (named by its key in decimal, labelled "未命名").
  virtual void CreateTab(GameInstance& instance) = 0;
};

class GameInstances {
 public:
  // `first` (not owned) is the command line's instance; it is current.
  explicit GameInstances(GameInstance& first);
  GameInstances(const GameInstances&) = delete;
  GameInstances& operator=(const GameInstances&) = delete;

  // The record whose owner key is `key`; else a new one (start values, the
  // key), appended with its tab.
  GameInstance* FindOrCreate(uintptr_t key, InstanceEffects& effects);
  // The current instance; the first when none was made current.
  GameInstance* Current();
  // Makes `target` current. When another instance was current: "hide,1;" to
  // it and its window hidden, then "hide,0;" to `target` and its window
  // shown. Switching to the current instance tells no one.
  void Switch(GameInstance* target, InstanceEffects& effects);

  GameInstance& First() { return *all_.front(); }
  const std::vector<GameInstance*>& All() const { return all_; }
  size_t Count() const { return all_.size(); }

 private:
  std::vector<GameInstance*> all_;
  std::vector<std::unique_ptr<GameInstance>> owned_;
  GameInstance* current_ = nullptr;
};

}  // namespace hm
