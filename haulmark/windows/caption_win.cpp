/*
 * Paints the window's caption strip into an off-screen bitmap, copies it onto the window's DC with
 * one BitBlt, then fills the side and bottom border bands black directly on the window. The strip
 * is built in this order: the caption texture's slice stretched over the caption height (or a
 * plain fill), the logo, then each button that CaptionButtonDrawn accepts. Picture buttons and
 * text tabs take separate paths; DrawTextButton handles the tabs. Every DC and bitmap made here is
 * released before the function returns.
 */
#include "haulmark/windows/caption_win.h"

#include "haulmark/windows/launcher_view_win.h"
#include "haulmark/windows/skin_ids.h"

namespace hm {
namespace {

const Gdiplus::Color kTabColour(0xFE, 0x00, 0xAE, 0xFF);

void DrawTextButton(Gdiplus::Graphics& g, const std::wstring& face, const CTitleButton& button) {
  // The label is drawn in every state (a tab must be found before it is
  // hovered); hover, pressed and the current instance's tab add the frame.
  std::wstring label(button.label.begin(), button.label.end());
  int32_t x = 0, y = 0;
  // TabLabelOrigin places the label from the tab rectangle and the label's length, writing the
  // origin to x and y.
  ui::TabLabelOrigin(button.rect, label.size(), &x, &y);
  Gdiplus::FontFamily family(face.c_str());
  Gdiplus::Font font(&family, 13, Gdiplus::FontStyleRegular, Gdiplus::UnitPixel);
  Gdiplus::SolidBrush brush(kTabColour);
  g.DrawString(label.c_str(), static_cast<INT>(label.size()), &font,
               Gdiplus::PointF(static_cast<float>(x), static_cast<float>(y)), &brush);
  if (button.marked || button.state == ui::kStateHover || button.state == ui::kStatePressed) {
    Gdiplus::Pen pen(kTabColour);
    // Width and height less one keep the frame's right and bottom lines inside the rect, because
    // DrawRectangle covers width+1 by height+1 pixels.
    g.DrawRectangle(&pen, button.rect.x, button.rect.y, button.rect.width - 1, button.rect.height - 1);
  }
}

}  // namespace

void PaintCaption(HWND window, Skin& skin, const ButtonList<CTitleButton>& buttons, const ui::CaptionState& state,
                  bool notWindows7, std::wstring* unknownState) {
  RECT placed;
  ::GetWindowRect(window, &placed);
  // Width and height of the whole window, non-client area included, since the caption and the
  // borders are painted through the window DC.
  const int width = placed.right - placed.left, height = placed.bottom - placed.top;
  const int cyFrame = ::GetSystemMetrics(SM_CYFRAME), cxFrame = ::GetSystemMetrics(SM_CXFRAME);
  const int cySize = ::GetSystemMetrics(SM_CYSIZE);
  // The caption height comes from the frame and caption-button metrics and differs by the OS flag.
  const int h = ui::CaptionHeight(cyFrame, cySize, notWindows7);
  // A zero or negative size paints nothing, so no empty bitmap is created.
  if (width <= 0 || h <= 0) return;

  HDC target = ::GetWindowDC(window);
  if (target == nullptr) return;
  HDC memory = ::CreateCompatibleDC(target);
  // The bitmap is only as tall as the caption, h, not the whole window.
  HBITMAP bitmap = ::CreateCompatibleBitmap(target, width, h);
  HGDIOBJ old = ::SelectObject(memory, bitmap);
  {
    // The Graphics lives in its own block so it is destroyed, and its drawing flushed, before the
    // BitBlt reads the memory DC.
    Gdiplus::Graphics g(memory);
    g.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAliasGridFit);
    if (Gdiplus::Image* texture = skin.Picture(IDP_CAPTION_TEXTURE)) {
      Gdiplus::ImageAttributes clamp;
      clamp.SetWrapMode(Gdiplus::WrapModeTileFlipXY);
      // The 20x20 slice at (80, 4) of the texture is stretched over width by h; the tile-flip wrap
      // mode decides what is sampled past the slice's edges while stretching.
      g.DrawImage(texture, Gdiplus::Rect(0, 0, width, h), 80, 4, 20, 20, Gdiplus::UnitPixel, &clamp);
    } else {
      Gdiplus::SolidBrush plain(Gdiplus::Color(0xFF, 0x1C, 0x24, 0x33));
      g.FillRectangle(&plain, 0, 0, width, h);
    }
    if (Gdiplus::Image* logo = skin.Picture(IDP_CAPTION_LOGO)) {
      // The logo is clipped to the caption height; the source rectangle is trimmed by the same
      // amount, so the logo is cut rather than squashed.
      int logoHeight = std::min<int>(static_cast<int>(logo->GetHeight()), h);
      g.DrawImage(logo, Gdiplus::Rect(3, 0, logo->GetWidth(), logoHeight), 0, 0, logo->GetWidth(), logoHeight,
                  Gdiplus::UnitPixel);
    }
    for (const auto& button : buttons.All()) {
      if (!ui::CaptionButtonDrawn(*button, state)) continue;
      // A state outside Normal..Pressed has no picture; it is reported through unknownState when
      // given and skipped.
      if (button->state < ui::kStateNormal || button->state > ui::kStatePressed) {
        if (unknownState != nullptr) *unknownState = L"未知的状态";
        continue;
      }
      if (button->textStyle) {
        DrawTextButton(g, skin.Face(), *button);
        continue;
      }
      Gdiplus::Image* picture = button->PictureOfState();
      if (picture == nullptr) continue;
      // Clips a button at the caption's bottom edge and takes the same share of the source.
      // Example: height 20, y 10, h 24 gives shownHeight 14 and a source of picture height times
      // 14/20, so the bottom rows are cut, not squeezed.
      float shownHeight = std::min(button->height, static_cast<float>(h) - button->y);
      g.DrawImage(picture, Gdiplus::RectF(button->x, button->y, button->width, shownHeight), 0, 0,
                  static_cast<float>(picture->GetWidth()),
                  static_cast<float>(picture->GetHeight()) * shownHeight / button->height, Gdiplus::UnitPixel);
    }
  }
  ::BitBlt(target, 0, 0, width, h, memory, 0, 0, SRCCOPY);

  // The border bands, black, on the window itself.
  const int side = ui::BorderBand(cxFrame, notWindows7), bottom = ui::BorderBand(cyFrame, notWindows7);
  // The side bands start below half a frame plus one caption-button height.
  const int top = cyFrame / 2 + cySize;
  HBRUSH black = static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH));
  RECT left = {0, top, side, height}, right = {width - side, top, width, height};
  RECT low = {0, height - bottom, width, height};
  ::FillRect(target, &left, black);
  ::FillRect(target, &right, black);
  ::FillRect(target, &low, black);

  ::SelectObject(memory, old);
  ::DeleteObject(bitmap);
  ::DeleteDC(memory);
  ::ReleaseDC(window, target);
}

}  // namespace hm
