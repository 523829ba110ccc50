/*
 * Prints log lines and picks the browser-emulation registry key for the current process kind. It
 * also guards the registry write behind a "webbrowser" marker in the home directory's config.ini,
 * so the write is tried once per home directory.
 */
#include "app/system_settings.h"

#include <cstdio>

#include "app/ini_file.h"

namespace hm {

void PrintToStandardOutput(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  // Flushing makes each line appear at once, even if the program ends right after.
  std::fflush(stdout);
}

const char16_t* BrowserEmulationKey(bool wow64) {
  return wow64 ? u"SOFTWARE\\Wow6432Node\\Microsoft\\Internet Explorer\\MAIN\\FeatureControl\\"
                 u"FEATURE_BROWSER_EMULATION"
               : u"SOFTWARE\\Microsoft\\Internet Explorer\\MAIN\\FeatureControl\\"
                 u"FEATURE_BROWSER_EMULATION";
}

void ApplyBrowserEmulationOnce(const DualString& homeDirectory,
                               const std::function<void()>& setEmulation) {
  DualString file(homeDirectory);
  file += u"config.ini";
  if (!ReadIniValue(file, u"ServerInfo", u"webbrowser").IsEmpty()) return;
  setEmulation();
  // The marker is written even when setEmulation failed, so a failed registry write is not
  // retried.
  WriteIniValue(file, u"ServerInfo", u"webbrowser", DualString(u"9999"));
}

}  // namespace hm
