/*
 * Builds a game client's launch data and geometry from plain values. ClientFields lists the
 * instance's, server's and context's values in the client's positional order, and
 * ClientCommandLine joins them behind the quoted launcher path. ParseScreenSize reads a stored
 * size, with -1 meaning none, and GameViewRect turns that size into a centred rectangle. The
 * remaining functions compute the embedded window offset, the chat page address and which new
 * window belongs to the client.
 */
#include "client/game_launch.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace hm {
namespace {

// A value without text becomes an empty one, so it still fills its slot between separators.
DualString Field(const DualString& value) { return value.HasText() ? value : DualString(u""); }

// Goes through int64_t so a handle above 32 bits is written whole: 0x100000002 gives 4294967298.
DualString Decimal(int64_t value) { return DualString(std::to_string(value).c_str()); }

// Digits only, at least one, and a value that fits.
bool ParseDimension(std::u16string_view text, int32_t* value) {
  // Six digits at most keep n below 1,000,000, so the loop cannot overflow int32_t; "12800000"
  // (eight digits) is refused here.
  if (text.empty() || text.size() > 6) return false;
  int32_t n = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return false;
    n = n * 10 + (c - u'0');
  }
  *value = n;
  return true;
}

}  // namespace

std::vector<DualString> ClientFields(const GameInstance& instance, const ServerEntry& server,
                                     const LaunchContext& context) {
  // The order here is the client's field order; moving an entry shifts every later field by one.
  return {
      Field(instance.ID),
      Field(instance.Key),
      Decimal(static_cast<int64_t>(context.mainWindow)),
      Field(server.serverAddress),
      Field(server.serverPort),
      Field(server.rectId),
      Decimal(context.listenerPort),
      Decimal(context.programVersion),
      Field(server.serverName),
      Field(instance.PT),
      Field(instance.os),
      Field(instance.wb),
      Field(server.loginType),
      Field(server.clientVersion),
      Field(server.cdnAddress),
      Field(server.resourceAddress),
      Field(server.signature),
      Decimal(instance.charIndex),
      Field(instance.DaTing),
      Field(instance.PlatformSid),
  };
}

// An empty field still gets its separator, so twenty empty fields give the quoted path, one blank
// and nineteen ";".
DualString ClientCommandLine(const DualString& launcherPath, const std::vector<DualString>& fields) {
  DualString line(u"\"");
  line += Field(launcherPath);
  line += u"\" ";
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line += u";";
    line += Field(fields[i]);
  }
  return line;
}

// Both outputs are -1 before any check, so every failure leaves the value GameViewRect reads as
// nothing stored.
bool ParseScreenSize(const DualString& text, int32_t* width, int32_t* height) {
  *width = *height = -1;
  if (!text.HasText()) return false;
  std::u16string_view view = text.View();
  // Only the first lowercase 'x' splits: "1280X800" has none and fails, and a second 'x' falls
  // into the height text and fails its digit check.
  size_t x = view.find(u'x');
  int32_t w = 0, h = 0;
  if (x == std::u16string_view::npos || !ParseDimension(view.substr(0, x), &w) ||
      !ParseDimension(view.substr(x + 1), &h)) {
    return false;
  }
  *width = w;
  *height = h;
  return true;
}

Rect GameViewRect(int32_t storedWidth, int32_t storedHeight, const Rect& workArea) {
  int32_t width = storedWidth;
  int32_t height = storedHeight;
  // Either value missing replaces both: a stored 1280 x -1 in a 1920 x 1040 area becomes 1440 x
  // 900.
  if (width == -1 || height == -1) {
    width = std::min(workArea.width, 1440);
    height = std::min(workArea.height, 900);
  }
  // The minimum is applied before the cap, so a work area smaller than 1024 x 700 wins: an area
  // 800 wide gives max(…, 1024) = 1024, then min(1024, 800) = 800.
  width = std::min(std::max(width, 1024), workArea.width);
  height = std::min(std::max(height, 700), workArea.height);
  Rect rect;
  rect.width = width;
  rect.height = height;
  // Half the spare space, offset by the area's own origin: 1440 wide in an area starting at 60 and
  // 1860 wide gives 60 + 420 / 2 = 270.
  rect.left = workArea.left + (workArea.width - width) / 2;
  rect.top = workArea.top + (workArea.height - height) / 2;
  return rect;
}

Rect EmbeddedClientRect(int32_t clientWidth, int32_t clientHeight, int32_t frameX, int32_t frameY,
                        int32_t captionHeight) {
  Rect rect;
  // Shifting up and left by frame plus caption plus one and widening by both frames plus one puts
  // the client area exactly over the main window's: 1440 x 870, frame 4 and caption 23 give -5,
  // -28, 1449 x 902.
  rect.left = -(frameX + 1);
  rect.top = -(frameY + captionHeight + 1);
  rect.width = clientWidth + 2 * frameX + 1;
  rect.height = clientHeight + 2 * frameY + captionHeight + 1;
  return rect;
}

DualString GsChatAddress(const DualString& base, const DualString& platformCode, const DualString& pageKey) {
  const char16_t* query = nullptr;
  if (platformCode == u"dodud") query = u"gkey=zr&skey=";
  if (platformCode == u"wan360") query = u"gkey=zrol&skey=S";
  // An unknown platform gets a value with no text, not an empty one.
  if (query == nullptr) return DualString();
  DualString address = Field(base);
  std::u16string_view text = address.View();
  // back() is reached only after a '?' was found, so the text is not empty there; an empty base
  // gets just "?" before the query.
  if (text.find(u'?') == std::u16string_view::npos) {
    address += u"?";
  } else if (text.back() != u'?' && text.back() != u'&') {
    address += u"&";
  }
  address += query;
  address += Field(pageKey);
  return address;
}

// The first match wins, which is the topmost window in the given z-order: threads {11, 22, 7, 7}
// with 7 give 2.
int32_t FindClientWindow(const std::vector<uint32_t>& windowThreads, uint32_t primaryThread) {
  for (size_t i = 0; i < windowThreads.size(); ++i) {
    if (windowThreads[i] == primaryThread) return static_cast<int32_t>(i);
  }
  return -1;
}

}  // namespace hm
