// Test helper: a sandbox for the configuration and home-directory code. The
// program directory and the user profile point into a fresh temporary
// directory, start-up values, the home-directory cache, currentServer and the
// drive scan start from scratch, and everything is given back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/directories.h"
#include "app/drives.h"
#include "app/home_access.h"
#include "app/home_directory.h"
#include "app/launch_records.h"
#include "app/startup_values.h"
#include "common/file_helpers.h"
#include "common/file_open.h"
#include "common/test_temp_dir.h"

namespace hm {

inline void WriteBytes(const DualString& path, const std::string& bytes) {
  UniqueFile file = OpenFile(path, "wb");
  ASSERT_TRUE(file) << "cannot create " << DualString(path).Narrow();
  std::fwrite(bytes.data(), 1, bytes.size(), file.get());
}

inline std::string ReadBytes(const DualString& path) {
  std::string bytes;
  UniqueFile file = OpenFileForRead(path);
  if (!file) return bytes;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) bytes.append(buffer, n);
  return bytes;
}

inline std::u16string Text(DualString s) { return std::u16string(s.Wide(), s.length); }

class ConfigSandbox {
 public:
  ConfigSandbox() {
    programDirectory = temp.Join(u"prog\\");
    profileDirectory = temp.Join(u"profile\\");
    CreatePathDirectories(programDirectory);
    CreatePathDirectories(profileDirectory);
    OverrideDirectoriesForTest(programDirectory, profileDirectory);
    Reset();
  }
  ~ConfigSandbox() {
    OverrideDirectoriesForTest(DualString(), DualString());
    Reset();
  }
  ConfigSandbox(const ConfigSandbox&) = delete;
  ConfigSandbox& operator=(const ConfigSandbox&) = delete;

  // Writes the program directory's "config.ini" with these lines.
  void WriteProgramConfig(const std::string& lines) {
    WriteBytes(ProgramConfig(), "[ServerInfo]\r\n" + lines);
  }
  DualString ProgramConfig() const { return Join(programDirectory, u"config.ini"); }

  static DualString Join(const DualString& a, const char16_t* b) {
    DualString out(a);
    out += b;
    return out;
  }

  TestTempDir temp;
  DualString programDirectory;
  DualString profileDirectory;

 private:
  static void Reset() {
    startupValues.platformType = 0;
    startupValues.dpFlag = false;
    startupValues.channelFlag = false;
    startupValues.channelCode = DualString();
    currentServer = ServerEntry();
    ReplaceDrivesForTest(nullptr);
    ReplaceHomeAccessForTest(nullptr);
    ResetHomeDirectoryForTest();
  }
};

}  // namespace hm
