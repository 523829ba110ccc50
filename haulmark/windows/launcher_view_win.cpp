/*
 * Draws the launcher scene with GDI+ and presents it. Paint renders into a 32-bit top-down DIB and
 * hands it to UpdateLayeredWindow for per-pixel alpha. If that fails, it drops WS_EX_LAYERED once,
 * logs the error, and from then on copies the pixels with BitBlt. Draw paints in a fixed order:
 * background, platform logo, status and version texts, buttons, then the progress bar when shown.
 * Draw records a wrong button state in wrongStateStatus, and Paint records the presentation
 * outcome in layeredDrawing and layeredFailed.
 */
#include "haulmark/windows/launcher_view_win.h"

#include <algorithm>
#include <string>

#include "common/time_record.h"
#include "haulmark/windows/skin_ids.h"

namespace hm {
namespace {

using Gdiplus::Color;
using Gdiplus::RectF;

const Color kStatusColour(0xFE, 0xFF, 0xF4, 0xBA);
const Color kWhite(0xFE, 0xFF, 0xFF, 0xFF);
const Color kLabelColour(0xFE, 0xFE, 0x33, 0x36);

// Draws `text` at (x, y); its width.
float Text(Gdiplus::Graphics& g, const std::wstring& face, float size, int style, const Color& colour,
           const std::wstring& text, float x, float y) {
  Gdiplus::FontFamily family(face.c_str());
  // Falls back to the generic sans-serif family when the skin's face is not installed.
  Gdiplus::Font font(family.IsAvailable() ? &family : Gdiplus::FontFamily::GenericSansSerif(), size, style,
                     Gdiplus::UnitPixel);
  Gdiplus::SolidBrush brush(colour);
  Gdiplus::StringFormat format(Gdiplus::StringFormat::GenericTypographic());
  // The typographic format plus measured trailing spaces make the returned width exact, so pieces
  // placed end to end by their widths meet without gaps or overlaps.
  format.SetFormatFlags(format.GetFormatFlags() | Gdiplus::StringFormatFlagsMeasureTrailingSpaces);
  g.DrawString(text.c_str(), static_cast<INT>(text.size()), &font, Gdiplus::PointF(x, y), &format, &brush);
  RectF box;
  g.MeasureString(text.c_str(), static_cast<INT>(text.size()), &font, Gdiplus::PointF(x, y), &format, &box);
  return box.Width;
}

void Picture(Gdiplus::Graphics& g, Gdiplus::Image* image, float x, float y) {
  // Null pictures are skipped; others are drawn at their natural size.
  if (image != nullptr) g.DrawImage(image, x, y, static_cast<float>(image->GetWidth()), static_cast<float>(image->GetHeight()));
}

std::wstring OrZero(const std::wstring& s) { return s.empty() ? L"0" : s; }

}  // namespace

void DrawButtonPicture(Gdiplus::Graphics& g, Gdiplus::Image* image, const RectF& dest, int32_t state) {
  if (image == nullptr) return;
  // Hover brightens and pressed darkens; Normal is drawn as it is.
  const float scale = state == ui::kStateHover ? 1.2f : state == ui::kStatePressed ? 0.5f : 1.0f;
  if (state == ui::kStateNormal) {
    g.DrawImage(image, dest);
    return;
  }
  // Scales red, green and blue and adds 0.05 to each, leaving alpha alone: a channel of 0.5
  // becomes 0.65 on hover and 0.3 when pressed.
  Gdiplus::ColorMatrix matrix = {{{scale, 0, 0, 0, 0},
                                  {0, scale, 0, 0, 0},
                                  {0, 0, scale, 0, 0},
                                  {0, 0, 0, 1, 0},
                                  {0.05f, 0.05f, 0.05f, 0, 1}}};
  Gdiplus::ImageAttributes attributes;
  attributes.SetColorMatrix(&matrix);
  g.DrawImage(image, dest, 0, 0, static_cast<float>(image->GetWidth()), static_cast<float>(image->GetHeight()),
              Gdiplus::UnitPixel, &attributes);
}

void LauncherView::Draw(Gdiplus::Graphics& g, const LauncherScene& scene, const ButtonList<ClientPicBtn>& buttons) {
  g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
  g.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAliasGridFit);
  const std::wstring& face = skin_.Face();
  if (Gdiplus::Image* background = skin_.Picture(IDP_LAUNCHER_BACKGROUND)) {
    Picture(g, background, 0, 0);
  } else {
    // Without its picture the view stays a plain opaque panel, so that it
    // can still be seen and dragged.
    Gdiplus::SolidBrush panel(Color(0xFF, 0x1C, 0x24, 0x33));
    g.FillRectangle(&panel, 0, 0, kWidth, kHeight);
  }
  // A kind outside 0..2 falls back to 0; the logo's id is the base id plus the kind.
  int kind = scene.platformKind >= 0 && scene.platformKind <= 2 ? scene.platformKind : 0;
  Picture(g, skin_.Picture(IDP_PLATFORM_LOGO_0 + kind), kind == 0 ? 725.0f : 729.0f, 398.0f);

  if (!scene.status.empty()) Text(g, face, 14, Gdiplus::FontStyleRegular, kStatusColour, scene.status, 200, 740);
  // The version pieces run left to right from x 517, each advancing x by its measured width; an
  // empty version shows as 0.
  float x = 517;
  for (const std::wstring& piece :
       {std::wstring(L"当前版本"), OrZero(scene.localVersion), std::wstring(L"/"), OrZero(scene.serverVersion)}) {
    x += Text(g, face, 12, Gdiplus::FontStyleBold, kWhite, piece, x, 736);
  }
  Text(g, face, 12, Gdiplus::FontStyleBold, kWhite, L"VER:" + std::to_wstring(scene.programVersion), 782, 736);

  for (const auto& button : buttons.All()) {
    if (!button->visible) continue;
    RectF dest(button->x, button->y, button->width, button->height);
    // A state outside Normal..Pressed has no picture; it is recorded in wrongStateStatus and
    // skipped.
    if (button->state < ui::kStateNormal || button->state > ui::kStatePressed) {
      wrongStateStatus = L"wrong state";
      continue;
    }
    if (button->textStyle) {
      Text(g, face, 12, Gdiplus::FontStyleRegular, kLabelColour,
           std::wstring(button->label.begin(), button->label.end()), button->x, button->y);
      continue;
    }
    // The Normal state draws the button's normal picture; the others use PictureOfState, tinted by
    // DrawButtonPicture.
    DrawButtonPicture(g, button->state == ui::kStateNormal ? button->normal : button->PictureOfState(), dest,
                      button->state);
  }

  if (scene.progress.shown) {
    Picture(g, skin_.Picture(IDP_PROGRESS_TRACK), 403, 721);
    // The marker moves with the animation value: 0.5 puts it at 321 + 325 = 646.
    Picture(g, skin_.Picture(IDP_PROGRESS_MARKER), 321.0f + 650.0f * scene.animation, 716);
    Text(g, face, 14, Gdiplus::FontStyleRegular, kWhite,
         std::to_wstring(static_cast<int>(scene.animation * 100.0f)) + L"%", 363, 719);
    if (Gdiplus::Image* fill = skin_.Picture(IDP_PROGRESS_FILL)) {
      // The fill shows as much of its picture as is done.
      g.DrawImage(fill, RectF(393, 683, scene.progress.fillWidth, 51), 0, 0, scene.progress.fillWidth,
                  static_cast<float>(fill->GetHeight()), Gdiplus::UnitPixel);
    }
    Picture(g, skin_.Picture(IDP_PROGRESS_HEAD), scene.progress.headX, 683);
    Text(g, face, 14, Gdiplus::FontStyleRegular, kWhite, std::to_wstring(scene.progress.percent) + L"%", 363, 696);
  }
}

void LauncherView::Paint(HWND window, const LauncherScene& scene, const ButtonList<ClientPicBtn>& buttons,
                         LONG_PTR savedExStyle) {
  HDC screen = ::GetDC(window);
  if (screen == nullptr) {
    RecordTime(DualString(u"GetDC() failed!"));
    return;
  }
  HDC memory = ::CreateCompatibleDC(screen);
  if (memory == nullptr) {
    RecordTime(DualString(u"memDC.CreateCompatibleDC failed!"));
    ::ReleaseDC(window, screen);
    return;
  }
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = kWidth;
  // A negative height makes row 0 the top row, the layout the GDI+ bitmap over the same bits
  // expects.
  info.bmiHeader.biHeight = -kHeight;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr) {
    RecordTime(DualString(u"create 32 bitmap failed!"));
    // The compatible bitmap has no reachable pixels, so bits is cleared and drawing goes through
    // the DC instead.
    bitmap = ::CreateCompatibleBitmap(screen, kWidth, kHeight);
    bits = nullptr;
  }
  HGDIOBJ old = ::SelectObject(memory, bitmap);
  {
    if (bits != nullptr) {
      // GDI+ writes premultiplied alpha straight into the DIB's pixels.
      Gdiplus::Bitmap surface(kWidth, kHeight, kWidth * 4, PixelFormat32bppPARGB, static_cast<BYTE*>(bits));
      Gdiplus::Graphics g(&surface);
      // Cleared to fully transparent so pixels the scene leaves untouched stay see-through in the
      // layered window.
      g.Clear(Color(0, 0, 0, 0));
      Draw(g, scene, buttons);
    } else {
      Gdiplus::Graphics g(memory);
      Draw(g, scene, buttons);
    }
  }

  // The drawing block has closed by now, so the Graphics is destroyed and its drawing flushed into
  // the pixels before they are presented.
  bool shown = false;
  {
    RECT placed;
    ::GetWindowRect(window, &placed);
    POINT at = {placed.left, placed.top};
    // The background's size, or less when the window was made smaller (a
    // size the game asked for): the update never grows the window back.
    SIZE size = {std::min<LONG>(kWidth, placed.right - placed.left), std::min<LONG>(kHeight, placed.bottom - placed.top)};
    POINT source = {0, 0};
    // Per-pixel alpha from the bitmap with a constant alpha of 255.
    BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    shown = ::UpdateLayeredWindow(window, screen, &at, &size, memory, &source, 0, &blend, ULW_ALPHA) != FALSE;
    if (shown) {
      layeredDrawing = true;
    } else {
      DWORD error = ::GetLastError();
      // Only the first failure logs the error and removes WS_EX_LAYERED from the saved style;
      // later failures just fall back to BitBlt.
      if (!layeredFailed) {
        DualString line(u"UpdateLayeredWindow error code:");
        line += static_cast<int32_t>(error);
        RecordTime(line);
        ::SetWindowLongPtrW(window, GWL_EXSTYLE, savedExStyle & ~static_cast<LONG_PTR>(WS_EX_LAYERED));
        layeredFailed = true;
      }
      layeredDrawing = false;
    }
  }
  if (!shown) ::BitBlt(screen, 0, 0, kWidth, kHeight, memory, 0, 0, SRCCOPY);

  ::SelectObject(memory, old);
  ::DeleteObject(bitmap);
  ::DeleteDC(memory);
  ::ReleaseDC(window, screen);
}

}  // namespace hm
