// The launch records: one GameInstance per game client the micro-client runs,
// and currentServer, the one record of the game server being played.
// Written only on the user-interface thread; transfer threads read the
// address fields of currentServer while nothing writes them.
#pragma once

#include <cstdint>

#include "common/dual_string.h"

namespace hm {

struct GameInstance {
  GameInstance();
  GameInstance(const GameInstance&) = delete;
  GameInstance& operator=(const GameInstance&) = delete;

  void* process = nullptr;     // the game client's process handle, once started
  void* window = nullptr;      // the client's top-level window, once found
  DualString ID;               // "ID=": the player's account id
  DualString NoShortCut;       // "NoShortCut=": anything but "-1" stops the shortcut
  DualString Key;              // "Key=": the login key
  DualString PT;               // "PT=": platform code
  DualString PFKey;            // "PFKey="
  DualString JSTASKID;         // "JSTASKID="
  DualString SEQID;            // "SEQID="
  DualString CHANNEL;          // "CHANNEL="
  DualString executableName;   // our own module name + ".exe"
  DualString os;               // "os=": operating system sent by the page
  DualString wb;               // "wb=": browser sent by the page
  DualString PlatformSid;      // "PlatformSid="
  int32_t charIndex = -1;      // "charIndex="; -1 lets start-up draw 1 to 4
  DualString PHWND;            // "PHWND=": plug-in window handle in decimal
  DualString isIE;             // "isIE="
  DualString DaTing;           // "360DaTing=": game-hall flag
  uint32_t threadId = 0;       // the client's primary thread, set at launch
  uintptr_t ownerKey = 0;      // key by which the instance list finds the record
  void* tab = nullptr;         // the instance's tab button in the main window
};

struct ServerEntry {
  ServerEntry();

  DualString cdnAddress;       // "cdnurl=", page hand-over
  DualString serverAddress;    // "Ip=", hand-over
  DualString serverPort;       // "Port=", hand-over
  DualString rectId;           // "RectID=": the server (zone) id
  DualString autoStart;        // "AutoStart="; reset to "0" by the scheduler
  DualString showFlag;         // "ShowFlag=": "1" selects background mode
  DualString diskFallback;     // "0" once HomeDirectory fell back to a relative path
  DualString loginType;        // "LOGINTYPE="
  DualString signature;        // "sign=", hand-over
  uint8_t clientStarted = 0;   // 1 once a game client has logged in
  DualString recentLogin;      // recent server text
  DualString localVersion;     // recent version, shown as the local game version
  DualString copyAddress;      // hand-over
  DualString resourceAddress;  // "resurl=", hand-over
  DualString serverName;       // "Servername=", hand-over; recent server's title
  DualString clientVersion;    // "version=", hand-over
};

// The one server record, alive from static initialisation to process exit.
extern ServerEntry currentServer;

}  // namespace hm
