/*
 * Reads an XML file whole under a byte cap, scans the raw bytes against shape limits, and only
 * then hands the text to TinyXML or the flat-list reader. LoadCheckedXml and LoadCheckedList both
 * go through ReadCheckedText, so they refuse the same texts and choose UTF-8 or the legacy
 * encoding by the same rule. The scan jumps from one '<' to the next. It skips declarations,
 * comments and CDATA sections to their end marks, and within each tag it counts nesting depth and
 * '=' signs outside quotes.
 */
#include "download/xml_shape.h"

#include <tinyxml.h>

#include <cstdio>
#include <cstring>
#include <utility>

#include "common/codepage.h"
#include "common/file_open.h"
#include "download/flat_xml.h"

namespace hm {
namespace {

// The reason is written only when `why` is given, since the fuzzer passes null. Returning false
// lets callers write `return Fail(...)`.
bool Fail(std::string* why, const char* reason) {
  if (why != nullptr) *why = reason;
  return false;
}

// The position after the next `end` from `from`; npos when there is none.
size_t After(const char* text, size_t size, size_t from, const char* end) {
  size_t n = std::strlen(end);
  // The bound i + n <= size keeps memcmp inside the buffer. A text shorter than `end` gives npos
  // at once.
  for (size_t i = from; i + n <= size; ++i) {
    if (std::memcmp(text + i, end, n) == 0) return i + n;
  }
  return std::string::npos;
}

bool StartsWith(const char* text, size_t size, size_t at, const char* prefix) {
  size_t n = std::strlen(prefix);
  return at + n <= size && std::memcmp(text + at, prefix, n) == 0;
}

}  // namespace

bool ReadXmlFile(const DualString& path, size_t maxBytes, std::string* bytes) {
  UniqueFile file = OpenFile(path, "rb");
  if (!file) return false;
  // Room for the whole file at once: a list may be tens of megabytes, and
  // growing by doubling would hold up to twice that.
  if (std::fseek(file.get(), 0, SEEK_END) == 0) {
    long size = std::ftell(file.get());
    // Reserves only when the size is known and within the cap. For a failed ftell (-1) or an
    // oversized file, the read loop below does the refusing.
    if (size > 0 && static_cast<unsigned long>(size) <= maxBytes) bytes->reserve(static_cast<size_t>(size));
    std::rewind(file.get());
  }
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
    // Checked before appending, so `bytes` never exceeds maxBytes, even if the file grew after
    // ftell.
    if (bytes->size() + n > maxBytes) return false;
    bytes->append(buffer, n);
  }
  // fread returns 0 both at the end and on error; ferror tells the two apart.
  return std::ferror(file.get()) == 0;
}

namespace {

// The file's text once read and checked; whether it is UTF-8.
bool ReadCheckedText(const DualString& path, const XmlShapeLimits& limits, std::string* bytes, std::string* why,
                     bool* utf8) {
  // Cleared first, so a read failure leaves `why` empty, as the header promises.
  why->clear();
  if (!ReadXmlFile(path, limits.maxBytes, bytes)) return false;
  if (!CheckXmlShape(bytes->data(), bytes->size(), limits, why)) return false;
  *utf8 = limits.utf8 || IsValidUtf8(bytes->data(), bytes->size());
  return true;
}

}  // namespace

bool LoadCheckedXml(const DualString& path, const XmlShapeLimits& limits, TiXmlDocument* document,
                    std::string* why, bool* utf8) {
  std::string bytes;
  bool isUtf8 = true;
  if (!ReadCheckedText(path, limits, &bytes, why, &isUtf8)) return false;
  if (utf8 != nullptr) *utf8 = isUtf8;
  document->Parse(bytes.c_str(), nullptr, isUtf8 ? TIXML_ENCODING_UTF8 : TIXML_ENCODING_LEGACY);
  return !document->Error();
}

bool LoadCheckedList(const DualString& path, const XmlShapeLimits& limits, const char* root, FlatXmlList* list,
                     std::string* why, bool* utf8) {
  std::string bytes;
  bool isUtf8 = true;
  if (!ReadCheckedText(path, limits, &bytes, why, &isUtf8)) return false;
  if (utf8 != nullptr) *utf8 = isUtf8;
  return list->Open(std::move(bytes), isUtf8, root);
}

void ChildRemover::operator()(TiXmlNode* child) const { parent->RemoveChild(child); }

bool CheckXmlShape(const char* text, size_t size, const XmlShapeLimits& limits, std::string* why) {
  if (size > limits.maxBytes) return Fail(why, "too large");
  // TinyXML reads a C string and would stop at a NUL, so the scan and the parser would see
  // different texts.
  if (std::memchr(text, 0, size) != nullptr) return Fail(why, "a NUL byte");
  if (limits.utf8 && !IsValidUtf8(text, size)) return Fail(why, "not well-formed UTF-8");
  int depth = 0;
  size_t i = 0;
  while (i < size) {
    const char* open = static_cast<const char*>(std::memchr(text + i, '<', size - i));
    if (open == nullptr) break;
    i = static_cast<size_t>(open - text);
    if (StartsWith(text, size, i, "<?")) {
      i = After(text, size, i + 2, "?>");
    } else if (StartsWith(text, size, i, "<!--")) {
      i = After(text, size, i + 4, "-->");
    } else if (StartsWith(text, size, i, "<![CDATA[")) {
      i = After(text, size, i + 9, "]]>");
    } else if (StartsWith(text, size, i, "<!")) {
      return Fail(why, "a document type");
    } else {
      // An element's tag: count its attributes, find its end outside quotes.
      bool closing = StartsWith(text, size, i, "</");
      int attributes = 0;
      char quote = 0;
      size_t j = i + 1;
      // A '>' inside quotes does not end the tag, so md5="x>y" stays one tag.
      for (; j < size; ++j) {
        char c = text[j];
        if (quote != 0) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '=') {
          // Each '=' outside quotes counts as one attribute. With a limit of 32, the 33rd '=' on a
          // tag is refused.
          if (++attributes > limits.maxAttributes) return Fail(why, "too many attributes");
        } else if (c == '>') {
          break;
        }
      }
      if (j >= size) return Fail(why, "ends inside a tag");
      bool empty = j > i + 1 && text[j - 1] == '/';
      if (closing) {
        --depth;
      } else if (!empty) {
        if (++depth > limits.maxDepth) return Fail(why, "nested too deeply");
      }
      i = j + 1;
      continue;
    }
    // After returned npos: for "<Files><!-- x" the comment never closes.
    if (i == std::string::npos) return Fail(why, "ends inside a declaration, comment or section");
  }
  return true;
}

}  // namespace hm
