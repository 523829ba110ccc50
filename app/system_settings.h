// One-shot system settings made for the game: the firewall entries of the
// micro-client and the game client, and the browser-emulation value that
// makes web browser controls in "Launch.exe" use document mode 9999.
// Neither may fail the caller: failures are only logged. Both run on the
// user-interface thread; AuthorizeInFirewall initialises COM for its own
// duration. Windows build: system_settings_win.cpp; natively both only log
// that there is nothing to set.
#pragma once

#include <functional>
#include <string>

#include "common/dual_string.h"

namespace hm {

// Receives each log line as printf would print it (line break included).
using LogSink = std::function<void(const std::string& line)>;
// Prints to standard output (invisible in a windowed program).
void PrintToStandardOutput(const std::string& line);

// Lets `programPath` accept connections, under `name` ("zrexe" for the
// micro-client, "vlm" for the game client): nothing when an enabled entry
// for the path exists, otherwise a new enabled entry (replacing a disabled
// one). Every step logs its own line to `log`.
void AuthorizeInFirewall(const DualString& programPath, const DualString& name,
                         const LogSink& log = PrintToStandardOutput);

// HKEY_LOCAL_MACHINE key of the browser-emulation values; under WOW64 the
// "Wow6432Node" one.
const char16_t* BrowserEmulationKey(bool wow64);
constexpr const char16_t* kBrowserEmulationValueName = u"Launch.exe";
constexpr unsigned long kBrowserEmulationMode = 9999;

// Sets "Launch.exe" = DWORD 9999 under BrowserEmulationKey: opens the key
// (creating it when it cannot be opened); a failure prints "Error Appear"
// and records "设置键值失败1" (setting the opened key) or "设置键值失败2"
// (creating it) in the time record. Natively: nothing.
void SetBrowserEmulation();

// The main dialog's check: when "webbrowser" in section "ServerInfo" of
// `homeDirectory` + "config.ini" is empty, runs `setEmulation` and writes
// "webbrowser" = "9999" (whether or not the registry write worked, so it is
// tried once per home directory); otherwise touches nothing.
void ApplyBrowserEmulationOnce(const DualString& homeDirectory,
                               const std::function<void()>& setEmulation = SetBrowserEmulation);

}  // namespace hm
