// The plug-in's handling of the texts the micro-client sends to the plug-in
// window: page notifications, progress, the client's window and class.
// Portable: everything that touches windows, timers or the page goes through
// ClientMessageActions. Runs on the browser thread only.
#pragma once

#include <cstdint>

#include "common/dual_string.h"

namespace hm {

// Timers the plug-in sets on its window.
constexpr int kBindTimerId = 1000;        // "ClassName=": embed through "BindWindow"
constexpr int kEmbedTimerId = 1001;       // "GHwnd=": embed the reported window
constexpr int kVisibilityTimerId = 1111;  // "WebShow:"/"WebHide:" every 100 ms
constexpr int kEmbedTimerPeriodMs = 3;
constexpr int kVisibilityPeriodMs = 100;

// What the plug-in knows of the micro-client's window.
struct ClientLink {
  intptr_t clientWindow = 0;  // null until found or reported
  DualString clientClass;     // no text until set; "1" once "GHwnd=" gave a handle
};

class ClientMessageActions {
 public:
  virtual ~ClientMessageActions() = default;
  virtual void PageMessage(const DualString& text) = 0;  // "PMessage"
  virtual void PagePercent(float value) = 0;             // "SetCurPercent"
  virtual void CloseClient(intptr_t clientWindow) = 0;   // WM_CLOSE
  virtual intptr_t FindClientWindow(const DualString& className) = 0;
  // The reported window when it may be the client window (the micro-client
  // the plug-in started), otherwise 0.
  virtual intptr_t CheckClientWindow(intptr_t window) { return window; }
  virtual bool HasPluginWindow() = 0;
  virtual void ShowBox(const char16_t* text) = 0;  // blocking message box
  virtual void StartTimer(int id) = 0;
};

// Text from just after the first occurrence of `key` to the next "," or the
// end; empty when the key is absent.
DualString ExtractValue(const DualString& text, const char16_t* key);

// A "DownloadPercent=" value as a float, cut to two digits after the dot
// (3.14159 gives 3.14); 0 for an empty text.
float PercentFromText(const DualString& value);

// A window handle as the decimal text exchanged with the micro-client
// ("PHWND=", "GHwnd="): signed, the full width of a pointer, so that a 64-bit
// build round-trips every handle value.
DualString WindowHandleText(intptr_t handle);
// Reads such a text as the micro-client reads its numbers: digits, a leading
// "-" and "." are kept, everything else is dropped, then the result is read
// as a decimal number up to the first "."; 0 when nothing is left or the
// value does not fit.
intptr_t WindowHandleFromText(const DualString& text);

// Every row is evaluated for every message, in order; several may act.
void OnClientMessage(const DualString& message, ClientLink* link, ClientMessageActions* actions);

}  // namespace hm
