#include "app/configuration.h"

#include <mutex>

#include "app/directories.h"
#include "app/ini_file.h"
#include "app/startup_values.h"
#include "common/file_helpers.h"

namespace hm {
namespace {

// Rewriting the partner file truncates it and writes it anew; a read in
// between (another thread) would find it empty or, on Windows, locked, and
// hand out an empty value. One selection-and-read at a time within the process.
std::recursive_mutex configLock;

}  // namespace

DualString PartnerConfigFile() {
  DualString file = UserProfileDirectory();
  file += u"nxgame\\zr_web\\";
  file += u"config_wan.ini";
  return file;
}

bool WriteDefaultConfig(const DualString& file) {
  detail::PrepareDefaultConfig();
  return ExtractResourceToFile(file, kDefaultConfigResource, u"INI");
}

DualString SelectConfigFile() {
  std::lock_guard<std::recursive_mutex> guard(configLock);
  if (startupValues.platformType.load() != 1) {
    DualString local = ProgramDirectory();
    local += u"config.ini";
    if (FileExists(local)) return local;
    startupValues.platformType.store(1);
  }
  DualString directory = UserProfileDirectory();
  directory += u"nxgame\\zr_web\\";
  CreatePathDirectories(directory);
  DualString file = PartnerConfigFile();
  WriteDefaultConfig(file);  // on failure the old file is read
  return file;
}

DualString ReadConfig(const char16_t* section, const char16_t* key) {
  std::lock_guard<std::recursive_mutex> guard(configLock);
  return ReadIniValue(SelectConfigFile(), section, key, u"");
}

DualString ReadServerInfo(const char16_t* key) {
  return ReadConfig(u"ServerInfo", key);
}

}  // namespace hm
