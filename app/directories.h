// The program's own directories: where the executable runs from, the system
// drive and the user's profile directory. All results end with "\" (the
// system drive is a letter). Reading only; safe from any thread once tests
// have stopped overriding.
#pragma once

#include <cstdint>

#include "common/dual_string.h"

namespace hm {

// The executable's directory: the module file name cut after its last "\",
// letter case kept (a disk path, not a key); empty when the name has no "\".
DualString ProgramDirectory();
// The first character of the system directory path.
DualString SystemDrive();
// SystemDrive() + ":\Documents and Settings\" on system version 5.1 and 5.2,
// ":\Users\" on any other, + the logged-on user name + "\".
DualString UserProfileDirectory();

// The rules above, on given values.
DualString ProgramDirectoryOf(const DualString& modulePath);
DualString UserProfileDirectoryFor(const DualString& systemDrive, int32_t major, int32_t minor,
                                   const DualString& userName);

// An environment variable (names are case-insensitive on Windows); no text
// when it is not set.
DualString EnvironmentVariable(const char16_t* name);
// Sets one (no text removes it). For tests and start-up code.
bool SetEnvironmentVariableText(const char16_t* name, const DualString& value);

// Tests: ProgramDirectory() and UserProfileDirectory() answer these instead;
// a value with no text gives the system's answer back.
void OverrideDirectoriesForTest(const DualString& programDirectory,
                                const DualString& userProfileDirectory);

namespace detail {
// Platform layer: the executable's full path with "\" separators, the system
// directory and the profile directory (Windows: by UserProfileDirectoryFor).
DualString ExecutablePath();
DualString SystemDirectory();
DualString ProfileDirectory();
}  // namespace detail

}  // namespace hm
