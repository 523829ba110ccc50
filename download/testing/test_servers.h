// Test helper: the loopback servers started by the hm_download_servers
// fixture (testing/servers.py). The test program runs in the download folder
// of the build tree and finds them through servers/ports.txt there.
#pragma once

#include <cstdint>
#include <string>

#include "common/dual_string.h"

namespace hm {
namespace testing {

struct TestServers {
  int nginxPort = 0;
  int faultPort = 0;
  std::string root;  // the fixture directory, absolute, "\" separators
};

// The running servers; fails the calling test (gtest assertion) and returns
// false when the fixture has not started them.
bool FindTestServers(TestServers* servers);

// "http://127.0.0.1:PORT/"
std::string ServerAddress(int port);

// Bytes [start, end) of the fault server's pattern file.
std::string PatternBytes(uint32_t start, uint32_t end);

// The request head the fault server logged for tag `tag` (empty when none).
std::string LoggedRequest(const TestServers& servers, const std::string& tag);

// Puts `bytes` under the nginx root as `name` ("/" separators, UTF-8); false
// when it cannot be written.
bool ServeFile(const TestServers& servers, const std::string& name, const std::string& bytes);

// The sample game's file `name` ("/" separators) as published.
DualString GameFile(const TestServers& servers, const std::string& name);

// Small text helpers of the engine's tests.
inline std::u16string Text(DualString s) { return s.HasText() ? std::u16string(s.Wide(), s.length) : std::u16string(); }
inline DualString Join(const DualString& a, const char16_t* b) {
  DualString out(a);
  out += b;
  return out;
}
inline std::string Narrow(const char16_t* text) { return DualString(text).Narrow(); }
inline bool Contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

// The MD5 of the bytes as the manifest writes it (32 upper-case digits).
std::string Md5Of(const std::string& bytes);

// Whole-file helpers for tests (binary).
std::string ReadWholeFile(const DualString& path);
bool WriteWholeFile(const DualString& path, const std::string& bytes);

}  // namespace testing
}  // namespace hm
