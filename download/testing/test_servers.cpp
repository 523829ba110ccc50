/*
 * Locates the loopback servers through servers/ports.txt under the working directory and gives
 * tests helpers around them: server addresses, a position-determined byte pattern, logged request
 * heads, files published under www, and whole-file binary reading and writing. FindTestServers
 * fills the TestServers whose backslash-separated root the path helpers build on, so it runs
 * before any of them.
 */
#include "download/testing/test_servers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/file_helpers.h"
#include "common/file_open.h"
#include "common/md5.h"

namespace hm {
namespace testing {

bool FindTestServers(TestServers* servers) {
  std::error_code error;
  std::filesystem::path base = std::filesystem::current_path(error) / "servers";
  std::ifstream ports(base / "ports.txt");
  std::string name;
  int port = 0;
  // Reads whitespace-separated name and port pairs until a read fails; other names are skipped,
  // and a missing file reads nothing, leaving the ports as they were (0 by default) so found is
  // false.
  while (ports >> name >> port) {
    if (name == "nginx") servers->nginxPort = port;
    if (name == "fault") servers->faultPort = port;
  }
  std::string root = base.string();
  for (char& c : root) {
    if (c == '/') c = '\\';
  }
  servers->root = root;
  bool found = servers->nginxPort > 0 && servers->faultPort > 0;
  EXPECT_TRUE(found) << "no servers/ports.txt under " << base.string()
                     << ": run the tests through ctest, which starts the hm_download_servers fixture";
  return found;
}

std::string ServerAddress(int port) { return "http://127.0.0.1:" + std::to_string(port) + "/"; }

std::string PatternBytes(uint32_t start, uint32_t end) {
  std::string out;
  // Guards the size: when end is not above start the loop adds nothing and the unsigned difference
  // would wrap.
  out.reserve(end > start ? end - start : 0);
  // Each byte depends only on its position, so a slice matches the same range of a longer run: i=0
  // gives 3, i=1 gives 10, i=36 gives 255 % 251 = 4; the 64-bit product cannot overflow for any
  // 32-bit i.
  for (uint32_t i = start; i < end; ++i) out += static_cast<char>((7ull * i + 3) % 251);
  return out;
}

std::string LoggedRequest(const TestServers& servers, const std::string& tag) {
  return ReadWholeFile(DualString((servers.root + "\\requests\\" + tag + ".txt").c_str()));
}

namespace {

DualString UnderRoot(const TestServers& servers, const std::string& relative) {
  std::string path = servers.root + "\\" + relative;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return DualString(path.c_str());
}

}  // namespace

bool ServeFile(const TestServers& servers, const std::string& name, const std::string& bytes) {
  // Folders as the server sees them, made with the standard library: nothing
  // of the engine's own path handling plays a part in the fixture.
  std::string root = servers.root;
  for (char& c : root) {
    if (c == '\\') c = '/';
  }
  std::filesystem::path path = std::filesystem::u8path(root + "/www/" + name);
  std::error_code error;
  // Errors are ignored here: if the folders cannot be made the open below fails and the function
  // returns false.
  std::filesystem::create_directories(path.parent_path(), error);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // The stream state after close reflects a failed open, write or close.
  return static_cast<bool>(out);
}

DualString GameFile(const TestServers& servers, const std::string& name) {
  return UnderRoot(servers, "game/" + name);
}

std::string Md5Of(const std::string& bytes) {
  CMD5Checksum md5;
  md5.Update(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  uint8_t digest[16];
  md5.Final(digest);
  return CMD5Checksum::FormatDigest(digest).Narrow();
}

std::string ReadWholeFile(const DualString& path) {
  UniqueFile file = OpenFile(path, "rb");
  // A file that cannot be opened reads as empty, the same as an empty file.
  if (!file) return std::string();
  std::string out;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) out.append(buffer, n);
  return out;
}

bool WriteWholeFile(const DualString& path, const std::string& bytes) {
  UniqueFile file = OpenFile(path, "wb");
  if (!file) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
  // The file is closed even after a short write; either failure gives false.
  return CloseFile(file) && ok;
}

}  // namespace testing
}  // namespace hm
