// Start-up decisions of the micro-client that depend only on values: the
// codes in the program directory's name and the desktop shortcut to make.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/dual_string.h"

namespace hm {

// The name of the directory holding the executable (the last path component
// before the file name; "\" or "/" separators).
DualString DirectoryNameOf(const DualString& executablePath);

struct DirectoryCodes {
  bool channelFlag = false;  // the name contains "q!"
  DualString channelCode;    // the text after the first "!"
  bool adMarked = false;     // the name contains "$"
  DualString adCode;         // from the "$" (inclusive) to the end
};
DirectoryCodes DirectoryCodesOf(const DualString& directoryName);

// platformType of a channel directory: 2 for channel "37", else 100.
int32_t ChannelPlatformType(const DualString& channelCode);

// The last line of a text file's content (CR LF or LF line ends; a final
// line break ends the last line rather than starting an empty one).
DualString LastLine(const char* content, size_t size);

struct ShortcutInputs {
  int32_t platformType = 0;
  bool instanceExists = true;
  DualString platformCode;      // current GameInstance PT
  bool channelFlag = false;
  DualString channelCode;
  DualString loginType;         // currentServer login type
  DualString channel;           // ReadServerInfo("qudao")
  DualString programDirectory;  // ends with "\"
  DualString userProfileDirectory;
};

struct ShortcutChoice {
  bool make = false;
  DualString name;    // file name without ".lnk"
  DualString target;
};
ShortcutChoice ChooseShortcut(const ShortcutInputs& in);

}  // namespace hm

namespace hm {

// The full installer on the resource host: the scheme and host of
// `resourceBase` ("resourceserveripandport") + "/WebGame/Plug/ReleaseFullZr.exe".
DualString InstallerAddress(const DualString& resourceBase);

// The plug-in window's handle as ",PHWND=" gives it: its digits, "-" and
// "." kept (everything else dropped), read as a decimal number.
int64_t PluginWindowNumber(const DualString& phwnd);

}  // namespace hm
