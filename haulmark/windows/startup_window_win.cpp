/*
 * Draws the startup window's picture off-screen and hands it to the system as a layered window
 * with per-pixel alpha, so the window has no WM_PAINT drawing of its own. OnInitDialog starts two
 * timers, and each WM_TIMER advances either the dotted text or the strip and invalidates the
 * window. The WM_PAINT that follows validates the window and calls Paint, which builds a 32-bit
 * top-down DIB, draws the background, the current strip frame and the text into it with GDI+, and
 * pushes it with UpdateLayeredWindow. The Skin is shared with the rest of the program and caches
 * each decoded picture, so painting again does not decode again.
 */
#include "haulmark/windows/startup_window_win.h"

#include "haulmark/windows/resource.h"
#include "haulmark/windows/skin_ids.h"

namespace hm {
namespace {

// The timer ids are the WPARAM values OnMessage tells apart; any other timer id is left to the
// base class.
constexpr UINT_PTR kTimerDots = 1;   // 1000 ms
constexpr UINT_PTR kTimerStrip = 2;  // 77 ms
// The bitmap is taller than the window: the strip's frame may reach below it.
constexpr int kBitmapHeight = 164;

}  // namespace

// `leave` may be empty, and the right double click then does nothing.
CStarttingDlg::CStarttingDlg(Skin& skin, std::function<void()> leave)
    : DialogBase(IDD_STARTUP_WINDOW), skin_(skin), leave_(std::move(leave)) {}

// Asking for both pictures here decodes them, or writes their one trace line, before the first
// paint.
bool CStarttingDlg::OnInitDialog() {
  skin_.Picture(IDP_STARTUP_BACKGROUND);
  skin_.Picture(IDP_STARTUP_STRIP);
  ::SetTimer(Window(), kTimerDots, 1000, nullptr);
  ::SetTimer(Window(), kTimerStrip, 77, nullptr);
  // Until SetTexts runs, the status line shows the starting text, and the dots timer animates it
  // from the first second on.
  text_.Set(ui::kStartingText);
  LONG_PTR style = ::GetWindowLongPtrW(Window(), GWL_EXSTYLE);
  ::SetWindowLongPtrW(Window(), GWL_EXSTYLE, style ^ WS_EX_LAYERED);
  // Returning true lets the dialog layer apply its default focus handling.
  return true;
}

// An empty text is ignored, so the line keeps its last status. Each wchar_t is copied as one
// char16_t, which is the same 16-bit unit on Windows.
void CStarttingDlg::SetTexts(const std::wstring& text) {
  if (text.empty()) return;
  text_.Set(std::u16string(text.begin(), text.end()));
  ::InvalidateRect(Window(), nullptr, FALSE);
}

// Every branch that returns true has handled the message, and `result` is set only where the reply
// value matters.
bool CStarttingDlg::OnMessage(UINT message, WPARAM wParam, LPARAM, LRESULT* result) {
  switch (message) {
    case WM_TIMER:
      // A dots tick happens once a second and a strip tick every 77 ms. Both end in one full
      // invalidation, and the resulting WM_PAINT repaints the whole picture.
      if (wParam == kTimerDots) {
        text_.Tick();
      } else if (wParam == kTimerStrip) {
        strip_.Tick();
      } else {
        return false;
      }
      ::InvalidateRect(Window(), nullptr, FALSE);
      return true;
    // BeginPaint and EndPaint only validate the update region. Without them WM_PAINT would keep
    // arriving, because the drawing goes through UpdateLayeredWindow instead.
    case WM_PAINT: {
      PAINTSTRUCT paint;
      ::BeginPaint(Window(), &paint);
      ::EndPaint(Window(), &paint);
      Paint();
      *result = 0;
      return true;
    }
    // Only the right Shift key is tested, and the high bit of GetKeyState means the key is down.
    // The double click is swallowed either way.
    case WM_RBUTTONDBLCLK:
      if ((::GetKeyState(VK_RSHIFT) & 0x8000) != 0 && leave_) leave_();
      return true;
    default:
      return false;
  }
}

// The drawing surface is kBitmapHeight rows tall, but only the top kWidth x kHeight part (370 x
// 99) is passed to UpdateLayeredWindow.
void CStarttingDlg::Paint() {
  HWND window = Window();
  HDC screen = ::GetDC(window);
  // Without a screen DC nothing is drawn, and the window keeps its last picture.
  if (screen == nullptr) return;
  HDC memory = ::CreateCompatibleDC(screen);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = kWidth;
  // A negative height makes the DIB top-down, so row 0 is the top line. This matches the row order
  // GDI+ assumes for the wrapped bits.
  info.bmiHeader.biHeight = -kBitmapHeight;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr) {
    // When no DIB can be made, a plain compatible bitmap is used and `bits` stays null. Drawing
    // then goes through the memory DC, with no alpha buffer of its own.
    bitmap = ::CreateCompatibleBitmap(screen, kWidth, kBitmapHeight);
    bits = nullptr;
  }
  // The old object is kept so it can be selected back before the bitmap is deleted, because a
  // bitmap still selected into a DC cannot be deleted.
  HGDIOBJ old = ::SelectObject(memory, bitmap);
  {
    std::unique_ptr<Gdiplus::Bitmap> surface;
    std::unique_ptr<Gdiplus::Graphics> g;
    if (bits != nullptr) {
      // The stride is kWidth * 4 = 1480 bytes per row. Premultiplied ARGB is the form that
      // AC_SRC_ALPHA in the blend below expects.
      surface.reset(new Gdiplus::Bitmap(kWidth, kBitmapHeight, kWidth * 4, PixelFormat32bppPARGB,
                                        static_cast<BYTE*>(bits)));
      g.reset(new Gdiplus::Graphics(surface.get()));
      // The DIB starts fully transparent, so pixels nothing covers stay see-through.
      g->Clear(Gdiplus::Color(0, 0, 0, 0));
    } else {
      g.reset(new Gdiplus::Graphics(memory));
    }
    g->SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAliasGridFit);
    g->SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
    if (Gdiplus::Image* background = skin_.Picture(IDP_STARTUP_BACKGROUND)) {
      g->DrawImage(background, 0, 0, background->GetWidth(), background->GetHeight());
    } else {
      // The fallback fill is opaque and covers only the visible 370 x 99 area.
      Gdiplus::SolidBrush plain(Gdiplus::Color(0xFF, 0x1C, 0x24, 0x33));
      g->FillRectangle(&plain, 0, 0, kWidth, kHeight);
    }
    if (Gdiplus::Image* frames = skin_.Picture(IDP_STARTUP_STRIP)) {
      const int stripWidth = static_cast<int>(frames->GetWidth()), stripHeight = static_cast<int>(frames->GetHeight());
      // The source rectangle comes from strip_ for its current tick and the picture's size. The
      // static Destination gives the place it is drawn, which may extend below kHeight.
      ui::IntRect source = strip_.Source(stripWidth, stripHeight);
      float x, y, w, h;
      ui::StripFrames::Destination(stripWidth, stripHeight, &x, &y, &w, &h);
      g->DrawImage(frames, Gdiplus::RectF(x, y, w, h), static_cast<float>(source.x), static_cast<float>(source.y),
                   static_cast<float>(source.width), static_cast<float>(source.height), Gdiplus::UnitPixel);
    }
    RECT client;
    ::GetClientRect(window, &client);
    // "黑体", else the face the main window chose.
    Gdiplus::FontFamily wanted(L"黑体");
    Gdiplus::FontFamily chosen(skin_.Face().c_str());
    // The face is chosen on every paint. When the named face is installed it wins, otherwise the
    // face stored in the Skin is used, at 16 pixels.
    Gdiplus::Font font(wanted.IsAvailable() ? &wanted : &chosen, 16, Gdiplus::FontStyleRegular, Gdiplus::UnitPixel);
    Gdiplus::SolidBrush white(Gdiplus::Color(0xFE, 0xFF, 0xFF, 0xFF));
    // Left-aligned from x = 100, centred in the window's height.
    const std::u16string& shown = text_.Shown();
    std::wstring text(shown.begin(), shown.end());
    Gdiplus::RectF box;
    g->MeasureString(text.c_str(), static_cast<INT>(text.size()), &font, Gdiplus::PointF(0, 0), &box);
    // The text is centred vertically in the client area. For example, a client 99 high and a
    // measured box 21 high give y = (99 - 21) / 2 = 39.
    float y = (static_cast<float>(client.bottom) - box.Height) / 2.0f;
    g->DrawString(text.c_str(), static_cast<INT>(text.size()), &font, Gdiplus::PointF(100, y), &white);
  }
  RECT placed;
  ::GetWindowRect(window, &placed);
  POINT at = {placed.left, placed.top};
  SIZE size = {kWidth, kHeight};
  POINT source = {0, 0};
  // A constant alpha of 255 leaves the per-pixel alpha as the only transparency.
  BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  // Failures are not reported: the window is shown for a few seconds only.
  ::UpdateLayeredWindow(window, screen, &at, &size, memory, &source, 0, &blend, ULW_ALPHA);
  ::SelectObject(memory, old);
  ::DeleteObject(bitmap);
  ::DeleteDC(memory);
  ::ReleaseDC(window, screen);
}

}  // namespace hm
