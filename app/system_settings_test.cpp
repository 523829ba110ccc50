/*
 * Checks the two registry key paths and the once-per-home-directory rule of
 * ApplyBrowserEmulationOnce. A counting lambda stands in for the registry write, and the test
 * reads config.ini after each call. Only an empty or missing "webbrowser" value triggers a new
 * call.
 */
#include "app/system_settings.h"

#include <gtest/gtest.h>

#include "app/config_test_support.h"
#include "app/ini_file.h"

namespace hm {
namespace {

TEST(BrowserEmulation, KeyFollowsWow64) {
  EXPECT_EQ(std::u16string(BrowserEmulationKey(true)),
            u"SOFTWARE\\Wow6432Node\\Microsoft\\Internet Explorer\\MAIN\\FeatureControl\\"
            u"FEATURE_BROWSER_EMULATION");
  EXPECT_EQ(std::u16string(BrowserEmulationKey(false)),
            u"SOFTWARE\\Microsoft\\Internet Explorer\\MAIN\\FeatureControl\\"
            u"FEATURE_BROWSER_EMULATION");
}

TEST(BrowserEmulation, SetOncePerHomeDirectory) {
  TestTempDir temp;
  DualString home = temp.Path();
  DualString config = temp.Join(u"config.ini");
  int calls = 0;
  auto count = [&] { ++calls; };

  // A missing config.ini reads as an empty marker, so the first call runs the setter and creates
  // the file.
  ApplyBrowserEmulationOnce(home, count);  // no file yet
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(Text(ReadIniValue(config, u"ServerInfo", u"webbrowser")), u"9999");

  ApplyBrowserEmulationOnce(home, count);  // marker present: nothing at all
  EXPECT_EQ(calls, 1);

  // Any non-empty marker counts; an empty one does not.
  WriteIniValue(config, u"ServerInfo", u"webbrowser", DualString(u"1"));
  ApplyBrowserEmulationOnce(home, count);
  EXPECT_EQ(calls, 1);
  // Clearing the marker counts as never set: the setter runs again and "9999" is written back.
  WriteIniValue(config, u"ServerInfo", u"webbrowser", DualString(u""));
  ApplyBrowserEmulationOnce(home, count);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(Text(ReadIniValue(config, u"ServerInfo", u"webbrowser")), u"9999");
}

}  // namespace
}  // namespace hm
