// Reading a flat XML list one entry at a time: a root element whose
// children are elements with attributes (the manifest, the local list, the
// scene-object list). A game's list has an entry per file, and TinyXML's
// parse tree of such a list costs about a kilobyte per entry; the reader
// below hands each child element to the caller straight from the text.
//
// The result is the one TinyXML gives. Lists written by our own tools (and
// by TinyXML's printer) have a plain shape: a declaration, the root, child
// elements whose attributes are quoted and use only the five named
// entities. Such a text is read directly; any other text (comments, text
// between the elements, numeric character references, unusual white
// space, an error...) is parsed by TinyXML as before, and its children are
// handed over in the same way, each deleted once read.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TiXmlDocument;

namespace hm {

// One child element: its name and attributes, valid during the call only.
class FlatElement {
 public:
  const char* Name() const { return name_; }
  // The value of the attribute `name`, or null when the element has none
  // (TinyXML's TiXmlElement::Attribute).
  const char* Attribute(const char* name) const;

  // Filled by the reader.
  void Reset(const char* name);
  void Add(const char* name, const char* value);

 private:
  const char* name_ = "";
  std::vector<std::pair<const char*, const char*>> attributes_;
};

enum class FlatXmlPath {
  kAuto,      // read plain texts directly, parse the others
  kTreeOnly,  // always parse with TinyXML (for comparing the two)
};

// A flat list: opened once (is it a list at all?), then read once.
class FlatXmlList {
 public:
  FlatXmlList();
  ~FlatXmlList();
  FlatXmlList(const FlatXmlList&) = delete;
  FlatXmlList& operator=(const FlatXmlList&) = delete;

  // Takes the text, UTF-8 (`utf8`) or in the narrow code page. True when
  // TinyXML would parse it and it has a top-level element named `root`;
  // nothing has been read yet then.
  bool Open(std::string text, bool utf8, const char* root, FlatXmlPath path = FlatXmlPath::kAuto);
  // The number of child elements of the root, known once Open succeeded
  // (before any is read: a caller may refuse a list too long to read).
  size_t ChildCount() const { return childCount_; }
  // Calls `visit` for every child element of the first top-level `root`
  // element, in order. Once per Open.
  void ForEachChild(const std::function<void(const FlatElement&)>& visit);
  // Whether the text is read directly (lists written by our own tools
  // always should be) or through TinyXML's tree.
  bool plain() const { return plain_; }

 private:
  std::string text_;
  bool utf8_ = true;
  std::string root_;
  bool open_ = false;
  bool plain_ = false;
  size_t childCount_ = 0;
  std::unique_ptr<TiXmlDocument> tree_;
};

// Open and ForEachChild in one: false, before anything is visited, when
// TinyXML would not parse the text or it has no such root.
bool ReadFlatXml(std::string text, bool utf8, const char* root,
                 const std::function<void(const FlatElement&)>& visit, FlatXmlPath path = FlatXmlPath::kAuto);

}  // namespace hm
