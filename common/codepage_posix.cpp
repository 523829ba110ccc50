#include "common/codepage.h"

#include <errno.h>
#include <iconv.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace hm {
namespace {

std::mutex pagesLock;
std::string ansiPage = "CP936";
std::string oemPage = "CP936";

std::string Page(const std::string& which) {
  std::lock_guard<std::mutex> guard(pagesLock);
  return which;
}

// This thread's converters, opened once per pair of pages: opening one
// costs far more than converting a file name.
class Converters {
 public:
  ~Converters() {
    for (auto& entry : open_) iconv_close(entry.second);
  }
  // Ready for a new text (shift state reset); (iconv_t)-1 when the pages are unknown.
  iconv_t Get(const std::string& from, const std::string& to) {
    std::string key = from + '\n' + to;
    auto it = open_.find(key);
    if (it == open_.end()) {
      iconv_t cd = iconv_open(to.c_str(), from.c_str());
      if (cd == reinterpret_cast<iconv_t>(-1)) return cd;
      it = open_.emplace(key, cd).first;
    }
    iconv(it->second, nullptr, nullptr, nullptr, nullptr);
    return it->second;
  }

 private:
  std::map<std::string, iconv_t> open_;
};

// ASCII is the same in every ANSI and OEM code page: copied as it is.
template <typename In, typename Out>
bool CopyAscii(const In* text, size_t count, std::basic_string<Out>* out) {
  for (size_t i = 0; i < count; ++i) {
    if (static_cast<uint32_t>(text[i]) >= 0x80) return false;
  }
  out->assign(text, text + count);
  return true;
}

// Converts with iconv, replacing undecodable input by `replacement` (one
// input unit skipped each time), as the Windows calls do with flags 0.
template <typename In, typename Out>
std::basic_string<Out> Convert(const std::string& from, const std::string& to, const In* text,
                               size_t count, Out replacement) {
  std::basic_string<Out> out;
  if (count == 0) return out;
  if (CopyAscii(text, count, &out)) return out;
  thread_local Converters converters;
  iconv_t cd = converters.Get(from, to);
  if (cd == reinterpret_cast<iconv_t>(-1)) return out;
  char* in = const_cast<char*>(reinterpret_cast<const char*>(text));
  size_t inLeft = count * sizeof(In);
  std::basic_string<Out> buffer(count * 4 + 16, Out(0));
  while (inLeft > 0) {
    char* outPtr = reinterpret_cast<char*>(&buffer[0]);
    size_t outLeft = buffer.size() * sizeof(Out);
    size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    size_t produced = (buffer.size() * sizeof(Out) - outLeft) / sizeof(Out);
    out.append(buffer.data(), produced);
    if (rc == static_cast<size_t>(-1)) {
      if (errno == E2BIG) continue;
      // EILSEQ or EINVAL (cut-off sequence): skip one unit, emit the replacement.
      out.push_back(replacement);
      in += sizeof(In);
      inLeft -= sizeof(In);
    }
  }
  return out;
}

const char* Utf16Name() {
  return "UTF-16LE";
}

}  // namespace

void SetNativeCodePages(const char* ansi, const char* oem) {
  std::lock_guard<std::mutex> guard(pagesLock);
  ansiPage = ansi;
  oemPage = oem;
}

std::u16string WidenAnsi(const char* text, size_t count) {
  return Convert<char, char16_t>(Page(ansiPage), Utf16Name(), text, count, u'\u30FB');
}

std::string NarrowOem(const char16_t* text, size_t count) {
  return Convert<char16_t, char>(Utf16Name(), Page(oemPage), text, count, '?');
}

std::string NarrowAnsi(const char16_t* text, size_t count) {
  return Convert<char16_t, char>(Utf16Name(), Page(ansiPage), text, count, '?');
}

std::string CodePointToAnsi(char32_t codePoint) {
  if (codePoint > 0xFFFF) return "?";
  char16_t unit = static_cast<char16_t>(codePoint);
  return NarrowAnsi(&unit, 1);
}

}  // namespace hm
