// Test helper: a home directory of its own (HomeDirectory() answers
// <temp>\profile\home\), a RecordingHost, the engine's shared state reset,
// and currentServer pointing at the loopback servers. Everything is given
// back when the object goes away.
#pragma once

#include <string>

#include "app/config_test_support.h"
#include "app/home_directory.h"
#include "app/launch_records.h"
#include "download/download_host.h"
#include "download/engine_state.h"
#include "download/local_list.h"
#include "download/manifest.h"
#include "download/testing/test_servers.h"

namespace hm {
namespace testing {

class EngineSandbox {
 public:
  EngineSandbox() {
    config.WriteProgramConfig("apppath=home\\\r\n");
    CreatePathDirectories(ConfigSandbox::Join(config.profileDirectory, u"home\\"));
    home = HomeDirectory();
    SetDownloadHost(&host);
    ResetEngine();
  }
  ~EngineSandbox() {
    ResetEngine();
    SetDownloadHost(nullptr);
  }
  EngineSandbox(const EngineSandbox&) = delete;
  EngineSandbox& operator=(const EngineSandbox&) = delete;

  // home + relative ("\" separators).
  DualString Home(const char16_t* relative) const { return ConfigSandbox::Join(home, relative); }
  // The time record so far (narrow code page text).
  std::string TimeRecord() const { return ReadWholeFile(Home(u"TimeRecord.txt")); }

  // Points the CDN and resource addresses of currentServer at these servers.
  void UseServers(const std::string& cdn, const std::string& res, const char16_t* version) {
    currentServer.cdnAddress = cdn.c_str();
    currentServer.resourceAddress = res.c_str();
    currentServer.clientVersion = version;
  }

  ConfigSandbox config;
  DualString home;
  RecordingHost host;

 private:
  static void ResetEngine() {
    stopFlag = false;
    scheduledRunning = 0;
    budgetFactor = 1.0f;
    decompressedCount = 0;
    decompressQueue.clear(true);
    FreeTaskIndex();
    FreeLocalList();
  }
};

}  // namespace testing
}  // namespace hm
