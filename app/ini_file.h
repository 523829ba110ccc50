// INI files read and written the private-profile way.
//
// Rules (both builds): section and key names compare case-insensitively;
// spaces around names, around "=" and around the value are ignored; a value
// wrapped in matching quotes (' or ") loses them; within a section the first
// of several equal keys counts, and of several sections of the same name only
// the first is seen; a missing file, section or key gives the fallback (its
// trailing spaces dropped); a value is cut to 259 characters. A write creates
// the file when it is missing (not its directory), keeps every other line,
// replaces the value of an existing key under that key's own spelling, adds a
// missing key at the end of its section and a missing section at the end of
// the file. New files are code page 936 text without a byte-order mark.
//
// Windows: GetPrivateProfileStringW / WritePrivateProfileStringW. Native
// build: our own reader and writer over code page 936 text (ini_file_posix).
// No lock of our own: each call reads or rewrites the file as a whole.
#pragma once

#include <cstdint>
#include <string>

#include "common/dual_string.h"

namespace hm {

// Size of the read buffer, terminator included: values keep 259 characters.
constexpr int32_t kIniValueBuffer = 260;

// The value of `key` in `section` of `file`, or `fallback` when there is none.
DualString ReadIniValue(const DualString& file, const char16_t* section, const char16_t* key,
                        const char16_t* fallback = u"");

// Sets `key` in `section` of `file` to `value` (a value with no text writes an
// empty value). A value is one line: its CR and LF characters are written as
// spaces, so a value from outside can never add lines, keys or sections.
// False when the file cannot be written.
bool WriteIniValue(const DualString& file, const char16_t* section, const char16_t* key,
                   const DualString& value);

// The value as WriteIniValue stores it: CR and LF become spaces.
inline DualString OneLineIniValue(const DualString& value) {
  DualString copy(value);
  if (!copy.HasText()) return copy;
  std::u16string text(copy.Wide(), copy.length);
  for (char16_t& c : text) {
    if (c == u'\r' || c == u'\n') c = u' ';
  }
  return DualString(text.c_str());
}

}  // namespace hm
