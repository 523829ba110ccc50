// CompactText: a short field text of a record the engine keeps one of per
// game file ("NeedFirstDownLoad", "idx", a listed "needcompress"). Those are
// nearly always a few ASCII digits, which are kept inside the record instead
// of a string of their own on the heap; any other text is kept whole, so
// every value reads back exactly as it was given.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include "common/dual_string.h"

namespace hm {

class CompactText {
 public:
  CompactText() = default;
  // A narrow text as DualString(const char*) reads it; null is no text.
  CompactText(const char* text) { Assign(text); }  // NOLINT: reads as the text it holds
  CompactText(const DualString& text) { Assign(text); }  // NOLINT
  CompactText(const char16_t* text) { Assign(DualString(text)); }  // NOLINT
  CompactText(const CompactText& other) { *this = other; }
  CompactText& operator=(const CompactText& other) {
    if (this == &other) return *this;
    std::memcpy(short_, other.short_, sizeof short_);
    shortLength_ = other.shortLength_;
    long_.reset(other.long_ ? new DualString(*other.long_) : nullptr);
    return *this;
  }

  bool HasText() const { return shortLength_ != kNone || long_ != nullptr; }
  DualString Text() const {
    if (long_) return *long_;
    if (shortLength_ == kNone) return DualString();
    char text[kShort + 1];
    std::memcpy(text, short_, shortLength_);
    text[shortLength_] = 0;
    return DualString(text);
  }
  operator DualString() const { return Text(); }  // NOLINT: used where a text is
  bool operator==(const char16_t* text) const { return Text() == text; }

 private:
  static constexpr uint8_t kShort = 7;
  static constexpr uint8_t kNone = 0xFF;

  void Assign(const char* text) {
    long_.reset();
    shortLength_ = kNone;
    if (text == nullptr) return;
    size_t length = std::strlen(text);
    bool ascii = length <= kShort;
    for (size_t i = 0; ascii && i < length; ++i) ascii = static_cast<unsigned char>(text[i]) < 0x80;
    if (ascii) {
      std::memcpy(short_, text, length);
      shortLength_ = static_cast<uint8_t>(length);
    } else {
      long_.reset(new DualString(text));
    }
  }
  void Assign(const DualString& text) {
    long_.reset();
    shortLength_ = kNone;
    if (!text.HasText()) return;
    std::u16string_view view = text.View();
    bool ascii = view.size() <= kShort;
    for (size_t i = 0; ascii && i < view.size(); ++i) ascii = view[i] < 0x80;
    if (ascii) {
      for (size_t i = 0; i < view.size(); ++i) short_[i] = static_cast<char>(view[i]);
      shortLength_ = static_cast<uint8_t>(view.size());
    } else {
      long_.reset(new DualString(text));
    }
  }

  std::unique_ptr<DualString> long_;
  char short_[kShort] = {};
  uint8_t shortLength_ = kNone;
};

}  // namespace hm
