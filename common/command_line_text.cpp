#include "common/command_line_text.h"

#include "common/utf8.h"

namespace hm {
namespace {

// 0xFF for a character that is not a hexadecimal digit.
unsigned HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0xFF;
}

}  // namespace

std::string PercentDecodeCommandLine(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%' && i + 2 < text.size()) {
      unsigned high = HexValue(static_cast<unsigned char>(text[i + 1]));
      unsigned low = HexValue(static_cast<unsigned char>(text[i + 2]));
      out.push_back(static_cast<char>(((high << 4) & 0xF0) | (low & 0x0F)));
      i += 2;
    } else if (c == '+') {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::u16string DecodeCommandLineBytes(const std::string& narrow) {
  std::string bytes = PercentDecodeCommandLine(narrow);
  std::u16string text = WidenUtf8(bytes.data(), bytes.size());
  for (char16_t& c : text) {
    if (c == 0) c = u'\xFFFD';
  }
  return text;
}

DualString DecodedCommandLine(const DualString& line) {
  if (line.length == 0) return DualString(u"");
  DualString copy(line);
  return DualString(DecodeCommandLineBytes(copy.Narrow()).c_str());
}

bool EscapeRunsPastItem(const DualString& item) {
  DualString copy(item);
  std::string narrow = copy.length == 0 ? std::string() : std::string(copy.Narrow());
  // Two separators after it: an escape takes at most the two characters
  // after its "%", so both survive exactly when none starts in the item.
  std::u16string decoded = DecodeCommandLineBytes(narrow + ",,");
  return decoded.size() < 2 || decoded.compare(decoded.size() - 2, 2, u",,") != 0;
}

}  // namespace hm
