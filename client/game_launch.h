// The rules of starting and showing a game client that do not depend on the
// platform: the client's command line, the size of the game view, where the
// client's window goes inside the main window, and which window of a new
// process is the client's.
#pragma once

#include <cstdint>
#include <vector>

#include "app/launch_records.h"
#include "common/dual_string.h"

namespace hm {

// The values of the client's command line that are not in its records.
struct LaunchContext {
  uint64_t mainWindow = 0;     // the main window's handle
  int32_t listenerPort = 0;    // the port the game-client listener is bound to
  int32_t programVersion = 0;  // the micro-client's version number
};

// The twenty fields of the client's command line, in order: ID, Key, the
// main window, Ip, Port, RectID, the listener port, the program version,
// Servername, PT, os, wb, LOGINTYPE, version, cdnurl, resurl, sign,
// charIndex, 360DaTing, PlatformSid. A value without text is an empty field.
std::vector<DualString> ClientFields(const GameInstance& instance, const ServerEntry& server,
                                     const LaunchContext& context);

// The launcher's path in double quotes (a home directory may hold blanks),
// one blank, then the fields joined by ";" (empty ones keep their places).
DualString ClientCommandLine(const DualString& launcherPath, const std::vector<DualString>& fields);

struct Rect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// The stored game view size ("ScreenSize" "size" = "1280x800"); false, with
// both -1, when the text is not a width, "x" and a height in decimal.
bool ParseScreenSize(const DualString& text, int32_t* width, int32_t* height);

// The game view's size in a work area: without a stored size (-1) the work
// area up to 1440 x 900; at least 1024 x 700; never more than the work area.
// Centred in it.
Rect GameViewRect(int32_t storedWidth, int32_t storedHeight, const Rect& workArea);

// Where the client's window goes in the main window's client area of
// `clientWidth` x `clientHeight`: its own frame and caption outside it, given
// the system's frame widths and caption height.
Rect EmbeddedClientRect(int32_t clientWidth, int32_t clientHeight, int32_t frameX, int32_t frameY,
                        int32_t captionHeight);

// The platform's micro-port page for the customer-service chat window of a
// desktop login: `base` (the deployment's address of that page), "?" when it
// has no query yet or "&" when its query does not end in a separator, the
// query "gkey=zr&skey=" for the "dodud" platform or "gkey=zrol&skey=S" for
// "wan360", then the page key. No text for any other platform.
DualString GsChatAddress(const DualString& base, const DualString& platformCode, const DualString& pageKey);

// Of the top-level windows in z-order (each given by the thread that created
// it), the client's: the first created by its primary thread; -1 when none.
int32_t FindClientWindow(const std::vector<uint32_t>& windowThreads, uint32_t primaryThread);

}  // namespace hm
