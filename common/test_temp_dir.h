// Test helper: a fresh directory under the system's temporary directory,
// removed with everything in it when the object goes away. Its name has
// upper-case letters and a space, as players' and developers' folders may:
// code that changes the case of a path or cuts it at a space fails here.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <system_error>

#include "common/dual_string.h"

namespace hm {

class TestTempDir {
 public:
  TestTempDir() {
    static std::atomic<int> counter{0};
    std::error_code ignored;
    std::filesystem::path base = std::filesystem::temp_directory_path(ignored);
    for (int attempt = 0; attempt < 1000; ++attempt) {
      std::filesystem::path candidate =
          base / ("HM Test " + std::to_string(Pid()) + "_" + std::to_string(counter++));
      if (std::filesystem::create_directory(candidate, ignored)) {
        root_ = candidate;
        break;
      }
    }
  }
  ~TestTempDir() {
    std::error_code ignored;
    if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
  }
  TestTempDir(const TestTempDir&) = delete;
  TestTempDir& operator=(const TestTempDir&) = delete;

  const std::filesystem::path& root() const { return root_; }
  // The root as a DualString with "\" as separator and a trailing "\".
  DualString Path() const { return Join(u""); }
  // Root + "\" + relative (relative uses "\" as separator).
  DualString Join(const std::u16string& relative) const {
    std::u16string text = root_.u16string();
    for (char16_t& c : text) {
      if (c == u'/') c = u'\\';
    }
    return DualString((text + u"\\" + relative).c_str());
  }

 private:
  static long Pid();
  std::filesystem::path root_;
};

}  // namespace hm

#ifdef _WIN32
#include <process.h>
inline long hm::TestTempDir::Pid() { return static_cast<long>(_getpid()); }
#else
#include <unistd.h>
inline long hm::TestTempDir::Pid() { return static_cast<long>(getpid()); }
#endif
