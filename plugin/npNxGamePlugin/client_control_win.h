// Starting and driving the micro-client: its messages, the embedding of its
// window into the plug-in window, the timers and the visibility report.
// Browser thread.
#pragma once

#include "common/dual_string.h"

namespace hm {

bool StartProtocal(const DualString& file, const DualString& arguments);
void OnClientMessageText(const char16_t* text);  // the message handler
void OnPluginResize();                             // the resize handler
void StartVisibilityTimer();
void ShowGameView(int32_t show);
void Tes(const DualString& className, int32_t show);
// Variant A of the embedding ("BindWindow" and timer 1000).
void EmbedFromBindWindow();

}  // namespace hm
