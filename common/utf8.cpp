/*
 * Converts between UTF-16 and UTF-8. DecodeOne checks one sequence at a time: its lead byte, its
 * length against the bytes left, its continuation bytes and the range of its result. The three
 * decoders differ only in what they do when it returns 0: IsValidUtf8 and FromUtf8 stop with
 * false, and WidenUtf8 writes U+FFFD for one byte and goes on. ToUtf8 joins surrogate pairs and
 * writes every other unit by its value.
 */
#include "common/utf8.h"

namespace hm {
namespace {

// The length of the well-formed sequence at `p` (at most `left` bytes) and
// its code point; 0 when it is not well-formed.
size_t DecodeOne(const unsigned char* p, size_t left, char32_t* code) {
  unsigned char c = p[0];
  if (c < 0x80) {
    *code = c;
    return 1;
  }
  size_t n;
  char32_t value, least;
  // C0 and C1 can only start overlong two-byte forms, and F5-FF would pass U+10FFFF, so they are
  // refused before any continuation byte is read.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2, value = c & 0x1F, least = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3, value = c & 0x0F, least = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4, value = c & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  // Checked before the loop reads p[k], so a sequence cut off at the end is never read past `left`
  // bytes.
  if (left < n) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((p[k] & 0xC0) != 0x80) return 0;
    value = value << 6 | (p[k] & 0x3F);
  }
  // `least` refuses overlong forms: E0 80 AF decodes to 0x2F, below 0x800. The other tests refuse
  // encoded surrogates and the values past U+10FFFF that F4 90 80 80 reaches.
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *code = value;
  return n;
}

void AppendUtf16(char32_t code, std::u16string* out) {
  if (code < 0x10000) {
    *out += static_cast<char16_t>(code);
  } else {
    // Worked example: U+1F600 - 0x10000 = 0xF600, so the high unit is 0xD800 + 0x3D = 0xD83D and
    // the low unit is 0xDC00 + 0x200 = 0xDE00.
    code -= 0x10000;
    *out += static_cast<char16_t>(0xD800 + (code >> 10));
    *out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
  }
}

}  // namespace

std::string ToUtf8(const char16_t* text, size_t count) {
  std::string out;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    char32_t c = text[i];
    // A high surrogate joins only a low one that follows it. A lone surrogate falls through to the
    // three-byte branch and is written as its own value, e.g. 0xD83D as ED A0 BD.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

bool IsValidUtf8(const char* text, size_t count) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  size_t i = 0;
  while (i < count) {
    // Runs of ASCII go fast: most of an XML file is.
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    char32_t code;
    size_t n = DecodeOne(p + i, count - i, &code);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

bool FromUtf8(const char* text, size_t count, std::u16string* out) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  std::u16string result;
  result.reserve(count);
  size_t i = 0;
  while (i < count) {
    char32_t code;
    size_t n = DecodeOne(p + i, count - i, &code);
    if (n == 0) return false;
    i += n;
    AppendUtf16(code, &result);
  }
  *out = std::move(result);
  return true;
}

std::u16string WidenUtf8(const char* text, size_t count) {
  std::u16string out;
  if (text == nullptr) return out;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  out.reserve(count);
  size_t i = 0;
  while (i < count) {
    char32_t code;
    size_t n = DecodeOne(p + i, count - i, &code);
    if (n == 0) {
      // Only one byte is skipped, so the bytes after a bad lead byte are tried again: "\xE6z"
      // gives U+FFFD and then "z".
      out += u'\xFFFD';
      ++i;
    } else {
      AppendUtf16(code, &out);
      i += n;
    }
  }
  return out;
}

}  // namespace hm
