#include "download/flat_xml.h"

#include <tinyxml.h>

#include <cstring>
#include <string_view>
#include <utility>

namespace hm {

const char* FlatElement::Attribute(const char* name) const {
  for (const auto& attribute : attributes_) {
    if (std::strcmp(attribute.first, name) == 0) return attribute.second;
  }
  return nullptr;
}

void FlatElement::Reset(const char* name) {
  name_ = name;
  attributes_.clear();
}

void FlatElement::Add(const char* name, const char* value) { attributes_.emplace_back(name, value); }

namespace {

// The reader of plain texts. Every rule below is TinyXML's own for the
// forms it accepts; whatever else it meets makes it give up (`Plain()`
// false), and the text goes to TinyXML instead. It never reports an error
// of its own: TinyXML decides what an unusual text means.
//
// White space is the four characters TinyXML and every writer use (form
// feeds, vertical tabs and byte-order marks go to TinyXML); names are ASCII;
// values are quoted and use the five named entities only.
class PlainReader {
 public:
  PlainReader(const std::string& text, bool utf8)
      : p_(text.c_str()), end_(text.c_str() + std::strlen(text.c_str())), utf8_(utf8) {}

  // Walks the whole text, calling `visit` (when given) for every child of
  // the root. False as soon as the text leaves the plain form.
  bool Read(const char* root, const std::function<void(const FlatElement&)>* visit) {
    collect_ = visit != nullptr;  // a walk that only proves the form keeps no values
    SkipSpace();
    if (At("<?xml") && !Declaration()) return false;
    SkipSpace();
    if (p_ >= end_ || *p_ != '<') return false;
    bool empty = false;
    if (!Tag(&empty) || std::string_view(Scratch(nameAt_)) != root) return false;
    if (!empty) {
      for (;;) {
        SkipSpace();
        if (p_ >= end_ || *p_ != '<') return false;  // text, or no end tag
        if (p_[1] == '/') break;
        if (!IsNameStart(p_[1])) return false;  // a comment, a section, a declaration...
        bool childEmpty = false;
        if (!Tag(&childEmpty)) return false;
        if (!childEmpty) {
          SkipSpace();
          if (!EndTag(Scratch(nameAt_))) return false;
        }
        ++children_;
        if (visit != nullptr) {
          element_.Reset(Scratch(nameAt_));
          for (const auto& attribute : attributeAt_) element_.Add(Scratch(attribute.first), Scratch(attribute.second));
          (*visit)(element_);
        }
      }
      if (!EndTag(root)) return false;
    }
    SkipSpace();
    return p_ == end_;  // anything after the root goes to TinyXML
  }

  // The root's child elements walked so far.
  size_t children() const { return children_; }

 private:
  static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
  static bool IsNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
  static bool IsNameChar(char c) {
    return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':';
  }

  void SkipSpace() {
    while (p_ < end_ && IsSpace(*p_)) ++p_;
  }
  bool At(const char* s) const {
    size_t n = std::strlen(s);
    return static_cast<size_t>(end_ - p_) >= n && std::memcmp(p_, s, n) == 0;
  }
  const char* Scratch(size_t at) const { return scratch_.c_str() + at; }

  // A name into the scratch buffer; its offset, or npos. A byte above
  // ASCII after it would still belong to the name for TinyXML.
  size_t Name() {
    if (p_ >= end_ || !IsNameStart(*p_)) return std::string::npos;
    const char* start = p_;
    while (p_ < end_ && IsNameChar(*p_)) ++p_;
    if (p_ < end_ && static_cast<unsigned char>(*p_) >= 0x7f) return std::string::npos;
    size_t at = scratch_.size();
    scratch_.append(start, p_ - start).push_back('\0');
    return at;
  }

  // "<?xml" (name="value")* "?>", with values of plain ASCII characters
  // only: TinyXML's declaration reader then ends at the same '>'.
  bool Declaration() {
    p_ += 5;
    for (;;) {
      const char* before = p_;
      SkipSpace();
      if (At("?>")) {
        p_ += 2;
        return true;
      }
      if (p_ == before) return false;
      if (p_ >= end_ || !IsNameStart(*p_)) return false;
      while (p_ < end_ && IsNameChar(*p_)) ++p_;
      if (!At("=\"")) return false;
      p_ += 2;
      while (p_ < end_ && *p_ != '"') {
        char c = *p_++;
        if (IsSpace(c) || c == '<' || c == '>' || c == '&' || c == '\'' || static_cast<unsigned char>(c) >= 0x80 ||
            static_cast<unsigned char>(c) < 0x20) {
          return false;
        }
      }
      if (p_ >= end_) return false;
      ++p_;
    }
  }

  // '<' name attributes ('/>' | '>'), as TinyXML's element reader takes
  // them: white space between attributes is optional there too. Leaves
  // the name and the attributes in the scratch buffer.
  bool Tag(bool* empty) {
    scratch_.clear();
    attributeAt_.clear();
    ++p_;  // '<'
    nameAt_ = Name();
    if (nameAt_ == std::string::npos) return false;
    for (;;) {
      SkipSpace();
      if (p_ >= end_) return false;
      if (*p_ == '/') {
        if (p_ + 1 >= end_ || p_[1] != '>') return false;
        p_ += 2;
        *empty = true;
        return true;
      }
      if (*p_ == '>') {
        ++p_;
        *empty = false;
        return true;
      }
      size_t name = Name();
      if (name == std::string::npos) return false;
      SkipSpace();
      if (p_ >= end_ || *p_ != '=') return false;
      ++p_;
      SkipSpace();
      if (p_ >= end_ || (*p_ != '"' && *p_ != '\'')) return false;
      size_t value = scratch_.size();
      if (!Value(*p_++)) return false;
      // Twice the same attribute is an error for TinyXML.
      for (const auto& earlier : attributeAt_) {
        if (std::strcmp(Scratch(earlier.first), Scratch(name)) == 0) return false;
      }
      attributeAt_.emplace_back(name, value);
    }
  }

  // A quoted value up to `quote`, its entities replaced, into the scratch
  // buffer. Like TinyXML, a UTF-8 lead byte takes its whole sequence.
  bool Value(char quote) {
    static const struct {
      const char* text;
      char character;
    } kEntities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    for (;;) {
      if (p_ >= end_) return false;
      const char c = *p_;
      if (c == quote) break;
      const size_t step = utf8_ ? SequenceLength(static_cast<unsigned char>(c)) : 1;
      if (step > 1) {
        if (static_cast<size_t>(end_ - p_) < step) return false;
        if (collect_) scratch_.append(p_, step);
        p_ += step;
      } else if (c == '&') {
        bool known = false;
        for (const auto& entity : kEntities) {
          if (At(entity.text)) {
            if (collect_) scratch_.push_back(entity.character);
            p_ += std::strlen(entity.text);
            known = true;
            break;
          }
        }
        if (!known) return false;  // character references, and TinyXML's way with a bare '&'
      } else {
        if (collect_) scratch_.push_back(c);
        ++p_;
      }
    }
    ++p_;
    scratch_.push_back('\0');
    return true;
  }

  // TinyXML's length of a UTF-8 sequence from its first byte.
  static size_t SequenceLength(unsigned char c) {
    if (c >= 0xc2 && c <= 0xdf) return 2;
    if (c >= 0xe0 && c <= 0xef) return 3;
    if (c >= 0xf0 && c <= 0xf4) return 4;
    return 1;
  }

  // "</" name, white space, '>'.
  bool EndTag(const char* name) {
    if (!At("</")) return false;
    p_ += 2;
    size_t n = std::strlen(name);
    if (static_cast<size_t>(end_ - p_) < n || std::memcmp(p_, name, n) != 0) return false;
    p_ += n;
    SkipSpace();
    if (p_ >= end_ || *p_ != '>') return false;
    ++p_;
    return true;
  }

  const char* p_;
  const char* end_;
  const bool utf8_;
  bool collect_ = true;
  size_t children_ = 0;
  std::string scratch_;  // the current tag's name, attribute names and values, each ended by NUL
  size_t nameAt_ = 0;
  std::vector<std::pair<size_t, size_t>> attributeAt_;
  FlatElement element_;
};

}  // namespace

FlatXmlList::FlatXmlList() = default;
FlatXmlList::~FlatXmlList() = default;

bool FlatXmlList::Open(std::string text, bool utf8, const char* root, FlatXmlPath path) {
  text_ = std::move(text);
  utf8_ = utf8;
  root_ = root;
  tree_.reset();
  // A first walk proves the whole text plain before anything is visited,
  // so that a text TinyXML would refuse late yields no entries at all.
  childCount_ = 0;
  PlainReader proof(text_, utf8_);
  plain_ = path == FlatXmlPath::kAuto && proof.Read(root, nullptr);
  if (plain_) {
    childCount_ = proof.children();
    return open_ = true;
  }
  tree_.reset(new TiXmlDocument);
  tree_->Parse(text_.c_str(), nullptr, utf8 ? TIXML_ENCODING_UTF8 : TIXML_ENCODING_LEGACY);
  std::string().swap(text_);  // the tree holds it now
  open_ = !tree_->Error() && tree_->FirstChildElement(root) != nullptr;
  if (!open_) {
    tree_.reset();
    return false;
  }
  for (TiXmlElement* child = tree_->FirstChildElement(root)->FirstChildElement(); child != nullptr;
       child = child->NextSiblingElement()) {
    ++childCount_;
  }
  return true;
}

void FlatXmlList::ForEachChild(const std::function<void(const FlatElement&)>& visit) {
  if (!open_) return;
  open_ = false;
  if (plain_) {
    PlainReader(text_, utf8_).Read(root_.c_str(), &visit);
    std::string().swap(text_);
    return;
  }
  TiXmlElement* parent = tree_->FirstChildElement(root_.c_str());
  FlatElement element;
  TiXmlElement* next = nullptr;
  for (TiXmlElement* child = parent->FirstChildElement(); child != nullptr; child = next) {
    next = child->NextSiblingElement();
    element.Reset(child->Value());
    for (const TiXmlAttribute* a = child->FirstAttribute(); a != nullptr; a = a->Next()) {
      element.Add(a->Name(), a->Value());
    }
    visit(element);
    parent->RemoveChild(child);  // the tree shrinks as the caller's entries grow
  }
  tree_.reset();
}

bool ReadFlatXml(std::string text, bool utf8, const char* root,
                 const std::function<void(const FlatElement&)>& visit, FlatXmlPath path) {
  FlatXmlList list;
  if (!list.Open(std::move(text), utf8, root, path)) return false;
  list.ForEachChild(visit);
  return true;
}

}  // namespace hm
