// Starting and driving the micro-client of one plug-in instance: its
// messages, the embedding of its window into the instance's plug-in window,
// the timers and the visibility report. Browser thread.
#pragma once

#include <windows.h>

#include "common/dual_string.h"
#include "plugin/npNxGamePlugin/plugin_host_win.h"

namespace hm {

class NxGamePlugin;

bool StartProtocal(NxGamePlugin& plugin, const DualString& file, const DualString& arguments);
// The message handler: a text is taken only from a window of the process this
// instance started (or from its own window: "shutdown"); any other sender's
// text is ignored with a trace line.
void OnClientMessageText(PluginCore* owner, HWND sender, const char16_t* text);
void OnPluginResize(PluginCore* owner);  // the resize handler
void StartVisibilityTimer(NxGamePlugin& plugin);
void ShowGameView(NxGamePlugin& plugin, int32_t show);
void Tes(NxGamePlugin& plugin, const DualString& className, int32_t show);
// Variant A of the embedding ("BindWindow" and timer 1000).
void EmbedFromBindWindow(NxGamePlugin& plugin);

}  // namespace hm
