// Idle-time prefetch: once the first download is over, the game resources
// still missing are requested a few at a time, scene objects first
// ("data/xml/AdvLoadSceneObjects.xml"), then every other resource of the
// manifest, and only while nothing else is being downloaded.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <deque>

#include "common/dual_string.h"

namespace hm {

class DownloadEngine;
class DownloadScheduler;
class SchedulerHost;

class Prefetch {
 public:
  // Collects the names once, after the first download: missing scene
  // objects under "data\gameresources", then missing resources of the
  // engine's tasks.
  void Build(DownloadEngine& engine, const DualString& home);
  // One step of every tick: a batch of at most three requests on every third
  // tick on which a game client is attached and nothing else downloads.
  void Feed(DownloadScheduler& scheduler, DownloadEngine& engine, SchedulerHost& host);

  // Normalised relative names still to request, in order.
  std::deque<DualString> names;
  float tickCounter = 0.0f;
};

}  // namespace hm
