// A cheap look at an XML text before TinyXML parses it. The engine reads
// three XML files that come from outside (the server's manifest, the
// scene-object list it downloads, its own list on a disk that may be
// damaged); their shapes are flat and known, so a text is refused when it
// is larger, deeper or wider than any of them can be, is not well-formed
// UTF-8 to its last byte (where UTF-8 is declared), holds a document type,
// or ends inside a tag, a comment or a quoted value. TinyXML's recursive
// parser then never meets nesting that could exhaust a stack, attribute
// counts that make it quadratic, or a multi-byte sequence cut off at the
// end of the buffer.
#pragma once

#include <cstddef>
#include <string>

#include "common/dual_string.h"

class TiXmlDocument;
class TiXmlNode;

namespace hm {

class FlatXmlList;

struct XmlShapeLimits {
  size_t maxBytes;
  int maxDepth;
  int maxAttributes;  // on one element
  bool utf8;          // the text must be well-formed UTF-8
};

// The manifest and the scene-object list (UTF-8), the local list (UTF-8, or
// the narrow code page of lists written by earlier versions).
constexpr XmlShapeLimits kManifestShape{size_t{256} << 20, 8, 32, true};
constexpr XmlShapeLimits kSceneListShape{size_t{64} << 20, 8, 32, true};
constexpr XmlShapeLimits kLocalListShape{size_t{256} << 20, 8, 32, false};

// True when the text fits the limits; otherwise false with the reason.
bool CheckXmlShape(const char* text, size_t size, const XmlShapeLimits& limits, std::string* why);

// Reads a whole file of at most `maxBytes` into `bytes`; false when it
// cannot be read or is larger.
bool ReadXmlFile(const DualString& path, size_t maxBytes, std::string* bytes);

// Reads the file, checks its shape and parses it: as UTF-8, or in the
// narrow code page when the limits allow other text and the bytes are not
// UTF-8 (`*utf8`, when given, says which). False when the file cannot be
// read, is refused (`*why` then says why) or does not parse (`*why` empty).
bool LoadCheckedXml(const DualString& path, const XmlShapeLimits& limits, TiXmlDocument* document,
                    std::string* why, bool* utf8 = nullptr);

// Reads the file, checks its shape and opens it as a flat list (see
// flat_xml.h) with the top-level element `root`: as UTF-8, or in the narrow
// code page when the limits allow other text and the bytes are not UTF-8
// (`*utf8`, when given, says which). False when the file cannot be read, is
// refused (`*why` then says why), does not parse or has no `root`
// (`*why` empty).
bool LoadCheckedList(const DualString& path, const XmlShapeLimits& limits, const char* root, FlatXmlList* list,
                     std::string* why, bool* utf8 = nullptr);

// Deletes a node from its parent once it has been read: the tree of a large
// list need not stay whole beside what was made from it.
struct ChildRemover {
  TiXmlNode* parent;
  void operator()(TiXmlNode* child) const;
};

}  // namespace hm
