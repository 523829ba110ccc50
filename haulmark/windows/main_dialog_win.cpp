#include "haulmark/windows/main_dialog_win.h"

#include <algorithm>

#include "common/time_record.h"
#include "haulmark/windows/resource.h"

namespace hm {
namespace {

// Timers of the window itself (the program's timers have other numbers).
constexpr UINT_PTR kTimerAnimation = 5;    // 200 ms
constexpr UINT_PTR kTimerClientFrame = 6;  // 300 ms

const wchar_t* W(DualString& s) { return reinterpret_cast<const wchar_t*>(s.Wide()); }

}  // namespace

CHaulmarkDlg::CHaulmarkDlg(MainWindowHandler& handler) : DialogBase(IDD_HAULMARK_DIALOG), handler_(handler) {
  icon_ = ::LoadIconW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME));
}

bool CHaulmarkDlg::OnInitDialog() {
  handler_.OnWindowReady();
  return true;
}

void CHaulmarkDlg::Decorate() {
  HWND window = Window();
  ::SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
  ::SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
  UseLayeredStyle();
}

void CHaulmarkDlg::UseLayeredStyle() {
  HWND window = Window();
  originalExStyle_ = ::GetWindowLongPtrW(window, GWL_EXSTYLE);
  ::SetLastError(0);
  if (::SetWindowLongPtrW(window, GWL_EXSTYLE, originalExStyle_ ^ WS_EX_LAYERED) == 0 && ::GetLastError() != 0) {
    DualString line(u"setwindowlong errorcode:");
    line += static_cast<int32_t>(::GetLastError());
    RecordTime(line);
    captionOffsetMode_ = false;
  } else if ((originalExStyle_ ^ WS_EX_LAYERED) & WS_EX_LAYERED) {
    ::SetLayeredWindowAttributes(window, 0, 255, LWA_ALPHA);
  }
}

void CHaulmarkDlg::HideFromTaskbar() {
  HWND window = Window();
  ::MoveWindow(window, 0, 0, 0, 0, TRUE);
  LONG_PTR style = ::GetWindowLongPtrW(window, GWL_EXSTYLE);
  ::SetWindowLongPtrW(window, GWL_EXSTYLE, (style & ~static_cast<LONG_PTR>(WS_EX_APPWINDOW)) | WS_EX_TOOLWINDOW);
}

bool CHaulmarkDlg::ResizeCentred(int32_t width, int32_t height) {
  HWND window = Window();
  RECT rect;
  ::GetWindowRect(window, &rect);
  if (rect.right - rect.left == width && rect.bottom - rect.top == height) return false;
  RECT work;
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  width = std::max<int32_t>(0, std::min<int32_t>(width, work.right - work.left));
  height = std::max<int32_t>(0, std::min<int32_t>(height, work.bottom - work.top));
  if (::IsZoomed(window)) ::ShowWindow(window, SW_RESTORE);
  int32_t x = work.left + (work.right - work.left - width) / 2;
  int32_t y = work.top + (work.bottom - work.top - height) / 2;
  ::MoveWindow(window, x, y, width, height, TRUE);
  return true;
}

void CHaulmarkDlg::StartAnimation() { ::SetTimer(Window(), kTimerAnimation, 200, nullptr); }
void CHaulmarkDlg::StopAnimation() { ::KillTimer(Window(), kTimerAnimation); }

void CHaulmarkDlg::RestoreSavedStyle() { ::SetWindowLongPtrW(Window(), GWL_EXSTYLE, originalExStyle_); }

void CHaulmarkDlg::StartClientFrameRefresh() { ::SetTimer(Window(), kTimerClientFrame, 300, nullptr); }

void CHaulmarkDlg::SetStatusText(const DualString& text) {
  if (Window() == nullptr) return;
  DualString copy(text);
  HWND line = ::GetDlgItem(Window(), IDC_STATUS_LINE);
  wchar_t shown[1024] = L"";
  ::GetWindowTextW(line, shown, 1024);
  if (std::u16string_view(copy.View()) == reinterpret_cast<const char16_t*>(shown)) return;
  ::SetWindowTextW(line, W(copy));
}

void CHaulmarkDlg::ShowMessageBox(const DualString& text) {
  DualString copy(text);
  ::MessageBoxW(Window(), W(copy), L"Velmora", MB_OK);
}

bool CHaulmarkDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  switch (message) {
    case WM_TIMER:
      if (wParam == kTimerAnimation) {
        animationStep_ = (animationStep_ + 1) % 1000;
        return true;
      }
      if (wParam == kTimerClientFrame) {
        HWND client = handler_.GameClientWindow();
        if (client != nullptr && ::IsWindow(client)) ::SendMessageW(Window(), WM_NCPAINT, 1, 0);
        return true;
      }
      break;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDCANCEL) {
        EndModal(IDCANCEL);
        return true;
      }
      break;
    default:
      break;
  }
  return handler_.OnWindowMessage(message, wParam, lParam, result);
}

}  // namespace hm
