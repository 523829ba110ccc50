/*
 * Implements the main window's behaviour. It builds the caption buttons and the launcher's picture
 * buttons from skin pictures, and routes window messages. Each message decides between the
 * launcher and game views by asking the handler (LauncherActive), so no view flag is kept here.
 * UseLayeredStyle stores savedExStyle_ and sets launcher_.layeredDrawing. Non-client painting,
 * mouse coordinates and the launcher paint all read that state, and RestoreSavedStyle turns it
 * back. Mouse points are converted into window or launcher coordinates and tested against the
 * button lists. Anything not handled here goes to MainWindowHandler::OnWindowMessage.
 */
#include "haulmark/windows/main_dialog_win.h"

#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <cstdlib>

#include "app/home_directory.h"
#include "app/state_files.h"
#include "common/file_helpers.h"
#include "common/time_record.h"
#include "haulmark/windows/caption_win.h"
#include "haulmark/windows/resource.h"
#include "haulmark/windows/skin_ids.h"

namespace hm {
namespace {

// Timers of the window itself (the program's timers have other numbers).
constexpr UINT_PTR kTimerAnimation = 5;    // 200 ms
constexpr UINT_PTR kTimerClientFrame = 6;  // 300 ms

// Takes a non-const reference, so a caller holding a const DualString copies it first, as
// ShowMessageBox does.
const wchar_t* W(DualString& s) { return reinterpret_cast<const wchar_t*>(s.Wide()); }

// The status text shown last, for the whole process: the same text again
// repaints nothing.
ui::StatusLine& PreviousStatus() {
  // A function-local static: one line shared by every window in the process, built on first use;
  // its Change returns false for a text equal to the last one.
  static ui::StatusLine line;
  return line;
}

// Bit 0x8000 of GetKeyState is set when the key was down as of the message being handled.
bool LeftShiftHeld() { return (::GetKeyState(VK_LSHIFT) & 0x8000) != 0; }

// The result of ShellExecuteW is not checked; a failed open does nothing visible.
void OpenHomeDirectory() {
  DualString home = HomeDirectory();
  ::ShellExecuteW(nullptr, L"open", W(home), nullptr, nullptr, SW_SHOWNORMAL);
}

// The key's decimal digits, widened one char at a time (ASCII digits map one to one): key 4096
// gives u"4096". Tabs are created and found under this name.
std::u16string KeyName(uintptr_t key) {
  std::string digits = std::to_string(key);
  return std::u16string(digits.begin(), digits.end());
}

}  // namespace

// Icons from LoadIconW are shared by the system and are not destroyed here; the animation is given
// std::rand as its random source.
CHaulmarkDlg::CHaulmarkDlg(MainWindowHandler& handler)
    : DialogBase(IDD_HAULMARK_DIALOG), handler_(handler), animation_([] { return std::rand(); }) {
  icon_ = ::LoadIconW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME));
}

// The start-up window holds a reference to skin_ and a callback capturing this, so it is destroyed
// in the body while every other member still exists.
CHaulmarkDlg::~CHaulmarkDlg() { startup_.reset(); }

bool CHaulmarkDlg::OnInitDialog() {
  // The dialog layer sees no WM_CREATE: the windows made beside the main
  // window at its creation are made here, first.
  handler_.Auxiliary().CreateBeside(Window());
  handler_.OnWindowReady();
  return true;
}

// The same icon handle serves as both the big and the small icon; the layered style is applied
// last, which also records savedExStyle_.
void CHaulmarkDlg::Decorate() {
  HWND window = Window();
  ::SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
  ::SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
  UseLayeredStyle();
}

void CHaulmarkDlg::UseLayeredStyle() {
  HWND window = Window();
  // The style is saved without the layered bit and set with it, whatever it
  // was: a window that never left the launcher view (the game not shown yet)
  // keeps its layered style instead of losing it to a toggle.
  const LONG_PTR layered = WS_EX_LAYERED;
  savedExStyle_ = ::GetWindowLongPtrW(window, GWL_EXSTYLE) & ~layered;
  ::SetLastError(0);
  // SetWindowLongPtrW returns the previous style, which can legitimately be 0. Clearing the last
  // error first lets a 0 with a nonzero error be told apart as failure, which is logged and drops
  // the launcher to plain drawing.
  if (::SetWindowLongPtrW(window, GWL_EXSTYLE, savedExStyle_ | layered) == 0 && ::GetLastError() != 0) {
    DualString line(u"setwindowlong errorcode:");
    line += static_cast<int32_t>(::GetLastError());
    RecordTime(line);
    launcher_.layeredDrawing = false;
  } else {
    launcher_.layeredDrawing = true;
  }
  ::InvalidateRect(window, nullptr, TRUE);
}

// savedExStyle_ never holds WS_EX_LAYERED, so this removes the layered style. Before any
// UseLayeredStyle call it is 0, and no extended style is kept.
void CHaulmarkDlg::RestoreSavedStyle() {
  HWND window = Window();
  ::SetWindowLongPtrW(window, GWL_EXSTYLE, savedExStyle_);
  launcher_.layeredDrawing = false;
  // Whatever the layered picture left behind goes: its outline (some
  // systems cut the window to the picture's opaque pixels) and its pixels.
  ::SetWindowRgn(window, nullptr, FALSE);
  ::SetWindowPos(window, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
}

// Pictures come in triplets: pictureId, +1 and +2 are normal, hover and pressed. pictureId 0 means
// a text or picture-less button. Returns null when the list creates no button.
CTitleButton* CHaulmarkDlg::AddTitleButton(const std::u16string& name, int pictureId, bool shown) {
  // "vipGS" shows its state on the service chat's caption too.
  auto chat = [this] { return handler_.Auxiliary().ServiceChatWindow(); };
  // The chat window is looked up each time the lambda runs, not when the button is made.
  CTitleButton* button = name == ui::kVipGS ? captionButtons_.Create<CVipButton>(name, Window(), chat)
                                            : captionButtons_.Create(name, Window());
  if (button == nullptr) return nullptr;
  if (pictureId != 0) {
    button->normal = skin_.Picture(pictureId);
    button->hover = skin_.Picture(pictureId + 1);
    button->pressed = skin_.Picture(pictureId + 2);
  }
  button->visible = shown;
  return button;
}

// Creation order is the list order, and the caption click test takes the last matching button in
// that order. Buttons added later therefore win where rectangles overlap. The background picture
// call is made only for its effect; its result is dropped.
void CHaulmarkDlg::CreateSkin(bool notWindows7) {
  notWindows7_ = notWindows7;
  skin_.ChooseFace();
  skin_.Picture(IDP_LAUNCHER_BACKGROUND);
  AddTitleButton(ui::kIndex, IDP_CAPTION_INDEX, true);
  AddTitleButton(ui::kPay, IDP_CAPTION_PAY, true);
  AddTitleButton(ui::kQAService, IDP_CAPTION_QASERVICE, true);
  AddTitleButton(ui::kYxlt, IDP_CAPTION_YXLT, true);
  AddTitleButton(ui::kVipGS, 0, false);
  // "addclient" is a text-style button with no pictures, so MarkCurrentTab and the mouse handlers
  // treat it like a tab except where they exclude it by name.
  if (CTitleButton* add = AddTitleButton(ui::kAddClient, 0, true)) {
    add->textStyle = true;
    add->label = u"添加";
  }
  AddTitleButton(ui::kClose, IDP_CAPTION_CLOSE, true);
  AddTitleButton(ui::kMax, IDP_CAPTION_MAX, true);
  AddTitleButton(ui::kRestore, IDP_CAPTION_RESTORE, true);
  AddTitleButton(ui::kMin, IDP_CAPTION_MIN, true);
  for (auto [name, id] : {std::make_pair(ui::kLaunchMin, IDP_LAUNCH_MIN), std::make_pair(ui::kLaunchClose, IDP_LAUNCH_CLOSE)}) {
    if (ClientPicBtn* button = pictureButtons_.Create(name, Window())) {
      button->normal = skin_.Picture(id);
      button->hover = skin_.Picture(id + 1);
      button->pressed = skin_.Picture(id + 2);
    }
  }
  LayoutButtons();
  ::ShowWindow(Window(), SW_HIDE);
}

// Caption rectangles depend on the window width and tabCount_. A rule rectangle with zero width
// leaves that button where it already was.
void CHaulmarkDlg::LayoutButtons() {
  RECT placed;
  ::GetWindowRect(Window(), &placed);
  const int32_t width = placed.right - placed.left;
  for (const auto& button : captionButtons_.All()) {
    ui::IntRect r = ui::CaptionButtonRect(button->name, width, tabCount_);
    if (r.width > 0) button->SetRect(static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.width),
                                     static_cast<float>(r.height));
  }
  // In the game view the picture buttons keep their last rectangles.
  if (!LauncherActive()) return;
  for (const auto& button : pictureButtons_.All()) {
    ui::IntRect r = ui::LauncherButtonRect(button->name);
    if (r.width > 0) button->SetRect(static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.width),
                                     static_cast<float>(r.height));
  }
}

void CHaulmarkDlg::ShowLauncherButtons(bool shown) {
  for (const auto& button : pictureButtons_.All()) button->Show(shown);
  ::InvalidateRect(Window(), nullptr, FALSE);
}

void CHaulmarkDlg::ShowVipButton() {
  if (CTitleButton* vip = captionButtons_.Find(ui::kVipGS)) vip->Show(true);
}

// Names with no button in the list are skipped; the mode flag is set regardless.
void CHaulmarkDlg::UsePictureMode() {
  for (const std::u16string& name : {std::u16string(u"PicOrMedia"), std::u16string(u"pickpic1"),
                                     std::u16string(u"pickpic2"), std::u16string(u"pickpic3"),
                                     std::u16string(u"pickpic4"), std::u16string(u"pickpic5")}) {
    if (ClientPicBtn* button = pictureButtons_.Find(name)) button->Show(true);
  }
  pictureMode_ = true;
}

// tabCount_ is post-incremented: the first tab takes slot 0 and the count becomes 1. LayoutButtons
// then places "addclient" with the new count, and WM_NCPAINT with wParam 1 repaints the whole
// frame.
void CHaulmarkDlg::CreateInstanceTab(uintptr_t key) {
  CTitleButton* tab = captionButtons_.Create(KeyName(key), Window());
  if (tab == nullptr) return;
  tab->textStyle = true;
  tab->label = u"未命名";
  ui::IntRect r = ui::InstanceTabRect(tabCount_++);
  tab->SetRect(static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.width),
               static_cast<float>(r.height));
  tab->Show(true);
  // "addclient" follows the last tab.
  LayoutButtons();
  ::SendMessageW(Window(), WM_NCPAINT, 1, 0);
}

// An unknown key changes nothing, and no repaint is requested here.
void CHaulmarkDlg::SetTabLabel(uintptr_t key, const DualString& label) {
  if (CTitleButton* tab = captionButtons_.Find(KeyName(key))) tab->label = std::u16string(label.View());
}

// Every text-style button except "addclient" is a tab here. A key with no tab leaves all tabs
// unmarked.
void CHaulmarkDlg::MarkCurrentTab(uintptr_t key) {
  const std::u16string name = KeyName(key);
  for (const auto& button : captionButtons_.All()) {
    if (button->textStyle && button->name != ui::kAddClient) button->marked = button->name == name;
  }
  ::SendMessageW(Window(), WM_NCPAINT, 1, 0);
}

// outOfSight_ is set before MoveWindow, so the WM_GETMINMAXINFO sent during the move already
// allows the zero size.
void CHaulmarkDlg::HideFromTaskbar() {
  HWND window = Window();
  // A window with a caption and a sizing frame has a least size; this one
  // goes below it (WM_GETMINMAXINFO).
  outOfSight_ = true;
  ::MoveWindow(window, 0, 0, 0, 0, TRUE);
  // Swapping WS_EX_APPWINDOW for WS_EX_TOOLWINDOW removes the taskbar button.
  LONG_PTR style = ::GetWindowLongPtrW(window, GWL_EXSTYLE);
  ::SetWindowLongPtrW(window, GWL_EXSTYLE, (style & ~static_cast<LONG_PTR>(WS_EX_APPWINDOW)) | WS_EX_TOOLWINDOW);
}

// The size test uses the requested size before clamping. Example: work area 1920 x 1040 and a
// request of 1142 x 794 give x = (1920 - 1142) / 2 = 389 and y = (1040 - 794) / 2 = 123, offset by
// the work area's origin. Negative sizes clamp to 0.
bool CHaulmarkDlg::ResizeCentred(int32_t width, int32_t height) {
  HWND window = Window();
  RECT rect;
  ::GetWindowRect(window, &rect);
  if (rect.right - rect.left == width && rect.bottom - rect.top == height) return false;
  RECT work;
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  width = std::max<int32_t>(0, std::min<int32_t>(width, work.right - work.left));
  height = std::max<int32_t>(0, std::min<int32_t>(height, work.bottom - work.top));
  // A maximised window is restored first, so the MoveWindow below sets a normal placement.
  if (::IsZoomed(window)) ::ShowWindow(window, SW_RESTORE);
  int32_t x = work.left + (work.right - work.left - width) / 2;
  int32_t y = work.top + (work.bottom - work.top - height) / 2;
  ::MoveWindow(window, x, y, width, height, TRUE);
  return true;
}

// SetTimer with an id already running replaces that timer, so repeated starts do not stack ticks.
void CHaulmarkDlg::StartAnimation() { ::SetTimer(Window(), kTimerAnimation, 200, nullptr); }
void CHaulmarkDlg::StopAnimation() { ::KillTimer(Window(), kTimerAnimation); }
void CHaulmarkDlg::StartClientFrameRefresh() { ::SetTimer(Window(), kTimerClientFrame, 300, nullptr); }

// The start-up window.

void CHaulmarkDlg::PrepareStartupWindow() {
  // Made only once. On failure the pointer is cleared, StartupWindowMade is not called, and a
  // later call tries again.
  if (startup_) return;
  startup_.reset(new CStarttingDlg(skin_, [this] { handler_.LeaveStartupWindow(); }));
  if (!startup_->Create(::GetModuleHandleW(nullptr), nullptr)) {
    RecordTime(DualString(u"start-up window not created"));
    startup_.reset();
    return;
  }
  handler_.StartupWindowMade();
}

// Centred on the primary screen's full size, not on the work area as ResizeCentred does.
void CHaulmarkDlg::CentreStartupWindow() {
  if (!startup_) return;
  int32_t x = (::GetSystemMetrics(SM_CXSCREEN) - CStarttingDlg::kWidth) / 2;
  int32_t y = (::GetSystemMetrics(SM_CYSCREEN) - CStarttingDlg::kHeight) / 2;
  ::SetWindowPos(startup_->Window(), nullptr, x, y, CStarttingDlg::kWidth, CStarttingDlg::kHeight,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

// SW_SHOWNOACTIVATE keeps the focus where it is. Invalidating and updating paints the window at
// once instead of on the next idle WM_PAINT.
void CHaulmarkDlg::ShowStartupWindow(bool shown) {
  if (!startup_) return;
  HWND window = startup_->Window();
  ::ShowWindow(window, shown ? SW_SHOWNOACTIVATE : SW_HIDE);
  if (shown) {
    ::InvalidateRect(window, nullptr, FALSE);
    ::UpdateWindow(window);
  }
}

bool CHaulmarkDlg::StartupWindowVisible() const {
  return startup_ && ::IsWindowVisible(startup_->Window());
}

// The status line.

void CHaulmarkDlg::SetStatusText(const DualString& text) {
  // Texts that arrive before the window exists are dropped, and the process-wide previous line is
  // not updated for them.
  if (Window() == nullptr) return;
  std::u16string now(text.View());
  // The repeat test comes before any routing, so a text repeated after the start-up window closes
  // is still not repainted.
  if (!PreviousStatus().Change(now)) return;
  // char16_t to wchar_t element by element; both are 16-bit UTF-16 units on Windows.
  statusText_.assign(now.begin(), now.end());
  // The hidden status control keeps the text for other programs to read.
  ::SetDlgItemTextW(Window(), IDC_STATUS_LINE, statusText_.c_str());
  // While the start-up window is visible it gets the text, and the main window is not invalidated.
  if (StartupWindowVisible()) {
    startup_->SetTexts(statusText_);
    return;
  }
  RECT client;
  ::GetClientRect(Window(), &client);
  // Only the status band is invalidated and erased, not the whole client area.
  ui::IntRect area = ui::StatusRepaintRect(client.right, client.bottom);
  RECT r = {area.x, area.y, area.x + area.width, area.y + area.height};
  ::InvalidateRect(Window(), &r, TRUE);
}

void CHaulmarkDlg::ShowMessageBox(const DualString& text) {
  // The copy exists because W needs a non-const DualString.
  DualString copy(text);
  ::MessageBoxW(Window(), W(copy), L"Velmora", MB_OK);
}

// Painting.

ui::CaptionState CHaulmarkDlg::Caption() {
  // Combines the window's zoom state with the program's facts; the painting and click rules take
  // it as one value.
  FrameFacts facts = handler_.Facts();
  return ui::CaptionState{::IsZoomed(Window()) != FALSE, facts.firstRun, facts.loadingMarked};
}

// Minimised, the launcher shows the program's icon in the middle of its
// client area.
void CHaulmarkDlg::PaintMinimisedIcon() {
  // Adding 1 before halving rounds the offset up. A client area 161 wide with a 32-pixel icon
  // gives (161 - 32 + 1) / 2 = 65.
  HWND window = Window();
  HDC dc = ::GetDC(window);
  if (dc == nullptr) return;
  RECT area;
  ::GetClientRect(window, &area);
  const int width = ::GetSystemMetrics(SM_CXICON), height = ::GetSystemMetrics(SM_CYICON);
  ::DrawIconEx(dc, (area.right - width + 1) / 2, (area.bottom - height + 1) / 2, icon_, width, height, 0, nullptr,
               DI_NORMAL);
  ::ReleaseDC(window, dc);
}

void CHaulmarkDlg::PaintLauncher() {
  FrameFacts facts = handler_.Facts();
  LauncherScene scene;
  scene.platformKind = facts.platformKind;
  scene.status = statusText_;
  scene.localVersion = facts.localVersion;
  scene.serverVersion = facts.serverVersion;
  scene.programVersion = facts.programVersion;
  // The progress width is the fill picture's width when the skin has that picture, else 665.
  scene.progress = ui::DownloadProgress(facts.downloading, facts.doneBytes, facts.totalBytes,
                                        skin_.Picture(IDP_PROGRESS_FILL) != nullptr
                                            ? static_cast<int32_t>(skin_.Picture(IDP_PROGRESS_FILL)->GetWidth())
                                            : 665);
  scene.animation = animation_.Value();
  launcher_.Paint(Window(), scene, pictureButtons_, savedExStyle_);
  // The unknown-state text is cleared before SetStatusText. Its invalidation triggers a later
  // paint, which then finds the field empty and does not repeat it.
  if (!launcher_.wrongStateStatus.empty()) {
    DualString wrong(reinterpret_cast<const char16_t*>(launcher_.wrongStateStatus.c_str()));
    launcher_.wrongStateStatus.clear();
    SetStatusText(wrong);
  }
}

void CHaulmarkDlg::PaintCaptionNow() {
  std::wstring unknown;
  PaintCaption(Window(), skin_, captionButtons_, Caption(), notWindows7_, &unknown);
  // PaintCaption reports an unknown button state through `unknown`, and that text becomes the
  // status line.
  if (!unknown.empty()) SetStatusText(DualString(reinterpret_cast<const char16_t*>(unknown.c_str())));
}

// The mouse.

POINT CHaulmarkDlg::WindowPoint(LPARAM screenPoint) {
  // Non-client mouse messages carry screen coordinates. Subtracting the window's top-left gives
  // the window-relative points the caption rectangles use. GET_X_LPARAM keeps the sign for
  // monitors left of the primary one.
  RECT placed;
  ::GetWindowRect(Window(), &placed);
  return POINT{GET_X_LPARAM(screenPoint) - placed.left, GET_Y_LPARAM(screenPoint) - placed.top};
}

POINT CHaulmarkDlg::LauncherPoint(LPARAM clientPoint) {
  // x is taken as is; y is converted by LauncherY, which knows whether layered drawing is on and
  // how tall the system caption is.
  return POINT{GET_X_LPARAM(clientPoint),
               ui::LauncherY(GET_Y_LPARAM(clientPoint), launcher_.layeredDrawing, ::GetSystemMetrics(SM_CYCAPTION))};
}

bool CHaulmarkDlg::OnNcLButtonDown(LPARAM lParam) {
  POINT at = WindowPoint(lParam);
  ui::CaptionState state = Caption();
  // Buttons overlap ("addclient" and the tabs lie over the address
  // buttons): the one drawn last, on top, takes the click.
  CTitleButton* hit = nullptr;
  for (const auto& button : captionButtons_.All()) {
    if (button->visible && button->rect.Contains(at.x, at.y) &&
        (ui::CaptionButtonDrawn(*button, state) || ui::CaptionClickRefused(button->name, state))) {
      hit = button.get();
    }
  }
  // Every other button, hovered or pressed, goes back to normal, so at most one caption button
  // shows as pressed.
  for (const auto& button : captionButtons_.All()) {
    if (button.get() != hit) button->SetState(ui::kStateNormal);
  }
  if (hit == nullptr) return false;
  // A refused click is logged and consumed, and the button keeps the state it had.
  if (ui::CaptionClickRefused(hit->name, state)) {
    RecordTime(DualString(u"return close"));
    return true;
  }
  hit->SetState(ui::kStatePressed);
  OnTitleButton(*hit);
  // A button took the click: no default handling (which would move the
  // window or press the system's own caption buttons).
  return true;
}

void CHaulmarkDlg::OnTitleButton(CTitleButton& button) {
  HWND window = Window();
  // The name is copied because the handler's action can delete the button. It is then looked up
  // again before its state is touched.
  const std::u16string name = button.name;
  if (name == ui::kMax || name == ui::kRestore) {
    ::SendMessageW(window, WM_SYSCOMMAND, ::IsZoomed(window) ? SC_RESTORE : SC_MAXIMIZE, 0);
  } else if (name == ui::kMin) {
    MinimiseFromButton(true);
  } else {
    handler_.CaptionButtonClicked(name);
  }
  // The window may be destroyed or the button replaced by the action. The state is reset only when
  // both still exist and the name still finds this very button.
  if (::IsWindow(window) && captionButtons_.Find(name) == &button) button.SetState(ui::kStateNormal);
}

// Left Shift also opens the home directory. Only the caption path sets minimizedByButton_, which
// OnSize passes to SizeRule, and hides the service chat.
void CHaulmarkDlg::MinimiseFromButton(bool caption) {
  if (LeftShiftHeld()) OpenHomeDirectory();
  if (caption) {
    minimizedByButton_ = true;
    handler_.Auxiliary().HideServiceChat();
  }
  ::SendMessageW(Window(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
}

// Only the first picture button under the pointer reacts. With Left Shift, "max" and "yxlt" toggle
// the game client window's visibility.
void CHaulmarkDlg::OnNcRButtonDown(LPARAM lParam) {
  POINT at = WindowPoint(lParam);
  for (const auto& button : captionButtons_.All()) {
    if (button->textStyle || !button->rect.Contains(at.x, at.y)) continue;
    button->SetState(ui::kStatePressed);
    HWND client = handler_.GameClientWindow();
    if ((button->name == ui::kMax || button->name == ui::kYxlt) && LeftShiftHeld() && client != nullptr) {
      ::ShowWindow(client, ::IsWindowVisible(client) ? SW_HIDE : SW_SHOW);
    }
    break;
  }
}

// A move in the client area means the pointer left the caption, so the non-text caption buttons
// return to normal. Tab states stay as MarkCurrentTab set them.
void CHaulmarkDlg::OnMouseMove(WPARAM wParam, LPARAM lParam) {
  POINT at = LauncherPoint(lParam);
  for (const auto& button : captionButtons_.All()) {
    if (!button->textStyle) button->SetState(ui::kStateNormal);
  }
  const bool leftDown = (wParam & MK_LBUTTON) != 0;
  for (const auto& button : pictureButtons_.All()) {
    button->SetState(ui::PictureHoverState(*button, at.x, at.y, leftDown));
  }
}

// The first visible, not yet pressed picture button under the point takes the click. Otherwise the
// click starts a window drag, and true is returned in every case.
bool CHaulmarkDlg::OnLButtonDown(LPARAM lParam) {
  POINT at = LauncherPoint(lParam);
  for (const auto& button : pictureButtons_.All()) {
    if (!button->visible || button->state == ui::kStatePressed || !button->rect.Contains(at.x, at.y)) continue;
    OnPictureButton(*button);
    return true;
  }
  ::SystemParametersInfoW(SPI_SETDRAGFULLWINDOWS, TRUE, nullptr, 0);
  // The launcher view is dragged by any point.
  if (LauncherActive()) ::SendMessageW(Window(), WM_SYSCOMMAND, SC_MOVE | HTCAPTION, 0);
  return true;
}

// Only the two launcher buttons act; other picture buttons ignore clicks. Close is posted, so it
// runs after this handler returns.
void CHaulmarkDlg::OnPictureButton(ClientPicBtn& button) {
  if (button.name == ui::kLaunchMin) {
    MinimiseFromButton(false);
  } else if (button.name == ui::kLaunchClose) {
    ::PostMessageW(Window(), WM_CLOSE, 0, 0);
  }
}

// Size and position.

void CHaulmarkDlg::OnSize(WPARAM wParam, LPARAM lParam) {
  HWND window = Window();
  ui::SizeFacts facts;
  // The first WM_SIZE is never "same as window", because lastSizeKind_ starts at 0xFFFF and
  // lastSize_ at -1.
  facts.kind = wParam == SIZE_MAXIMIZED   ? ui::SizeKind::kMaximized
               : wParam == SIZE_MINIMIZED ? ui::SizeKind::kMinimized
               : wParam == SIZE_RESTORED  ? ui::SizeKind::kRestored
                                          : ui::SizeKind::kOther;
  facts.sameAsWindow = wParam == lastSizeKind_ && lParam == lastSize_;
  lastSizeKind_ = static_cast<UINT>(wParam);
  lastSize_ = lParam;
  facts.minimizedByButton = minimizedByButton_;
  facts.clientWindow = handler_.GameClientWindow() != nullptr;
  // The config file is checked on each WM_SIZE, not once.
  DualString config = StateFilePath(u"config.ini");
  facts.configExists = FileExists(config);
  ui::SizeActions actions = ui::SizeRule(facts);
  // When the rule asks for nothing, the client layout, repaint and shop raise below are skipped as
  // well.
  if (actions.nothing) return;
  if (actions.showServiceChat) handler_.Auxiliary().ShowServiceChatUnlessClosed();
  if (!actions.toClients.empty()) handler_.SendToClients(DualString(actions.toClients.c_str()));
  if (actions.clearMinimizedByButton) minimizedByButton_ = false;
  // The window goes to 0,0 with the work area's width and height.
  if (actions.fillWorkArea) {
    RECT work;
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    ::MoveWindow(window, 0, 0, work.right - work.left, work.bottom - work.top, TRUE);
  }
  if (actions.writeScreenSize) {
    RECT placed;
    ::GetWindowRect(window, &placed);
    SaveWindowSize(placed.right - placed.left, placed.bottom - placed.top);
  }
  handler_.LayoutClientWindow();
  ::InvalidateRect(window, nullptr, TRUE);
  handler_.Auxiliary().RaiseShopWindow();
}

// Returns true when this window handled the message, with *result set where it matters. Each case
// that breaks out, and each message not listed, is offered to the handler.
bool CHaulmarkDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  HWND window = Window();
  switch (message) {
    case WM_TIMER:
      if (wParam == kTimerAnimation) {
        // Each tick advances the animation and repaints without erasing; PaintLauncher reads the
        // new value.
        animation_.Tick();
        ::InvalidateRect(window, nullptr, FALSE);
        return true;
      }
      if (wParam == kTimerClientFrame) {
        HWND client = handler_.GameClientWindow();
        // The frame is repainted only while a live client window exists, though the timer keeps
        // running.
        if (client != nullptr && ::IsWindow(client)) ::SendMessageW(window, WM_NCPAINT, 1, 0);
        return true;
      }
      break;
    case WM_PAINT:
      // BeginPaint/EndPaint validate the update region so WM_PAINT stops repeating. The launcher
      // is drawn afterwards through LauncherView, outside the paint DC.
      if (LauncherActive()) {
        PAINTSTRUCT paint;
        ::BeginPaint(window, &paint);
        ::EndPaint(window, &paint);
        // A window kept out of sight at zero size (a start in the
        // background) stays so: the layered update would give it the
        // launcher's size.
        RECT placed;
        ::GetWindowRect(window, &placed);
        if (::IsIconic(window)) {
          PaintMinimisedIcon();
        } else if (placed.right > placed.left && placed.bottom > placed.top) {
          PaintLauncher();
        }
        return true;
      }
      break;
    case WM_ERASEBKGND:
      // Reporting the background as erased keeps the default erase from painting over the launcher
      // picture.
      if (LauncherActive()) {
        *result = 1;
        return true;
      }
      break;
    case WM_NCPAINT:
      // The layered launcher has no painted frame. In every other case the caption is painted here
      // and default frame painting never runs.
      if (launcher_.layeredDrawing && LauncherActive()) return true;
      PaintCaptionNow();
      return true;
    case WM_NCACTIVATE:
      // No default caption; the caption is painted again at once.
      if (!launcher_.layeredDrawing || !LauncherActive()) PaintCaptionNow();
      *result = TRUE;
      return true;
    case WM_NCHITTEST: {
      // The system's own caption buttons are not used: their places belong
      // to the painted caption.
      LRESULT hit = ::DefWindowProcW(window, message, wParam, lParam);
      if (hit == HTCLOSE || hit == HTMINBUTTON || hit == HTMAXBUTTON || hit == HTSYSMENU || hit == HTHELP) {
        hit = HTCAPTION;
      }
      *result = hit;
      return true;
    }
    case WM_NCMOUSEMOVE: {
      POINT at = WindowPoint(lParam);
      // Every caption button's state follows the pointer. The message still falls through to the
      // handler.
      for (const auto& button : captionButtons_.All()) button->SetState(ui::CaptionHoverState(*button, at.x, at.y));
      // WM_NCMOUSELEAVE is requested once per entry; the leave handler clears the flag, so the
      // next move asks again.
      if (!trackingLeave_) {
        TRACKMOUSEEVENT track = {sizeof track, TME_LEAVE | TME_NONCLIENT, window, 0};
        trackingLeave_ = ::TrackMouseEvent(&track) != FALSE;
      }
      break;
    }
    case WM_NCMOUSELEAVE:
      trackingLeave_ = false;
      for (const auto& button : captionButtons_.All()) {
        if (!button->textStyle) button->SetState(ui::kStateNormal);
      }
      return true;
    case WM_NCLBUTTONDOWN:
      // A click no button took goes on to the handler.
      if (OnNcLButtonDown(lParam)) return true;
      break;
    case WM_NCRBUTTONDOWN:
      *result = ::DefWindowProcW(window, message, wParam, lParam);
      OnNcRButtonDown(lParam);
      return true;
    case WM_MOUSEMOVE:
      OnMouseMove(wParam, lParam);
      return true;
    case WM_LBUTTONDOWN:
      return OnLButtonDown(lParam);
    case WM_LBUTTONDBLCLK: {
      // The corner gesture, in the coordinates every other mouse handler uses.
      POINT at = LauncherPoint(lParam);
      handler_.Auxiliary().MainWindowDoubleClick(at.x, at.y);
      return true;
    }
    case WM_SIZE:
      OnSize(wParam, lParam);
      // Buttons are laid out again even when OnSize returned early.
      LayoutButtons();
      return true;
    case WM_MOVE:
      // The program keeps the server choice window beside the main window.
      break;
    case WM_SYSCOMMAND: {
      *result = ::DefWindowProcW(window, message, wParam, lParam);
      // DefWindowProcW runs the whole move loop and returns when the move ends. The mask drops the
      // low four bits, which the system uses internally. The window may have been destroyed
      // meanwhile, hence the IsWindow check.
      if ((wParam & 0xFFF0) == SC_MOVE && ::IsWindow(window)) {
        for (const auto& button : captionButtons_.All()) button->SetState(ui::kStateNormal);
        if (handler_.GameClientWindow() != nullptr) {
          // The flag skips exactly one client layout after a move and is then cleared.
          if (skipNextLayout_) {
            skipNextLayout_ = false;
          } else {
            handler_.LayoutClientWindow();
          }
        }
      }
      return true;
    }
    case WM_GETMINMAXINFO:
      if (outOfSight_) {
        // Lets the window shrink below the least tracking size the caption and frame would impose.
        reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = POINT{0, 0};
        return true;
      }
      break;
    case WM_USER + 11:
      // Any other wParam is consumed without effect.
      if (wParam == 1) UsePictureMode();
      return true;
    case WM_COMMAND:
      // IDCANCEL (Esc, among others) ends the dialog; other commands go to the handler.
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
