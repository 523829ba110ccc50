// Shows one web window beside a stand-in main window for a while, so that a
// screenshot can be taken of it: web_windows_shots server|shop|monitor|service
// [seconds]. The pages are whatever the system's web control draws (under
// Wine without an HTML engine: nothing).
#include <windows.h>
#include <ole2.h>
#include <mshtmhst.h>

#include <string>

#include <algorithm>
#include <objidl.h>
using std::max;
using std::min;
#include <gdiplus.h>

#include "download/file_task.h"
#include "haulmark/windows/dialog_base_win.h"
#include "download/scheduler.h"
#include "download/task_table.h"
#include "haulmark/windows/download_monitor_win.h"
#include "haulmark/windows/web_host_win.h"
#include "haulmark/windows/web_windows_win.h"

namespace {

// Answers the web windows with fixed local addresses and the platform text "dodud", and ignores
// every call a page makes, so each shot shows only the window's first page.
struct StandInHost : hm::WebWindowsHost {
  HWND main = nullptr;
  HWND MainWindow() override { return main; }
  bool ServerChoiceNavigate(const hm::DualString&) override { return false; }
  hm::DualString LoginAddress() override { return hm::DualString(u"http://127.0.0.1:9/login.html"); }
  void ServerTextFromPage(const hm::DualString&) override {}
  void AccountFromPage(const hm::AccountKey&) override {}
  void ShowGameClient() override {}
  void RecentLoginLine() override {}
  void PayPageKey(const hm::DualString&) override {}
  void PayPageBack(const hm::DualString&) override {}
  hm::DualString PlatformText() override { return hm::DualString(u"dodud"); }
  hm::DualString ServerInfo(const char16_t*) override { return hm::DualString(u"http://127.0.0.1:9/frame.html"); }
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // The first argument picks the window (default "server"); the second is the display time,
  // default 8 seconds. `_wtoi` gives 0 for a non-number, so the wait loop ends at once.
  std::wstring which = argc > 1 ? argv[1] : L"server";
  int seconds = argc > 2 ? _wtoi(argv[2]) : 8;
  ::OleInitialize(nullptr);
  ULONG_PTR graphics = 0;
  Gdiplus::GdiplusStartupInput input;
  Gdiplus::GdiplusStartup(&graphics, &input, nullptr);
  StandInHost host;
  // A visible grey popup of 1142 x 760 at (20, 0) stands in for the main window, which the web
  // windows are placed beside.
  host.main = ::CreateWindowExW(0, L"STATIC", L"Velmora", WS_POPUP | WS_VISIBLE | SS_GRAYRECT, 20, 0, 1142, 760,
                                nullptr, nullptr, nullptr, nullptr);
  hm::WebWindows web(host, ::GetModuleHandleW(nullptr));
  web.CreateBeside(host.main);

  // Tables and counters give the monitor something to list. Both tasks are in the index and active
  // tables, the progress table stays empty, and the byte counts are 7 and 19 MiB.
  hm::FileTask running, waiting;
  running.filename = u"data/gameresources/firstscene/firstscene.tresource";
  running.binthread = 1;
  waiting.filename = u"data/xml/advloadsceneobjects.xml";
  hm::TaskTable index, active, progress;
  index.Insert("a", &running);
  index.Insert("b", &waiting);
  active.Insert("a", &running);
  active.Insert("b", &waiting);
  hm::SchedulerCounters counters;
  counters.firstTotal = 12;
  counters.doneCount = 5;
  counters.toDecompress = 4;
  counters.queuedCount = 2;
  counters.downloadedBytes = 7LL * 1048576;
  counters.totalBytes = 19LL * 1048576;
  hm::MonitorSource source;
  source.taskIndex = &index;
  source.activeTasks = &active;
  source.progressTasks = &progress;
  source.counters = &counters;
  source.decompressedCount = [] { return 2; };
  // The start tick is taken 42 seconds back, so the monitor's download-time line shows elapsed
  // time. The lambda keeps returning that fixed start.
  DWORD started = ::GetTickCount() - 42000;
  source.downloadStartTick = [started] { return static_cast<uint32_t>(started); };
  source.home = u"C:\\";
  web.SetMonitorSource(&source);

  if (which == L"server") {
    web.ShowServerChoice(hm::DualString(u"http://127.0.0.1:9/platform/zonelist.html?"));
  } else if (which == L"shop") {
    web.OpenShopWindow(true, 720, 520, hm::DualString(u"http://127.0.0.1:9/pay.html"),
                       hm::DualString(u"cmd_buygoodspay:"), hm::DualString(u""));
  } else if (which == L"monitor") {
    web.ShowMonitor(true);
  } else if (which == L"service") {
    // The chat page's script object is window.external, reached through the client site's
    // IDocHostUIHandler. Calling getGsName with a name first is what lets ShowServiceWindow make
    // the window visible. The client site is not add-ref'ed, so only `ui` and `external` are
    // released.
    hm::WebHost* page = web.Page(208);
    IDocHostUIHandler* ui = nullptr;
    IDispatch* external = nullptr;
    if (page != nullptr &&
        SUCCEEDED(page->ClientSite()->QueryInterface(IID_IDocHostUIHandler, reinterpret_cast<void**>(&ui)))) {
      ui->GetExternal(&external);
      ui->Release();
    }
    if (external != nullptr) {
      VARIANT name;
      ::VariantInit(&name);
      name.vt = VT_BSTR;
      name.bstrVal = ::SysAllocString(L"小雪");
      // One positional argument and no named ones.
      DISPPARAMS params = {&name, nullptr, 1, 0};
      external->Invoke(hm::ClientCall::kGetGsName, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
      ::VariantClear(&name);
      external->Release();
    }
    web.ShowServiceWindow(true);
  }
  DWORD end = ::GetTickCount() + static_cast<DWORD>(seconds) * 1000;
  // The signed difference keeps the wait right across a GetTickCount wrap. For example, with end =
  // 0x100 and now = 0xFFFFFF00, end - now is 0x200, which is positive, so the loop goes on.
  while (static_cast<int>(end - ::GetTickCount()) > 0) {
    MSG m;
    while (::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      // Dialogs and keyboard takers, such as the hosted controls, see each message first. Only
      // messages none of them takes get the usual translate and dispatch.
      if (!hm::DialogBase::RouteDialogMessage(&m)) {
        ::TranslateMessage(&m);
        ::DispatchMessageW(&m);
      }
    }
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
  }
  // The web windows and their controls go before the main window and before OleUninitialize. GDI+
  // shuts down last.
  web.DestroyAll();
  ::DestroyWindow(host.main);
  ::OleUninitialize();
  Gdiplus::GdiplusShutdown(graphics);
  return 0;
}
