/*
 * Carries out state changes of the drawn buttons: PicButton decides whether a repaint is needed,
 * and each derived class chooses what is redrawn.
 */
#include "haulmark/windows/pic_button_win.h"

namespace hm {

void PicButton::SetState(int32_t wanted) {
  if (ChangeState(wanted)) Repaint();
}

Gdiplus::Image* PicButton::PictureOfState() const {
  if (state == ui::kStateHover && hover != nullptr) return hover;
  if (state == ui::kStatePressed && pressed != nullptr) return pressed;
  return normal;
}

void CTitleButton::Repaint() { ::SendMessageW(main_, WM_NCPAINT, 1, 0); }

void CVipButton::Repaint() {
  CTitleButton::Repaint();
  // The service chat draws its caption strip itself, in its client area.
  HWND chat = chatWindow_ ? chatWindow_() : nullptr;
  if (chat != nullptr && ::IsWindow(chat)) ::RedrawWindow(chat, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME);
}

void ClientPicBtn::Repaint() {
  // The float rectangle is truncated to whole pixels, and FALSE skips erasing the background
  // before the repaint.
  RECT r = {rect.x, rect.y, rect.x + rect.width, rect.y + rect.height};
  ::InvalidateRect(main_, &r, FALSE);
}

}  // namespace hm
