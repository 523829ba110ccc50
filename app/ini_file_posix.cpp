// Native reader and writer with the private-profile rules of ini_file.h.
//
// The file is taken apart into raw lines (CR LF, LF or CR ends a line; code
// page 936 never uses those bytes inside a character), each line is widened
// on its own to be understood, and a write replaces or inserts whole lines,
// leaving every other byte of the file as it was.
#include "app/ini_file.h"

#include <cstdio>
#include <string>
#include <vector>

#include "common/codepage.h"
#include "common/file_open.h"

namespace hm {
namespace {

// White space around names and values; 0x1A (end-of-file mark) counts too.
bool IsIniSpace(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f' ||
         c == 0x1A;
}

std::u16string Trim(const std::u16string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsIniSpace(text[begin])) ++begin;
  while (end > begin && IsIniSpace(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

char16_t FoldAscii(char16_t c) {
  return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

bool SameName(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

struct RawLine {
  std::string text;  // without its line end
  std::string end;   // "\r\n", "\n", "\r" or "" (last line without one)
};

std::vector<RawLine> SplitLines(const std::string& bytes) {
  std::vector<RawLine> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t stop = bytes.find_first_of("\r\n", start);
    RawLine line;
    if (stop == std::string::npos) {
      line.text = bytes.substr(start);
      start = bytes.size();
    } else {
      line.text = bytes.substr(start, stop - start);
      size_t endLength = (bytes[stop] == '\r' && stop + 1 < bytes.size() && bytes[stop + 1] == '\n')
                             ? 2 : 1;
      line.end = bytes.substr(stop, endLength);
      start = stop + endLength;
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

struct ParsedLine {
  enum Kind { kBlank, kSection, kKey } kind = kBlank;
  std::u16string name;   // section or key name, trimmed
  bool hasValue = false;
  std::u16string value;  // trimmed; only with hasValue
};

ParsedLine Parse(const RawLine& raw) {
  ParsedLine parsed;
  std::u16string line = Trim(WidenAnsi(raw.text.data(), raw.text.size()));
  if (line.empty()) return parsed;
  size_t close = line.rfind(u']');
  if (line[0] == u'[' && close != std::u16string::npos) {
    parsed.kind = ParsedLine::kSection;
    parsed.name = Trim(line.substr(1, close - 1));
    return parsed;
  }
  // Anything else is a key; "[name" without its "]" too.
  parsed.kind = ParsedLine::kKey;
  size_t equals = line.find(u'=');
  if (equals == std::u16string::npos) {
    parsed.name = line;
  } else {
    parsed.name = Trim(line.substr(0, equals));
    parsed.hasValue = true;
    parsed.value = Trim(line.substr(equals + 1));
  }
  return parsed;
}

bool ReadAll(const DualString& path, std::string* bytes) {
  UniqueFile file = OpenFileForRead(path);
  if (!file) return false;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) bytes->append(buffer, n);
  return true;
}

// Where a key sits: the lines of its section and, when present, its line.
struct Location {
  bool sectionFound = false;
  size_t sectionEnd = 0;  // one past the last non-blank line of the section
  bool keyFound = false;
  size_t keyLine = 0;
  ParsedLine key;
};

// Looks in the first section named `section` only. Lines before any section
// header form a section with an empty name.
Location Locate(const std::vector<RawLine>& lines, const std::u16string& section,
                const std::u16string& key) {
  Location where;
  bool inside = section.empty();
  where.sectionFound = inside;
  for (size_t i = 0; i < lines.size(); ++i) {
    ParsedLine parsed = Parse(lines[i]);
    if (parsed.kind == ParsedLine::kSection) {
      if (inside) break;  // end of the first matching section
      if (SameName(parsed.name, section)) {
        inside = true;
        where.sectionFound = true;
        where.sectionEnd = i + 1;
      }
      continue;
    }
    if (!inside || parsed.kind == ParsedLine::kBlank) continue;
    where.sectionEnd = i + 1;
    if (!where.keyFound && SameName(parsed.name, key)) {
      where.keyFound = true;
      where.keyLine = i;
      where.key = parsed;
    }
  }
  return where;
}

// A value as the read call hands it out: one pair of matching quotes
// removed, then cut to the buffer.
std::u16string CopyEntry(const std::u16string& value) {
  std::u16string text = value;
  bool quoted = text.size() >= 2 && (text[0] == u'"' || text[0] == u'\'') &&
                text.back() == text[0];
  if (quoted) text = text.substr(1);
  std::u16string out = text.substr(0, kIniValueBuffer - 1);
  // The closing quote goes only when the whole text fitted the buffer.
  if (quoted && text.size() <= static_cast<size_t>(kIniValueBuffer)) out.pop_back();
  return out;
}

// The fallback loses its trailing spaces (its first character always stays).
std::u16string Fallback(const char16_t* fallback) {
  std::u16string text = fallback != nullptr ? fallback : u"";
  while (text.size() > 1 && text.back() == u' ') text.pop_back();
  return CopyEntry(text);
}

std::string Ansi(const std::u16string& text) {
  return NarrowAnsi(text.data(), text.size());
}

std::u16string Text(const char16_t* text) {
  return Trim(text != nullptr ? text : u"");
}

}  // namespace

DualString ReadIniValue(const DualString& file, const char16_t* section, const char16_t* key,
                        const char16_t* fallback) {
  std::string bytes;
  if (file.IsEmpty() || !ReadAll(file, &bytes)) return DualString(Fallback(fallback).c_str());
  Location where = Locate(SplitLines(bytes), Text(section), Text(key));
  if (!where.keyFound || !where.key.hasValue) return DualString(Fallback(fallback).c_str());
  return DualString(CopyEntry(where.key.value).c_str());
}

bool WriteIniValue(const DualString& file, const char16_t* section, const char16_t* key,
                   const DualString& value) {
  if (file.IsEmpty()) return false;
  std::string bytes;
  ReadAll(file, &bytes);  // a missing file is created
  std::vector<RawLine> lines = SplitLines(bytes);
  std::u16string sectionName = Text(section);
  std::u16string keyName = Text(key);
  DualString valueCopy(value);
  std::u16string valueText(valueCopy.Wide(), valueCopy.length);
  size_t lead = 0;
  while (lead < valueText.size() && IsIniSpace(valueText[lead])) ++lead;
  valueText.erase(0, lead);

  Location where = Locate(lines, sectionName, keyName);
  const std::string crlf = "\r\n";
  if (where.keyFound) {
    lines[where.keyLine].text = Ansi(where.key.name + u"=" + valueText);
    if (lines[where.keyLine].end.empty()) lines[where.keyLine].end = crlf;
  } else {
    RawLine entry{Ansi(keyName + u"=" + valueText), crlf};
    if (where.sectionFound) {
      size_t at = where.sectionEnd;
      if (at > 0 && lines[at - 1].end.empty()) lines[at - 1].end = crlf;
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), entry);
    } else {
      if (!lines.empty() && lines.back().end.empty()) lines.back().end = crlf;
      lines.push_back(RawLine{Ansi(u"[" + sectionName + u"]"), crlf});
      lines.push_back(entry);
    }
  }

  std::string out;
  for (const RawLine& line : lines) out += line.text + line.end;
  UniqueFile handle = OpenFile(file, "wb");
  if (!handle) return false;
  bool written = std::fwrite(out.data(), 1, out.size(), handle.get()) == out.size();
  return CloseFile(handle) && written;
}

}  // namespace hm
