// The program configuration: deployment settings read from an INI file that
// is chosen afresh on every read.
//
//   platformType 1                     -> the partner file
//   "config.ini" in ProgramDirectory() -> that file
//   otherwise                          -> platformType becomes 1, the partner file
// The partner file is UserProfileDirectory() + "nxgame\zr_web\config_wan.ini";
// before each read its directory is created and the built-in default
// (resource "INI" 204) is written over it, so it always reads as the default.
//
// Nothing is cached. Reads come from the user-interface thread and from
// worker threads (HomeDirectory, RecordTime, transfers, the crash handler);
// one process-wide lock makes each selection, rewrite and read one step, so
// no thread reads the partner file while another rewrites it.
#pragma once

#include <cstdint>

#include "common/dual_string.h"

namespace hm {

// The built-in default configuration: resource type u"INI", this id.
constexpr int32_t kDefaultConfigResource = 204;

// A value of the active configuration file; an empty text when missing.
// Values are cut to 259 characters.
DualString ReadConfig(const char16_t* section, const char16_t* key);
// ReadConfig("ServerInfo", key).
DualString ReadServerInfo(const char16_t* key);

// The file ReadConfig would read now, selected (and for the partner file
// rewritten from the default) exactly as ReadConfig does.
DualString SelectConfigFile();
// UserProfileDirectory() + "nxgame\zr_web\config_wan.ini".
DualString PartnerConfigFile();
// Writes the built-in default over `file`; false when it cannot be written
// (an existing file then stays as it was).
bool WriteDefaultConfig(const DualString& file);

namespace detail {
// Native build: makes the embedded default known to ExtractResourceToFile.
// Windows: nothing to do, the resource is linked into the program.
void PrepareDefaultConfig();
}  // namespace detail

}  // namespace hm
