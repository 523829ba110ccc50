/*
 * Holds text in an owned, zero-terminated UTF-16 buffer, plus a narrow buffer that Narrow() fills
 * through the OEM code page and marks valid until the next change. Narrow input is first widened
 * through the ANSI code page. Every change goes through SetWide, which copies into a fresh buffer
 * before freeing the old one, recomputes length and clears the cache flag. The slice methods reuse
 * the same narrow buffer but leave the flag clear, so Narrow() converts again after them.
 */
#include "common/dual_string.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "common/codepage.h"

namespace hm {
namespace {

// Static empty texts handed out without allocating: Narrow() returns kEmptyNarrow when there is no
// text, and Replace returns kEmptyWide.
const char kEmptyNarrow[1] = {0};
const char16_t kEmptyWide[1] = {0};

bool IsTrimmed(char16_t c) {
  return c == u' ' || c == u'\r' || c == u'\n';
}

// "%.2f", the format text built at run time from "%c.%df" as the system does.
std::string FormatFloat(float value) {
  char format[8];
  std::snprintf(format, sizeof format, "%c.%df", '%', 2);
  char buffer[64];
  // The value is rounded to two places: 2.5f gives "2.50" and 0.126f gives "0.13".
  std::snprintf(buffer, sizeof buffer, format, static_cast<double>(value));
  return buffer;
}

std::u16string Ascii(const std::string& text) {
  // Each char becomes the UTF-16 unit of the same value, which covers the digits, sign, point and
  // hex letters produced here.
  return std::u16string(text.begin(), text.end());
}

}  // namespace

int32_t WideLength(const char16_t* text) {
  if (text == nullptr) return 0;
  int32_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

DualString::DualString(const char16_t* text) {
  if (text != nullptr) SetWide(text, WideLength(text));
}

DualString::DualString(const char* text) {
  AssignNarrowText(text);
}

DualString::DualString(const DualString& other) {
  // A copy takes only the UTF-16 text: no text stays no text, and the narrow cache starts invalid.
  if (other.wide != nullptr) SetWide(other.wide, other.length);
}

DualString::DualString(DualString&& other) noexcept
    : length(other.length), narrowValid(other.narrowValid), wide(other.wide), narrow(other.narrow) {
  other.wide = nullptr;
  other.narrow = nullptr;
  other.length = 0;
  other.narrowValid = 0;
}

DualString::DualString(int32_t value) {
  *this = value;
}

DualString::DualString(float value) {
  std::string text = FormatFloat(value);
  // Unlike operator=(float), this widens the formatted text through the ANSI code page.
  std::u16string w = WidenAnsi(text.c_str(), text.size());
  SetWide(w.c_str(), static_cast<int32_t>(w.size()));
  // The formatted text stays in the narrow buffer but is not marked valid.
  SetNarrowBuffer(text.c_str(), static_cast<int32_t>(text.size()));
  narrowValid = 0;
}

DualString::~DualString() {
  ReleaseAll();
}

void DualString::ReleaseWide() {
  delete[] wide;
  wide = nullptr;
  length = 0;
}

void DualString::ReleaseAll() {
  ReleaseWide();
  delete[] narrow;
  narrow = nullptr;
  narrowValid = 0;
}

void DualString::SetWide(const char16_t* text, int32_t count) {
  // Allocating and copying before ReleaseWide lets text point into the current buffer, as it does
  // from Trim.
  char16_t* fresh = new char16_t[count + 1]();
  if (count > 0) std::memcpy(fresh, text, sizeof(char16_t) * count);
  ReleaseWide();
  wide = fresh;
  // length comes from the terminator rather than from count, so an embedded NUL shortens it: a
  // count of 5 with a NUL at index 2 gives length 2. The narrow buffer stays allocated but is no
  // longer marked valid.
  length = WideLength(wide);
  narrowValid = 0;
}

void DualString::SetNarrowBuffer(const char* text, int32_t count) {
  char* fresh = new char[count + 1]();
  if (count > 0) std::memcpy(fresh, text, count);
  delete[] narrow;
  narrow = fresh;
}

void DualString::AssignNarrowText(const char* text) {
  if (text == nullptr) {
    ReleaseAll();
    return;
  }
  std::u16string w = WidenAnsi(text, std::strlen(text));
  SetWide(w.c_str(), static_cast<int32_t>(w.size()));
}

void DualString::AppendWide(const char16_t* text, int32_t count) {
  std::u16string joined;
  // The joined copy lets text alias the current buffer. On no text the result is just the appended
  // part, so a zero count still gives an empty text.
  if (wide != nullptr) joined.assign(wide, length);
  joined.append(text, count);
  SetWide(joined.c_str(), static_cast<int32_t>(joined.size()));
}

DualString& DualString::operator=(const char16_t* text) {
  // Assigning the string's own buffer returns at once and keeps both the buffer and the narrow
  // cache.
  if (text == wide && text != nullptr) return *this;
  if (text == nullptr) {
    ReleaseAll();
    return *this;
  }
  SetWide(text, WideLength(text));
  return *this;
}

DualString& DualString::operator=(const char* text) {
  AssignNarrowText(text);
  return *this;
}

DualString& DualString::operator=(const DualString& other) {
  if (this == &other) return *this;
  if (other.wide == nullptr) {
    ReleaseAll();
    return *this;
  }
  SetWide(other.wide, other.length);
  return *this;
}

DualString& DualString::operator=(DualString&& other) noexcept {
  if (this == &other) return *this;
  ReleaseAll();
  length = other.length;
  wide = other.wide;
  narrow = other.narrow;
  narrowValid = other.narrowValid;
  other.wide = nullptr;
  other.narrow = nullptr;
  other.length = 0;
  other.narrowValid = 0;
  return *this;
}

DualString& DualString::operator=(int32_t value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%d", static_cast<int>(value));
  std::u16string w = Ascii(buffer);
  SetWide(w.c_str(), static_cast<int32_t>(w.size()));
  return *this;
}

DualString& DualString::operator=(float value) {
  std::u16string w = Ascii(FormatFloat(value));
  SetWide(w.c_str(), static_cast<int32_t>(w.size()));
  return *this;
}

DualString& DualString::operator+=(const char16_t* text) {
  if (text == nullptr) return *this;
  AppendWide(text, WideLength(text));
  return *this;
}

DualString& DualString::operator+=(const char* text) {
  if (text == nullptr) return *this;
  std::u16string w = WidenAnsi(text, std::strlen(text));
  AppendWide(w.c_str(), static_cast<int32_t>(w.size()));
  return *this;
}

DualString& DualString::operator+=(const DualString& other) {
  // Zero length covers both empty and no text, so appending either leaves this string's state
  // unchanged.
  if (other.length == 0) return *this;
  std::u16string copy(other.wide, other.length);  // other may be *this
  AppendWide(copy.c_str(), static_cast<int32_t>(copy.size()));
  return *this;
}

DualString& DualString::operator+=(int32_t value) {
  return *this += DualString(value);
}

DualString& DualString::operator+=(float value) {
  std::u16string w = Ascii(FormatFloat(value));
  AppendWide(w.c_str(), static_cast<int32_t>(w.size()));
  return *this;
}

DualString& DualString::AppendHex(uint32_t value) {
  char buffer[16];
  // Lower-case hex with no prefix or padding: 255 gives "ff" and 0 gives "0".
  std::snprintf(buffer, sizeof buffer, "%x", static_cast<unsigned>(value));
  std::u16string w = Ascii(buffer);
  AppendWide(w.c_str(), static_cast<int32_t>(w.size()));
  return *this;
}

const char16_t* DualString::Wide() {
  // After this call HasText() is true, even for a string that had no text.
  if (wide == nullptr) SetWide(kEmptyWide, 0);
  return wide;
}

const char* DualString::Narrow() {
  if (narrowValid) return narrow;
  // This frees any buffer from LeftNarrow or MidNarrow, so the pointers they returned are no
  // longer valid.
  delete[] narrow;
  narrow = nullptr;
  // With no text the static empty text is returned and the cache stays invalid, so every call
  // takes this path.
  if (wide == nullptr) return kEmptyNarrow;
  std::string n = NarrowOem(wide, length);
  SetNarrowBuffer(n.c_str(), static_cast<int32_t>(n.size()));
  narrowValid = 1;
  return narrow;
}

const char* DualString::LeftNarrow(int32_t n) {
  if (n < 1 || wide == nullptr) return nullptr;
  // n is clamped to length, so "abcdef" with n = 10 converts all six units.
  int32_t count = n < length ? n : length;
  std::string text = NarrowOem(wide, count);
  SetNarrowBuffer(text.c_str(), static_cast<int32_t>(text.size()));
  narrowValid = 0;
  return narrow;
}

const char* DualString::MidNarrow(int32_t start, int32_t end) {
  // Unlike Find, start and end are zero-based indexes. Both are clamped to length, so (4, 100) on
  // six characters gives the last two. With no text the result is an empty text, not null.
  if (end < start || start < 0) return nullptr;
  if (start > length) start = length;
  if (end > length) end = length;
  std::string text = wide != nullptr ? NarrowOem(wide + start, end - start) : std::string();
  SetNarrowBuffer(text.c_str(), static_cast<int32_t>(text.size()));
  narrowValid = 0;
  return narrow;
}

int32_t DualString::Find(const char16_t* pattern) const {
  if (wide == nullptr) return -1;
  size_t at = std::u16string_view(wide, length).find(pattern);
  // Reports the index plus one: "ca" in "abcabc" is found at index 2 and reported as 3.
  return at == std::u16string_view::npos ? -1 : static_cast<int32_t>(at) + 1;
}

int32_t DualString::ReverseFind(char16_t ch) const {
  if (wide == nullptr) return -1;
  for (int32_t i = length - 1; i >= 0; --i) {
    if (wide[i] == ch) return i + 1;
  }
  return -1;
}

int32_t DualString::PrefixToSecondBackslash() const {
  // Works on a copy because MidNarrow writes the narrow buffer and this method is const.
  DualString copy(*this);
  int32_t first = copy.Find(u"\\");
  if (first <= 0) return 0;
  // The remainder after the first backslash, narrowed and widened back.
  DualString rest(copy.MidNarrow(first, copy.length));
  int32_t second = rest.Find(u"\\");
  // first is both the position of the first backslash and the count of characters through it, so
  // adding second gives the count through the second backslash. In "c:\game\data\x", first is 3
  // and the rest "game\data\x" gives 5, for 8. With no second backslash the result is first alone.
  return first + (second > 0 ? second : 0);
}

bool DualString::EqualsWide(const char16_t* text) const {
  return std::u16string_view(wide, length) == std::u16string_view(text);
}

bool DualString::operator==(const char16_t* text) const {
  return wide != nullptr && EqualsWide(text);
}

bool DualString::operator==(const char* text) const {
  // The narrow text is widened through the ANSI code page before the comparison; a null text is
  // never equal.
  if (wide == nullptr || text == nullptr) return false;
  std::u16string w = WidenAnsi(text, std::strlen(text));
  return EqualsWide(w.c_str());
}

bool DualString::operator==(const DualString& other) const {
  // Either side without text gives false, even when both sides have none.
  if (wide == nullptr || other.wide == nullptr) return false;
  return std::u16string_view(wide, length) == std::u16string_view(other.wide, other.length);
}

bool DualString::operator!=(const char16_t* text) const {
  return !(*this == text);
}

bool DualString::operator!=(const char* text) const {
  return !(*this == text);
}

bool DualString::operator!=(const DualString& other) const {
  return !(*this == other);
}

const char* DualString::Trim() {
  if (wide != nullptr) {
    int32_t begin = 0;
    int32_t end = length;
    while (begin < end && IsTrimmed(wide[begin])) ++begin;
    while (end > begin && IsTrimmed(wide[end - 1])) --end;
    // This copies from inside the string's own buffer, which works because SetWide copies before
    // freeing. Nothing is reallocated when no character is trimmed. A text made only of space, CR
    // and LF becomes empty, not no text.
    if (begin != 0 || end != length) SetWide(wide + begin, end - begin);
  }
  return Narrow();
}

namespace {

// A character of a normalised path: ASCII capitals lower-cased, "/" as a backslash.
char16_t KeyCharacter(char16_t c) {
  if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c - u'A' + u'a');
  return c == u'/' ? u'\\' : c;
}

}  // namespace

const char* DualString::NormalizePath() {
  if (wide == nullptr) return nullptr;
  int32_t n = length;
  // One trailing LF is removed, then one trailing CR. So "\r\n" goes entirely, but "a\n\r" keeps
  // its LF and becomes "a\n".
  if (n > 0 && wide[n - 1] == u'\n') --n;
  if (n > 0 && wide[n - 1] == u'\r') --n;
  bool ascii = true;
  for (int32_t i = 0; i < n && ascii; ++i) ascii = wide[i] < 0x80;
  if (ascii) {
    // Both code pages keep ASCII as it is: lower-cased in place, with no
    // round trip through them.
    char* narrowText = new char[n + 1];
    for (int32_t i = 0; i < n; ++i) {
      wide[i] = KeyCharacter(wide[i]);
      narrowText[i] = static_cast<char>(wide[i]);
    }
    // The wide buffer is rewritten in place and cut at n; its allocation stays the same.
    wide[n] = 0;
    length = n;
    narrowText[n] = 0;
    delete[] narrow;
    narrow = narrowText;
    narrowValid = 1;
    return narrow;
  }
  std::u16string text(wide, n);
  // Lower-case and turn '/' into '\' on the UTF-16 text, so that trail bytes
  // of double-byte characters in the narrow form are never altered.
  for (char16_t& c : text) c = KeyCharacter(c);
  std::string narrowText = NarrowOem(text.c_str(), text.size());
  // The wide text is rebuilt from the narrow bytes read back through the ANSI code page, so it
  // holds what the narrow form reads as.
  std::u16string rebuilt = WidenAnsi(narrowText.c_str(), narrowText.size());
  SetWide(rebuilt.c_str(), static_cast<int32_t>(rebuilt.size()));
  SetNarrowBuffer(narrowText.c_str(), static_cast<int32_t>(narrowText.size()));
  narrowValid = 1;
  return narrow;
}

const char* DualString::ReplaceBars() {
  // No text becomes an empty text here. Text with no bars still goes through the same narrow round
  // trip.
  std::u16string text = wide != nullptr ? std::u16string(wide, length) : std::u16string();
  for (char16_t& c : text) {
    if (c == u'|') c = u'_';
  }
  std::string narrowText = NarrowOem(text.c_str(), text.size());
  std::u16string rebuilt = WidenAnsi(narrowText.c_str(), narrowText.size());
  SetWide(rebuilt.c_str(), static_cast<int32_t>(rebuilt.size()));
  SetNarrowBuffer(narrowText.c_str(), static_cast<int32_t>(narrowText.size()));
  narrowValid = 1;
  return narrow;
}

const char16_t* DualString::Replace(const char16_t* pattern, const char16_t* replacement) {
  if (wide == nullptr) return kEmptyWide;  // no text stays no text
  int32_t patternLength = WideLength(pattern);
  // A null or empty pattern leaves the text unchanged.
  if (patternLength == 0) return wide;
  int32_t replacementLength = WideLength(replacement);
  std::u16string out;
  out.reserve(length + 1);
  int32_t i = 0;
  // Matches are taken left to right without overlap, and replaced text is not searched again:
  // "aaa" with "aa" replaced by "b" gives "ba".
  while (i < length) {
    if (i + patternLength <= length &&
        std::char_traits<char16_t>::compare(wide + i, pattern, patternLength) == 0) {
      out.append(replacement, replacementLength);
      i += patternLength;
    } else {
      out.push_back(wide[i]);
      ++i;
    }
  }
  SetWide(out.c_str(), static_cast<int32_t>(out.size()));
  return wide;
}

namespace {

// ToInt's reading of a text: its digits, points and a leading minus, then
// a base-10 conversion of a 32-bit long that stops at the first non-digit
// and saturates on overflow, as the Windows C library does.
template <typename Char>
int32_t DigitsToInt(const Char* text, int32_t length) {
  // Room for 17 kept characters and a terminator.
  constexpr int kKeep = 17;
  // Zero-initialised, so the kept characters are always terminated.
  char digits[kKeep + 1] = {};
  int kept = 0;
  for (int32_t i = 0; i < length && kept < kKeep; ++i) {
    Char c = text[i];
    // A minus is kept only as the text's first character. Dots are kept, but the conversion stops
    // at them: "v1.2.3" keeps "1.2.3" and reads 1, "-12ab3" keeps "-123", and "a-5" keeps "5".
    if ((c >= '0' && c <= '9') || c == '.' || (c == '-' && i == 0)) {
      digits[kept++] = static_cast<char>(c);
    }
  }
  const char* p = digits;
  bool negative = false;
  if (*p == '-') {
    negative = true;
    ++p;
  }
  int64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    // Capping the running value at 2^31 stops long digit runs from overflowing the int64. The
    // clamps below then turn the cap into INT32_MAX, or into INT32_MIN when negative.
    if (value > 2147483648LL) value = 2147483648LL;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) value = INT32_MAX;
  if (value < INT32_MIN) value = INT32_MIN;
  return static_cast<int32_t>(value);
}

}  // namespace

int32_t DualString::ToInt() {
  if (wide == nullptr) return 0;
  return DigitsToInt(wide, length);
}

bool DualString::FromUtf8Text(const char* text, DualString* out) {
  // text must not be null, since strlen needs a terminated text.
  size_t count = std::strlen(text);
  size_t i = 0;
  while (i < count && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  if (i == count) {
    // ASCII: each byte is its character.
    DualString result;
    result.wide = new char16_t[count + 1];
    for (size_t k = 0; k < count; ++k) result.wide[k] = static_cast<char16_t>(text[k]);
    result.wide[count] = 0;
    // The ASCII path fills a fresh string directly and moves it into out, which frees out's old
    // buffers.
    result.length = WideLength(result.wide);
    *out = std::move(result);
    return true;
  }
  std::u16string wideText;
  // When FromUtf8 reports failure, this returns before out is assigned.
  if (!FromUtf8(text, count, &wideText)) return false;
  *out = DualString(wideText.c_str());
  return true;
}

int32_t DualString::ToInt(const char* text) {
  if (text == nullptr) return 0;
  int32_t length = 0;
  for (; text[length] != 0; ++length) {
    // Outside ASCII, the code page decides what the characters are.
    if (static_cast<unsigned char>(text[length]) >= 0x80) return DualString(text).ToInt();
  }
  return DigitsToInt(text, length);
}

}  // namespace hm
