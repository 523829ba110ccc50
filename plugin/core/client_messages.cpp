/*
 * Turns each text the micro-client sends into page notifications, progress updates and the
 * plug-in's record of the client's window. OnClientMessage checks the message against exact names
 * and against "key=" fields pulled out by ExtractValue. It updates the ClientLink it is given and
 * acts only through ClientMessageActions. Window handles travel as decimal text, written by
 * WindowHandleText and read back by WindowHandleFromText, and download percentages are cut to two
 * decimals by PercentFromText.
 */
#include "plugin/core/client_messages.h"

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <string>

namespace hm {
namespace {

std::u16string TextOf(const DualString& text) {
  DualString copy = text;
  // Builds the u16string from the copy's Wide() buffer and its length field.
  return std::u16string(copy.Wide(), static_cast<size_t>(copy.length));
}

// strtod in the "C" locale on the ASCII part of the text (what _wtof reads).
double ParseDouble(const std::u16string& text) {
  std::string ascii;
  for (char16_t c : text) {
    // Reading stops at the first non-ASCII unit, so "12é" parses as 12.
    if (c > 0x7f) break;
    ascii += static_cast<char>(c);
  }
  const char* begin = ascii.c_str();
  while (*begin == ' ' || *begin == '\t') ++begin;
  char* end = nullptr;
  double value = std::strtod(begin, &end);
  // When strtod consumes nothing, as for "abc", the result is 0.
  return end == begin ? 0.0 : value;
}

}  // namespace

DualString ExtractValue(const DualString& text, const char16_t* key) {
  int32_t p = text.Find(key);
  if (p < 0) return DualString(u"");
  // Find's position is taken as counting from 1, as the ExtractValue table cases bear out, so p -
  // 1 is the index of the key's first character. For "a,b,GHwnd=5,c", Find gives 5 and t is
  // "GHwnd=5,c".
  std::u16string t = TextOf(text).substr(static_cast<size_t>(p - 1));
  size_t keyLength = std::u16string(key).size();
  // The keys passed here hold no comma, so the first comma in t ends the value. In "GHwnd=5,c" the
  // comma is at 7, giving t.substr(6, 1) = "5".
  size_t comma = t.find(u',');
  size_t end = comma == std::u16string::npos ? t.size() : comma;
  // A key followed straight by a comma or by the end, as in "pERROR=", gives an empty value.
  if (end <= keyLength) return DualString(u"");
  return DualString(t.substr(keyLength, end - keyLength).c_str());
}

float PercentFromText(const DualString& value) {
  if (!value.HasText()) return 0.0f;
  std::u16string v = TextOf(value);
  size_t dot = v.find(u'.');
  // Keeps the dot and at most two more characters, without rounding: "99.999" becomes "99.99". A
  // leading dot (dot == 0) is left uncut.
  if (dot != std::u16string::npos && dot > 0) v = v.substr(0, dot + 1 + 2);
  return static_cast<float>(ParseDouble(v));
}

DualString WindowHandleText(intptr_t handle) {
  return DualString(std::to_string(static_cast<long long>(handle)).c_str());
}

intptr_t WindowHandleFromText(const DualString& text) {
  std::string kept;
  std::u16string wide = TextOf(text);
  for (size_t i = 0; i < wide.size(); ++i) {
    char16_t c = wide[i];
    // A "-" is kept only as the text's first character, so "1-2" keeps "12" and "12a3" keeps
    // "123".
    if ((c >= u'0' && c <= u'9') || c == u'.' || (c == u'-' && i == 0)) kept += static_cast<char>(c);
  }
  size_t dot = kept.find('.');
  // Everything from the first dot on is dropped, so "66.9" reads as 66.
  if (dot != std::string::npos) kept.resize(dot);
  if (kept.empty() || kept == "-") return 0;
  errno = 0;
  char* end = nullptr;
  long long value = std::strtoll(kept.c_str(), &end, 10);
  // ERANGE covers values outside long long. The INTPTR bounds matter where intptr_t is narrower
  // than long long, as in 32-bit builds.
  if (errno == ERANGE || value < INTPTR_MIN || value > INTPTR_MAX) return 0;
  return static_cast<intptr_t>(value);
}

void OnClientMessage(const DualString& message, ClientLink* link, ClientMessageActions* actions) {
  // The checks are independent ifs, so one message may trigger several of them. Exact names
  // compare the whole text, so "GameOverX" triggers none.
  if (message == u"GameOver") actions->PageMessage(u"GameOver");
  if (message == u"shutdown" && link->clientWindow != 0) actions->CloseClient(link->clientWindow);
  if (message == u"DownloadStart") actions->PageMessage(u"DownloadStart");
  if (message == u"StartClient") actions->PageMessage(u"StartClient");
  // The page is told "DownloadFinish", not the client's own word.
  if (message == u"DownloadFinished") actions->PageMessage(u"DownloadFinish");
  if (!ExtractValue(message, u"pERROR=").IsEmpty()) actions->PageMessage(message);
  // "Percent=" also matches inside "DownloadPercent=", so each download progress message is
  // forwarded whole here as well as passed to PagePercent below.
  if (!ExtractValue(message, u"Percent=").IsEmpty()) actions->PageMessage(message);

  DualString className = ExtractValue(message, u"ClassName=");
  // A class is taken only while none is stored, and a class with no text counts as empty. The "1"
  // set by "GHwnd=" blocks every later class name.
  if (!className.IsEmpty() && link->clientClass.IsEmpty()) {
    link->clientClass = className;
    if (link->clientWindow == 0) link->clientWindow = actions->FindClientWindow(link->clientClass);
    // ShowBox is called before StartTimer, so the timer starts only once the box call returns.
    if (!actions->HasPluginWindow()) actions->ShowBox(u"NULL4");
    if (link->clientWindow != 0) actions->StartTimer(kBindTimerId);
  }

  DualString handle = ExtractValue(message, u"GHwnd=");
  if (!handle.IsEmpty()) {
    // Overwrites any earlier window, even with 0 when CheckClientWindow refuses, as the "GHwnd=0"
    // row shows.
    link->clientWindow = actions->CheckClientWindow(WindowHandleFromText(handle));
    if (!actions->HasPluginWindow()) actions->ShowBox(u"NULL3");
    if (link->clientWindow != 0) {
      // Setting "1" marks the class as set, so later "ClassName=" messages are ignored.
      link->clientClass = u"1";
      actions->StartTimer(kEmbedTimerId);
    }
  }

  DualString percent = ExtractValue(message, u"DownloadPercent=");
  if (!percent.IsEmpty()) actions->PagePercent(PercentFromText(percent));
}

}  // namespace hm
