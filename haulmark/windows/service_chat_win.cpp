/*
 * Runs the service chat window, whose caption is a strip painted at the top of its client area,
 * with the browser placed below it. Mouse moves and clicks change the caption buttons' states.
 * Their Repaint sends WM_NCPAINT, which this window answers by painting the strip through
 * PaintCaptionNow, and a 300 ms timer repaints it as well. OnInitDialog chooses the face, creates
 * the buttons and places the browser under CaptionHeight().
 */
#include "haulmark/windows/service_chat_win.h"

#include <algorithm>
#include <string>

#include "haulmark/windows/skin_ids.h"
#include "haulmark/windows/web_windows_win.h"

namespace hm {

using webtext::Dual;
using webtext::Wide;

namespace {
constexpr char16_t kCloseButton[] = u"close_gsim";
constexpr char16_t kMinButton[] = u"min_gsim";
}  // namespace

CGsim::CGsim(WebWindows& owner, bool wideCaption)
    : WebDialog(kTemplate, owner, kBrowserId, &call_), call_(*this), caption_(u"GS客服"), wideCaption_(wideCaption) {}

int CGsim::CaptionHeight() const {
  // Integer half of the frame height plus 22, truncated: with SM_CYFRAME 4 this is 2 + 22 = 24, or
  // 27.9, giving 27, with the wide caption.
  return static_cast<int>(::GetSystemMetrics(SM_CYFRAME) / 2 + 22 + (wideCaption_ ? 3.9 : 0.0));
}

void CGsim::ResetButtons() {
  for (const auto& button : buttons_.All()) button->SetState(ui::kStateNormal);
}

void CGsim::ResetCloseButton() {
  if (CTitleButton* close = buttons_.Find(kCloseButton)) close->SetState(ui::kStateNormal);
}

void CGsim::GetGsName(const std::wstring& name) {
  if (name.empty()) {
    serviceName_ = u"GS客服";
    caption_ = u"GS客服正在和您通话";
  } else {
    owner_.serviceConnected = true;
    serviceName_ = Dual(name);
    caption_ = Dual(name + L"正在和您通话");
  }
  // A hidden window only keeps caption_, and OnInitDialog sets the window text from it.
  if (Window() != nullptr && ::IsWindowVisible(Window())) ::SetWindowTextW(Window(), Wide(caption_).c_str());
}

void CGsim::GetNewMsg() {
  ::FlashWindow(Window(), TRUE);
  // The owner flag is set only while the window is hidden; the flash happens either way.
  if (!::IsWindowVisible(Window())) owner_.newServiceMessage = true;
}

bool CGsim::OnInitDialog() {
  HWND window = Window();
  ::SetWindowLongPtrW(window, GWL_EXSTYLE, ::GetWindowLongPtrW(window, GWL_EXSTYLE) | WS_EX_APPWINDOW);
  ::SetWindowTextW(window, Wide(caption_).c_str());
  ::SetWindowPos(window, nullptr, 0, 0, kWidth, kHeight, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
  pictures_.ChooseFace();
  struct Made {
    const char16_t* name;
    int firstPicture;
    int x;
  };
  // Close sits at x 436 - 85 = 351 and minimise at 436 - 128 = 308, each 41 x 22 at y 1, with
  // pictures id, id + 1 and id + 2 for normal, hover and pressed.
  for (const Made& made : {Made{kCloseButton, IDP_GSIM_CLOSE, kWidth - 85}, Made{kMinButton, IDP_GSIM_MIN, kWidth - 128}}) {
    CTitleButton* button = buttons_.Create(made.name, window);
    if (button == nullptr) continue;
    button->normal = pictures_.Picture(made.firstPicture);
    button->hover = pictures_.Picture(made.firstPicture + 1);
    button->pressed = pictures_.Picture(made.firstPicture + 2);
    button->SetRect(static_cast<float>(made.x), 1, 41, 22);
    button->Show(true);
  }
  ::SetTimer(window, kCaptionTimer, 300, nullptr);
  RECT client = {};
  ::GetClientRect(window, &client);
  // The browser starts below the strip and fills the rest: with a strip of 24 and a client height
  // of 380, it is 356 high.
  web_.Create(window, browserId_, 0, CaptionHeight(), client.right, client.bottom - CaptionHeight());
  web_.SetSilent(true);
  return true;
}

bool CGsim::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  switch (message) {
    case WM_TIMER:
      if (wParam != kCaptionTimer) return false;
      // The caption again (its buttons' states change with the mouse).
      ::SendMessageW(Window(), WM_NCPAINT, 1, 0);
      return true;
    case WM_NCPAINT:
      // The caption buttons ask for the frame; the caption is the strip.
      PaintCaptionNow();
      return false;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC target = ::BeginPaint(Window(), &paint);
      // Only the strip is painted here; the client area below it belongs to the browser.
      PaintCaption(target);
      ::EndPaint(Window(), &paint);
      *result = 0;
      return true;
    }
    case WM_ERASEBKGND: {
      RECT below = {};
      ::GetClientRect(Window(), &below);
      // The strip is left out so the erase does not flash under the caption, and a result of 1
      // tells Windows the background is erased.
      below.top = CaptionHeight();
      ::FillRect(reinterpret_cast<HDC>(wParam), &below, ::GetSysColorBrush(COLOR_WINDOW));
      *result = 1;
      return true;
    }
    case WM_LBUTTONDOWN:
      // The coordinates go through short so that negative positions keep their sign.
      OnLeftButtonDown(POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))});
      return true;
    case WM_MOUSEMOVE: {
      POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
      for (const auto& button : buttons_.All()) {
        button->SetState(button->rect.Contains(at.x, at.y) ? ui::kStateHover : ui::kStateNormal);
      }
      // TME_LEAVE yields a single WM_MOUSELEAVE, so it is requested again on every move.
      TRACKMOUSEEVENT track = {sizeof track, TME_LEAVE, Window(), 0};
      ::TrackMouseEvent(&track);
      return false;
    }
    case WM_MOUSELEAVE:
      ResetButtons();
      return true;
    case WM_DESTROY:
      ::KillTimer(Window(), kCaptionTimer);
      break;
    default:
      break;
  }
  return WebDialog::OnMessage(message, wParam, lParam, result);
}

void CGsim::OnOkCancel(int id) {
  if (id == IDCANCEL) ::ShowWindow(Window(), SW_HIDE);
}

void CGsim::OnLeftButtonDown(POINT at) {
  for (const auto& button : buttons_.All()) {
    button->SetState(button->rect.Contains(at.x, at.y) ? ui::kStatePressed : ui::kStateNormal);
  }
  CTitleButton* close = buttons_.Find(kCloseButton);
  CTitleButton* minimise = buttons_.Find(kMinButton);
  // Both buttons set owner_.serviceClosed: close hides the window through the owner, while
  // minimise minimises it and clears the pressed look.
  if (close != nullptr && close->state == ui::kStatePressed) {
    owner_.serviceClosed = true;
    owner_.ShowServiceWindow(false);
  } else if (minimise != nullptr && minimise->state == ui::kStatePressed) {
    owner_.serviceClosed = true;
    ::SendMessageW(Window(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
    ResetButtons();
  }
  // A click elsewhere in the strip drags the window: SC_MOVE + HTCAPTION starts a caption move,
  // with full-window dragging turned on but not saved (fWinIni 0).
  if (!::IsWindowVisible(Window()) || ::IsIconic(Window())) return;
  ::SystemParametersInfoW(SPI_SETDRAGFULLWINDOWS, TRUE, nullptr, 0);
  ::SendMessageW(Window(), WM_SYSCOMMAND, SC_MOVE + HTCAPTION, 0);
}

void CGsim::PaintCaptionNow() {
  HWND window = Window();
  // A hidden or missing window is not painted; GetDC gives the client area, which holds the strip.
  if (window == nullptr || !::IsWindowVisible(window)) return;
  HDC dc = ::GetDC(window);
  if (dc == nullptr) return;
  PaintCaption(dc);
  ::ReleaseDC(window, dc);
}

void CGsim::PaintCaption(HDC target) {
  HWND window = Window();
  if (window == nullptr || target == nullptr) return;
  RECT whole = {};
  ::GetWindowRect(window, &whole);
  int width = whole.right - whole.left;
  int height = CaptionHeight();
  if (width <= 0) return;
  // Drawing goes to an off-screen bitmap first and reaches the target in one BitBlt, so the strip
  // is never shown half drawn.
  HDC memory = ::CreateCompatibleDC(target);
  HBITMAP bitmap = ::CreateCompatibleBitmap(target, width, height);
  HGDIOBJ old = ::SelectObject(memory, bitmap);
  RECT area = {0, 0, width, height};
  HBRUSH fill = ::CreateSolidBrush(RGB(0x1E, 0x3A, 0x5F));
  ::FillRect(memory, &area, fill);
  ::DeleteObject(fill);
  {
    // GDI+ draws the icon and the buttons inside this block, so its Graphics is gone before GDI
    // draws text into the same memory DC.
    Gdiplus::Graphics graphics(memory);
    if (graphics.GetLastStatus() == Gdiplus::Ok) {
      if (Gdiplus::Image* icon = pictures_.Picture(IDP_GSIM_ICON)) graphics.DrawImage(icon, 80, 4, 20, 20);
      for (const auto& button : buttons_.All()) {
        Gdiplus::Image* picture = button->visible ? button->PictureOfState() : nullptr;
        if (picture != nullptr) {
          graphics.DrawImage(picture, static_cast<INT>(button->rect.x), static_cast<INT>(button->rect.y),
                             static_cast<INT>(button->rect.width), static_cast<INT>(button->rect.height));
        }
      }
    }
  }
  // A height of -14 asks for a character height of 14 pixels in the face that ChooseFace picked.
  HFONT font = ::CreateFontW(-14, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, pictures_.Face().c_str());
  HGDIOBJ oldFont = ::SelectObject(memory, font);
  ::SetBkMode(memory, TRANSPARENT);
  ::SetTextColor(memory, RGB(255, 255, 255));
  RECT box = {5, 5, 405, height};
  std::wstring text = Wide(caption_);
  ::DrawTextW(memory, text.c_str(), static_cast<int>(text.size()), &box, DT_LEFT | DT_TOP | DT_SINGLELINE);
  ::SelectObject(memory, oldFont);
  ::DeleteObject(font);
  ::BitBlt(target, 0, 0, width, height, memory, 0, 0, SRCCOPY);
  ::SelectObject(memory, old);
  ::DeleteObject(bitmap);
  ::DeleteDC(memory);
}

}  // namespace hm
