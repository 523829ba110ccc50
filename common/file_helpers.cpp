/*
 * Portable half of the file helpers: the path checks and directory creation work on a UTF-16 copy
 * of the path and reach the disk only through detail::IsDirectory and detail::MakeDirectory. The
 * embedded-resource registry is a process-wide list behind one mutex, filled by
 * RegisterEmbeddedResource and read by FindEmbeddedResource. Each path function first refuses
 * paths whose narrow form would not fit the 260-character buffers, then strips one trailing
 * separator.
 */
#include "common/file_helpers.h"

#include <mutex>
#include <string>
#include <vector>

#include "common/codepage.h"

namespace hm {
namespace {

constexpr size_t kMaxPath = 260;

// The const argument is copied so its Wide() form can be taken; `length` bounds the text.
std::u16string Text(const DualString& path) {
  DualString copy(path);
  return std::u16string(copy.Wide(), copy.length);
}

// The narrow (ANSI) form must fit the 260-character buffers of the file calls.
bool FitsPathBuffer(const std::u16string& text) {
  // Strictly less than 260, so 259 narrow characters is the longest accepted; two 130-character
  // names plus a separator (261) are refused.
  return NarrowAnsi(text.c_str(), text.size()).size() < kMaxPath;
}

void StripOneSeparator(std::u16string& text) {
  // Only one separator goes: "dir\\\\" keeps one trailing backslash.
  if (!text.empty() && (text.back() == u'\\' || text.back() == u'/')) text.pop_back();
}

struct EmbeddedResource {
  int32_t id;
  std::u16string type;  // upper case
  const void* bytes;
  size_t size;
};

// Guards Registry() in both register and find, so the vector is never resized while being scanned.
std::mutex registryLock;

std::vector<EmbeddedResource>& Registry() {
  // A function-local static: built on first use, whatever order the namespace-scope objects are
  // constructed in.
  static std::vector<EmbeddedResource> registry;
  return registry;
}

// Only a to z are folded, so other letters must match exactly; a null pointer gives the empty key,
// the same as an empty name.
std::u16string UpperAscii(const char16_t* text) {
  std::u16string out;
  for (; text != nullptr && *text != 0; ++text) {
    char16_t c = *text;
    out += (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c;
  }
  return out;
}

}  // namespace

bool DirectoryExists(const DualString& path) {
  std::u16string text = Text(path);
  // The length check looks at the text before the separator is stripped.
  if (!FitsPathBuffer(text)) return false;
  StripOneSeparator(text);
  // Wildcards are refused here because IsDirectory on Windows goes through FindFirstFileW, which
  // would match them as a pattern.
  if (text.empty() || text.find_first_of(u"*?") != std::u16string::npos) return false;
  return detail::IsDirectory(DualString(text.c_str()));
}

bool CreatePathDirectories(const DualString& path) {
  if (DirectoryExists(path)) return true;
  std::u16string text = Text(path);
  if (!FitsPathBuffer(text)) return false;
  StripOneSeparator(text);
  // Each backslash ends a prefix to create; for "a\\b\\c" the levels made are "a", "a\\b", then
  // the whole. A leading backslash (i == 0) gives an empty prefix and is skipped.
  for (size_t i = text.find(u'\\'); i != std::u16string::npos; i = text.find(u'\\', i + 1)) {
    // Failures are ignored on purpose: existing levels fail to be created; the final
    // DirectoryExists alone decides the result.
    if (i > 0) detail::MakeDirectory(DualString(text.substr(0, i).c_str()));
  }
  if (!text.empty()) detail::MakeDirectory(DualString(text.c_str()));
  return DirectoryExists(path);
}

bool EnsureDirectory(const DualString& path) {
  if (DirectoryExists(path)) return true;
  std::u16string text = Text(path);
  size_t slash = text.rfind(u'/');
  // For "s1/s2\\s3/s4" this recurses on "s1/s2\\s3", then "s1", so each part before a "/" exists
  // before CreatePathDirectories handles the backslashes of the longer path.
  if (slash != std::u16string::npos) EnsureDirectory(DualString(text.substr(0, slash).c_str()));
  return CreatePathDirectories(path);
}

bool EnsureParentDirectory(const DualString& path) {
  std::u16string text = Text(path);
  for (char16_t& c : text) {
    // Both separators count here, unlike in CreatePathDirectories.
    if (c == u'/') c = u'\\';
  }
  size_t backslash = text.rfind(u'\\');
  if (backslash == std::u16string::npos) return true;
  // The cut keeps the last backslash ("data\\xml\\scene.xml" gives "data\\xml\\"); the directory
  // checks strip it again.
  return EnsureDirectory(DualString(text.substr(0, backslash + 1).c_str()));
}

void RegisterEmbeddedResource(int32_t id, const char16_t* type, const void* bytes, size_t size) {
  std::lock_guard<std::mutex> guard(registryLock);
  std::u16string key = UpperAscii(type);
  for (EmbeddedResource& entry : Registry()) {
    // Same id and key: the new pointer and size replace the old ones, so at most one entry per
    // pair.
    if (entry.id == id && entry.type == key) {
      entry.bytes = bytes;
      entry.size = size;
      return;
    }
  }
  // Stores the pointer only; the caller's bytes must outlive every later extraction.
  Registry().push_back({id, key, bytes, size});
}

bool FindEmbeddedResource(int32_t id, const char16_t* type, const void** bytes, size_t* size) {
  std::lock_guard<std::mutex> guard(registryLock);
  std::u16string key = UpperAscii(type);
  for (const EmbeddedResource& entry : Registry()) {
    if (entry.id == id && entry.type == key) {
      *bytes = entry.bytes;
      *size = entry.size;
      return true;
    }
  }
  // No match leaves *bytes and *size as the caller set them.
  return false;
}

}  // namespace hm
