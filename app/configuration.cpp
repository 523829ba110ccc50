#include "app/configuration.h"

#include "app/directories.h"
#include "app/ini_file.h"
#include "app/startup_values.h"
#include "common/file_helpers.h"

namespace hm {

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
  return ReadIniValue(SelectConfigFile(), section, key, u"");
}

DualString ReadServerInfo(const char16_t* key) {
  return ReadConfig(u"ServerInfo", key);
}

}  // namespace hm
