/*
 * Answers where the program runs from, what the system drive is and where the profile directory
 * is. Each answer comes from a test override when one holds text, and otherwise from the platform
 * layer in detail. The rules ProgramDirectoryOf and UserProfileDirectoryFor take their inputs as
 * arguments, so tests can drive them directly. The override pair and its readers share one mutex.
 */
#include "app/directories.h"

#include <mutex>
#include <string>

namespace hm {
namespace {

std::mutex overrideLock;
DualString programOverride;
DualString profileOverride;

// Copies the override into out only when it holds text, so an override with no text means the
// system answers.
bool Overridden(const DualString& value, DualString* out) {
  std::lock_guard<std::mutex> guard(overrideLock);
  if (!value.HasText()) return false;
  *out = value;
  return true;
}

}  // namespace

DualString ProgramDirectoryOf(const DualString& modulePath) {
  DualString path(modulePath);
  int32_t slash = path.ReverseFind(u'\\');
  // A bare file name such as "Haulmark.exe" has no separator and so gives an empty directory.
  if (slash < 0) return DualString(u"");
  std::u16string text(path.Wide(), static_cast<size_t>(slash));  // up to and with the "\"
  return DualString(text.c_str());
}

DualString UserProfileDirectoryFor(const DualString& systemDrive, int32_t major, int32_t minor,
                                   const DualString& userName) {
  DualString result(systemDrive);
  // Only 5.1 and 5.2 take the older root; 5.0 and 6.x or later get "\Users\", e.g. drive "C", 5.0
  // and "name" give "C:\Users\name\".
  bool documentsAndSettings = major == 5 && (minor == 1 || minor == 2);
  result += documentsAndSettings ? u":\\Documents and Settings\\" : u":\\Users\\";
  result += userName;
  result += u"\\";
  return result;
}

DualString ProgramDirectory() {
  DualString result;
  if (Overridden(programOverride, &result)) return result;
  return ProgramDirectoryOf(detail::ExecutablePath());
}

DualString SystemDrive() {
  DualString directory = detail::SystemDirectory();
  // A failed system directory lookup leaves it empty, which gives an empty drive instead of a read
  // past its end.
  if (directory.length < 1) return DualString(u"");
  char16_t letter[2] = {directory.Wide()[0], 0};
  return DualString(letter);
}

DualString UserProfileDirectory() {
  DualString result;
  if (Overridden(profileOverride, &result)) return result;
  return detail::ProfileDirectory();
}

void OverrideDirectoriesForTest(const DualString& programDirectory,
                                const DualString& userProfileDirectory) {
  std::lock_guard<std::mutex> guard(overrideLock);
  programOverride = programDirectory;
  profileOverride = userProfileDirectory;
}

}  // namespace hm
