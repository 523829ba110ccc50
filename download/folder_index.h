// A folder's entries, listed once, answering "does this file exist?" for
// many names in it: task generation asks it for every file of a game, and
// one listing per folder costs far less than a file-system call per file
// (above all on Windows, and under Wine).
//
// The answer is FileExists's own (common/file_helpers.h) or no answer:
// where a listing cannot tell exactly (names outside ASCII on Windows, whose
// case rules are the file system's; links and unknown entry kinds natively;
// a folder that cannot be listed), the caller asks FileExists itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/dual_string.h"

namespace hm {

class FolderIndex {
 public:
  enum Answer : int8_t { kMissing = 0, kPresent = 1, kAsk = -1 };

  // Lists `folder` (a path without a trailing separator).
  explicit FolderIndex(const DualString& folder);

  // Whether FileExists(folder + "\" + name) holds.
  Answer Has(std::u16string_view name) const;

 private:
  // Names as this build's file system compares them, and what each is.
  std::unordered_map<std::u16string, Answer> entries_;
  Answer absent_ = kAsk;  // the answer for names not listed
};

}  // namespace hm
