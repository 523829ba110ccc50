// The game view's caption, painted by the program: the caption texture's
// slice stretched over it, the caption logo, the black window border bands,
// and the caption buttons and instance tabs. Painted off screen, then copied
// onto the window in one piece.
//
// Threading: the user-interface thread only.
#pragma once

#include <windows.h>

#include <string>

#include "haulmark/windows/pic_button_win.h"
#include "haulmark/windows/skin_win.h"
#include "ui/frame_rules.h"

namespace hm {

// Paints the caption of `window`; `unknownState` gets the status text of a
// button in a state no picture exists for ("未知的状态"), else stays as it is.
void PaintCaption(HWND window, Skin& skin, const ButtonList<CTitleButton>& buttons, const ui::CaptionState& state,
                  bool notWindows7, std::wstring* unknownState);

}  // namespace hm
