// DualString: the text type of all our own code, in both deliverables.
//
// UTF-16 text is primary; a narrow form is converted on demand and cached
// (`narrowValid`) until the text changes. Widening uses the ANSI code page,
// narrowing the OEM code page. Three states are told apart: no text (`wide`
// null), empty (just the terminator) and text. Not thread-safe: even
// Narrow() writes (it caches).
#pragma once

#include <cstdint>
#include <string_view>

namespace hm {

class DualString {
 public:
  DualString() = default;
  DualString(const char16_t* text);  // NOLINT: implicit like a string literal
  DualString(const char* text);      // NOLINT
  DualString(const DualString& other);
  DualString(DualString&& other) noexcept;
  explicit DualString(int32_t value);
  explicit DualString(float value);
  ~DualString();

  DualString& operator=(const char16_t* text);
  DualString& operator=(const char* text);
  DualString& operator=(const DualString& other);
  DualString& operator=(DualString&& other) noexcept;
  DualString& operator=(int32_t value);
  DualString& operator=(float value);

  DualString& operator+=(const char16_t* text);
  DualString& operator+=(const char* text);
  DualString& operator+=(const DualString& other);
  DualString& operator+=(int32_t value);
  DualString& operator+=(float value);
  DualString& AppendHex(uint32_t value);

  // Never null: a string with no text becomes empty first.
  const char16_t* Wide();
  // Narrow form of the whole text (OEM code page), cached.
  const char* Narrow();
  // Narrow form of the first min(n, length) characters; null when n < 1 or no
  // text. Valid until the next narrow operation or change.
  const char* LeftNarrow(int32_t n);
  // Narrow form of [start, end) after clamping to length; null when end < start
  // or start < 0.
  const char* MidNarrow(int32_t start, int32_t end);

  // Positions are index + 1; -1 when not found or no text.
  int32_t Find(const char16_t* pattern) const;
  int32_t ReverseFind(char16_t ch) const;
  int32_t PrefixToSecondBackslash() const;

  bool operator==(const char16_t* text) const;
  bool operator==(const char* text) const;
  bool operator==(const DualString& other) const;
  bool operator!=(const char16_t* text) const;
  bool operator!=(const char* text) const;
  bool operator!=(const DualString& other) const;

  const char* Trim();
  const char* NormalizePath();
  const char* ReplaceBars();
  const char16_t* Replace(const char16_t* pattern, const char16_t* replacement);
  int32_t ToInt();
  // DualString(text).ToInt(), without making the string for ASCII text.
  static int32_t ToInt(const char* text);
  // The text of UTF-8 bytes; false (and `out` untouched) when they are not
  // well-formed UTF-8.
  static bool FromUtf8Text(const char* text, DualString* out);

  bool HasText() const { return wide != nullptr; }
  // The UTF-16 text without copying it (empty when there is none); valid
  // until the string changes.
  std::u16string_view View() const {
    return wide != nullptr ? std::u16string_view(wide, static_cast<size_t>(length)) : std::u16string_view();
  }
  bool IsEmpty() const { return wide == nullptr || wide[0] == 0; }

  // Read directly by callers; recomputed after every operation.
  int32_t length = 0;

 private:
  // Declared here so that it packs beside `length`: a game's tasks hold
  // several texts each, so the size of this class counts per file.
  uint8_t narrowValid = 0;

  void SetWide(const char16_t* text, int32_t count);  // text may alias wide
  void ReleaseAll();
  void ReleaseWide();
  void SetNarrowBuffer(const char* text, int32_t count);
  void AppendWide(const char16_t* text, int32_t count);
  void AssignNarrowText(const char* text);
  bool EqualsWide(const char16_t* text) const;

  char16_t* wide = nullptr;
  char* narrow = nullptr;
};

// Length of a zero-terminated UTF-16 text.
int32_t WideLength(const char16_t* text);

}  // namespace hm
