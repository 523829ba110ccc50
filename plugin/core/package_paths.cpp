/*
 * Checks a page's file argument and maps it to paths inside the install directory.
 * IsSafeFileArgument refuses anything that could leave that directory or reach a device, a stream
 * or a transfer file. PlaceOfTarget runs that check first and only then builds the folder and the
 * target, from which the floor and partial names are derived. IsDriveRootFolder and FoldersDownTo
 * work on the resulting full paths.
 */
#include "plugin/core/package_paths.h"

#include <string>

namespace hm {
namespace {

std::u16string TextOf(const DualString& text) {
  DualString copy = text;
  return std::u16string(copy.Wide(), static_cast<size_t>(copy.length));
}

char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? c - u'a' + u'A' : c; }

// Takes the ASCII upper-cased base before the first dot and drops its trailing spaces, then
// compares it with fixed names and with COM or LPT plus one digit. "console.exe" has the base
// CONSOLE, which is not a device.
bool IsDeviceName(const std::u16string& part) {
  // The base name before the first dot: "nul.txt" is the device too.
  std::u16string base;
  for (char16_t c : part) {
    if (c == u'.') break;
    base += Upper(c);
  }
  while (!base.empty() && base.back() == u' ') base.pop_back();
  static const char16_t* const kDevices[] = {u"CON", u"PRN", u"AUX", u"NUL", u"CONIN$", u"CONOUT$"};
  for (const char16_t* d : kDevices) {
    if (base == d) return true;
  }
  // Exactly four characters are needed: "COM1" and "LPT9" match, "COM10" does not.
  if (base.size() == 4 && (base.compare(0, 3, u"COM") == 0 || base.compare(0, 3, u"LPT") == 0) &&
      base[3] >= u'0' && base[3] <= u'9') {
    return true;
  }
  return false;
}

}  // namespace

bool IsSafeFileArgument(const DualString& file) {
  if (file.IsEmpty()) return false;
  std::u16string text = TextOf(file);
  std::u16string part;
  // The end of the text is treated as one more separator, so the last part gets the same checks as
  // the others.
  for (size_t i = 0; i <= text.size(); ++i) {
    char16_t c = i < text.size() ? text[i] : u'/';
    if (c == u'/' || c == u'\\') {
      // An empty part catches a leading separator ("/x.exe", "\\\\server"), a doubled one
      // ("nx//x.exe") and a trailing one.
      if (part.empty() || part == u"." || part == u"..") return false;
      if (part.back() == u'.' || part.back() == u' ') return false;  // Windows drops them
      if (IsDeviceName(part)) return false;
      part.clear();
      continue;
    }
    // Refusing ':' rules out drives ("c:x.exe") and streams ("x.exe::$DATA") alike.
    if (c < 0x20 || c == u':' || c == u'<' || c == u'>' || c == u'|' || c == u'?' || c == u'*' ||
        c == u'"') {
      return false;
    }
    part += c;
  }
  static const char16_t kPartial[] = u".partial";
  const size_t n = sizeof kPartial / sizeof kPartial[0] - 1;
  if (text.size() >= n) {
    std::u16string tail;
    // OR-ing 0x20 lower-cases ASCII letters and leaves '.' as it is, so ".PARTIAL" matches too. n
    // is 8, the suffix length without its terminator.
    for (size_t i = text.size() - n; i < text.size(); ++i) tail += static_cast<char16_t>(text[i] | 0x20);
    if (tail == kPartial) return false;
  }
  return true;
}

bool PlaceOfTarget(const DualString& installDir, const DualString& file, PackagePlace* place) {
  if (!IsSafeFileArgument(file)) return false;
  std::u16string text = TextOf(file);
  size_t last = text.find_last_of(u"/\\");
  // Keeps the folders with their last separator, so "a/b\\c/x.exe" gives "a\\b\\c\\" once each '/'
  // becomes '\\'.
  std::u16string folders = last == std::u16string::npos ? std::u16string() : text.substr(0, last + 1);
  for (char16_t& c : folders) {
    if (c == u'/') c = u'\\';
  }
  // place is written only after the check, so a refused argument leaves it untouched.
  place->folder = installDir;
  if (!folders.empty()) place->folder += folders.c_str();
  place->target = place->folder;
  place->target += text.substr(last == std::u16string::npos ? 0 : last + 1).c_str();
  return true;
}

DualString FloorFileOf(const DualString& target) {
  DualString floor = target;
  floor += u".floor";
  return floor;
}

DualString PartialName(const DualString& target, const DualString& tag) {
  DualString partial = target;
  partial += u".";
  partial += tag;
  partial += u".partial";
  return partial;
}

DualString ManifestUrl(const DualString& url) {
  DualString address = url;
  address += u".manifest";
  return address;
}

bool IsDriveRootFolder(const DualString& folder) {
  if (!folder.HasText()) return false;
  std::u16string path;
  for (char16_t c : folder.View()) {
    char16_t s = c == u'/' ? u'\\' : c;
    // Skips a backslash that follows another, so "C:\\\\NxGame\\" reads as "C:\\NxGame\\".
    if (s == u'\\' && !path.empty() && path.back() == u'\\') continue;
    path += s;
  }
  // Needs at least "X:\\" plus one name character, so the bare root "C:\\" is refused.
  if (path.size() < 4 || path[1] != u':' || path[2] != u'\\') return false;
  char16_t drive = path[0];
  if (!((drive >= u'A' && drive <= u'Z') || (drive >= u'a' && drive <= u'z'))) return false;
  if (path.back() == u'\\') path.pop_back();
  std::u16string name = path.substr(3);
  // The rest must be exactly one non-empty part that is neither "." nor "..".
  return !name.empty() && name.find(u'\\') == std::u16string::npos && name != u"." && name != u"..";
}

std::vector<DualString> FoldersDownTo(const DualString& installDir, const DualString& target) {
  std::vector<DualString> folders;
  if (!installDir.HasText() || !target.HasText()) return folders;
  std::u16string dir(installDir.View());
  std::u16string path(target.View());
  for (char16_t& c : path) {
    if (c == u'/') c = u'\\';
  }
  // The target must start with installDir exactly, including letter case. Only the target's '/'
  // characters are turned into '\\'.
  if (path.compare(0, dir.size(), dir) != 0) return folders;
  folders.push_back(DualString(dir.c_str()));
  // Adds the prefix up to each separator after installDir. For "C:\\h\\NxGame\\nx\\a\\x.exe" that
  // adds "...nx\\" and "...nx\\a\\".
  for (size_t at = path.find(u'\\', dir.size()); at != std::u16string::npos; at = path.find(u'\\', at + 1)) {
    folders.push_back(DualString(path.substr(0, at + 1).c_str()));
  }
  return folders;
}

}  // namespace hm
