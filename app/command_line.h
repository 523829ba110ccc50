// The micro-client's command line: one comma-separated text of KEY=value
// items, usually percent-encoded UTF-8, read into the launch records.
// Outside input: every read stays inside the text whatever it holds.
#pragma once

#include <string>

#include "app/launch_records.h"
#include "common/dual_string.h"

namespace hm {

// The value after the first occurrence of `key` (which includes its "=") up
// to the next "," or the end; "-1" when the key does not occur. A plain
// substring search: "ID=" is found inside "RectID=".
DualString GetParam(const char16_t* key, const DualString& line);

// The decoded text (common/command_line_text.h: percent-decoding, then
// strict UTF-8, each malformed byte a U+FFFD) in the ANSI code page, where
// U+FFFD and the characters the code page lacks become "?". Nothing past the
// end of the text is read.
std::string DecodeCommandLine(const std::string& text);

struct CommandLineResult {
  bool dpFlag = false;           // "DP=" whose ToInt is 1
  bool partnerPlatform = false;  // "PT=wan360": the partner configuration
};

// Reads every key into `instance` and `server`, in the order of the system's
// key table, with its defaults and replacements. An empty line reads nothing.
CommandLineResult ParseCommandLine(const DualString& line, GameInstance& instance,
                                   ServerEntry& server = currentServer);

}  // namespace hm
