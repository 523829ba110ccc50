// Test helper: a home directory of its own (under the system's temporary
// directory, its name with upper-case letters and a space, as a player's
// folder may be), an engine of its own whose host is a RecordingHost, and a
// DownloadSource that tests point at the loopback servers. Everything is
// given back when the object goes away.
#pragma once

#include <string>

#include "common/file_helpers.h"
#include "common/test_temp_dir.h"
#include "download/download_host.h"
#include "download/download_source.h"
#include "download/engine.h"
#include "download/testing/test_servers.h"

namespace hm {
namespace testing {

class EngineSandbox {
 public:
  EngineSandbox() {
    source.home = temp.Join(u"Player Home\\");
    CreatePathDirectories(source.home);
    home = source.home;
  }
  EngineSandbox(const EngineSandbox&) = delete;
  EngineSandbox& operator=(const EngineSandbox&) = delete;

  // home + relative ("\" separators).
  DualString Home(const char16_t* relative) const {
    DualString out(home);
    out += relative;
    return out;
  }
  // The engine's trace so far, one narrow line each.
  std::string Trace() const {
    std::string out;
    for (const std::u16string& line : host.Traces()) out += DualString(line.c_str()).Narrow() + std::string("\n");
    return out;
  }

  // Points the source's CDN and resource addresses at these servers.
  void UseServers(const std::string& cdn, const std::string& res, const char16_t* version) {
    source.cdnAddress = cdn.c_str();
    source.resourceAddress = res.c_str();
    source.clientVersion = version;
  }

  TestTempDir temp;
  DownloadSource source;
  DualString home;
  RecordingHost host;
  DownloadEngine engine{host};
};

}  // namespace testing
}  // namespace hm
