// The texts for the plug-in window against a stand-in page window on a
// thread of its own, which answers, stops answering on a chosen text (until
// released, or for at most 20 s) and goes away.
#include "haulmark/plugin_texts_win.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hm {
namespace {

std::u16string Of(const DualString& text) { return std::u16string(DualString(text).View()); }

class PageWindow {
 public:
  // Stops answering when `hangOn` arrives, inside its handler, until
  // Release() or 20 s.
  explicit PageWindow(std::u16string hangOn = u"") : hangOn_(std::move(hangOn)) {
    release_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE ready = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    thread_ = std::thread([this, ready] {
      WNDCLASSW c = {};
      c.lpfnWndProc = &PageWindow::Procedure;
      c.hInstance = ::GetModuleHandleW(nullptr);
      c.lpszClassName = L"HmTestPageWindow";
      ::RegisterClassW(&c);
      window_ = ::CreateWindowExW(0, L"HmTestPageWindow", L"page", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                  c.hInstance, this);
      ::SetEvent(ready);
      MSG m;
      while (::GetMessageW(&m, nullptr, 0, 0) > 0) ::DispatchMessageW(&m);
    });
    ::WaitForSingleObject(ready, 10000);
    ::CloseHandle(ready);
  }
  ~PageWindow() {
    Release();
    ::PostMessageW(window_, WM_CLOSE, 0, 0);
    thread_.join();
    ::CloseHandle(release_);
  }
  HWND handle() const { return window_; }
  void Release() { ::SetEvent(release_); }
  bool Hung() const { return hung_; }
  bool Woke() const { return woke_; }
  std::vector<std::u16string> Texts() const {
    std::lock_guard<std::mutex> hold(lock_);
    return texts_;
  }
  HWND Sender() const { return sender_; }

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
      ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<PageWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_COPYDATA && self != nullptr) {
      auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
      std::u16string text(static_cast<const char16_t*>(data->lpData));
      {
        std::lock_guard<std::mutex> hold(self->lock_);
        self->texts_.push_back(text);
        self->sender_ = reinterpret_cast<HWND>(wParam);
      }
      if (!self->hangOn_.empty() && text == self->hangOn_ && !self->hung_) {
        self->hung_ = true;
        ::WaitForSingleObject(self->release_, 20000);
        self->woke_ = true;
      }
      return TRUE;
    }
    if (message == WM_CLOSE) {
      ::DestroyWindow(window);
      return 0;
    }
    if (message == WM_DESTROY) ::PostQuitMessage(0);
    return ::DefWindowProcW(window, message, wParam, lParam);
  }

  const std::u16string hangOn_;
  HANDLE release_ = nullptr;
  std::thread thread_;
  HWND window_ = nullptr;
  mutable std::mutex lock_;
  std::vector<std::u16string> texts_;
  HWND sender_ = nullptr;
  std::atomic<bool> hung_{false};
  std::atomic<bool> woke_{false};
};

// The trace lines, from the sender's thread.
struct Traced {
  std::function<void(const DualString&)> Sink() {
    return [this](const DualString& line) {
      std::lock_guard<std::mutex> hold(lock);
      lines.push_back(Of(line));
    };
  }
  bool Has(const std::u16string& prefix) const {
    std::lock_guard<std::mutex> hold(lock);
    for (const auto& l : lines) {
      if (l.compare(0, prefix.size(), prefix) == 0) return true;
    }
    return false;
  }
  size_t Count() const {
    std::lock_guard<std::mutex> hold(lock);
    return lines.size();
  }
  mutable std::mutex lock;
  std::vector<std::u16string> lines;
};

template <typename F>
bool WaitUntil(F done, DWORD ms) {
  DWORD start = ::GetTickCount();
  while (!done()) {
    if (::GetTickCount() - start > ms) return false;
    ::Sleep(10);
  }
  return true;
}

// `got` holds the texts of `sent` in their order (some may be missing).
bool InSentOrder(const std::vector<std::u16string>& got, const std::vector<std::u16string>& sent) {
  size_t at = 0;
  for (const auto& text : got) {
    while (at < sent.size() && sent[at] != text) ++at;
    if (at == sent.size()) return false;
    ++at;
  }
  return true;
}

HWND const kFrom = reinterpret_cast<HWND>(static_cast<intptr_t>(0x1234));

TEST(PluginTexts, AllArriveInOrderWithTheSenderAndGameOverLast) {
  PageWindow page;
  Traced traced;
  PluginTexts texts(traced.Sink());
  for (const char16_t* t : {u"DownloadStart", u"Percent=10", u"Percent=20", u"GHwnd=5", u"ClassName=Velmora"}) {
    texts.Send(page.handle(), kFrom, DualString(t));
  }
  texts.Finish(page.handle(), kFrom, DualString(u"GameOver"), 5000);
  EXPECT_EQ(page.Texts(), (std::vector<std::u16string>{u"DownloadStart", u"Percent=10", u"Percent=20", u"GHwnd=5",
                                                       u"ClassName=Velmora", u"GameOver"}));
  EXPECT_EQ(page.Sender(), kFrom);
  EXPECT_EQ(texts.Undelivered(), 0u);
  EXPECT_EQ(traced.Count(), 0u);
  // Nothing goes out once finished.
  texts.Send(page.handle(), kFrom, DualString(u"late"));
  EXPECT_EQ(page.Texts().size(), 6u);
}

// A page that stops answering costs each text one bounded wait, the first
// at the full limit and later ones at the short one; every text it did not
// take is traced once, and once it answers again the next text reaches it.
TEST(PluginTexts, AHungPageCostsBoundedWaitsAndTheTextsAfterItRecoversArrive) {
  PageWindow page(u"Percent=2");
  Traced traced;
  PluginTexts::Limits limits;
  limits.sendMs = 300;
  limits.retryMs = 100;
  PluginTexts texts(traced.Sink(), limits);
  const std::vector<std::u16string> sent = {u"Percent=1", u"Percent=2", u"Percent=3", u"Percent=4"};
  for (const auto& t : sent) texts.Send(page.handle(), kFrom, DualString(t.c_str()));
  ASSERT_TRUE(WaitUntil([&] { return traced.Count() >= 3; }, 10000));
  EXPECT_TRUE(page.Hung());
  EXPECT_FALSE(page.Woke());
  for (const char16_t* t : {u"Percent=2", u"Percent=3", u"Percent=4"}) {
    EXPECT_TRUE(traced.Has(std::u16string(u"plug-in window text not taken: ") + t)) << DualString(t).Narrow();
  }
  EXPECT_FALSE(traced.Has(u"plug-in window text not taken: Percent=1"));
  EXPECT_EQ(texts.Undelivered(), 3u);

  page.Release();
  ASSERT_TRUE(WaitUntil([&] { return page.Woke(); }, 10000));
  texts.Send(page.handle(), kFrom, DualString(u"GHwnd=9"));
  texts.Finish(page.handle(), kFrom, DualString(u"GameOver"), 5000);
  std::vector<std::u16string> got = page.Texts();
  ASSERT_GE(got.size(), 4u);
  EXPECT_EQ(got[0], u"Percent=1");
  EXPECT_EQ(got[1], u"Percent=2");
  EXPECT_EQ(got[got.size() - 2], u"GHwnd=9");
  EXPECT_EQ(got.back(), u"GameOver");
  // Texts that timed out may still arrive late, but never out of order.
  std::vector<std::u16string> all = sent;
  all.push_back(u"GHwnd=9");
  all.push_back(u"GameOver");
  EXPECT_TRUE(InSentOrder(got, all));
  EXPECT_EQ(texts.Undelivered(), 3u);
}

// The exit's wait: a page hung for 20 s gets what fits in the deadline; the
// rest, "GameOver" included, is traced and dropped, and Finish returns while
// the page is still hung.
TEST(PluginTexts, FinishNeverWaitsForAHungPageBeyondItsDeadline) {
  PageWindow page(u"Percent=1");
  Traced traced;
  PluginTexts::Limits limits;
  limits.sendMs = 300;
  limits.retryMs = 300;
  PluginTexts texts(traced.Sink(), limits);
  for (const char16_t* t : {u"Percent=1", u"Percent=2", u"Percent=3", u"Percent=4", u"Percent=5"}) {
    texts.Send(page.handle(), kFrom, DualString(t));
  }
  ASSERT_TRUE(WaitUntil([&] { return page.Hung(); }, 10000));
  texts.Finish(page.handle(), kFrom, DualString(u"GameOver"), 500);
  EXPECT_FALSE(page.Woke()) << "Finish waited for the page";
  EXPECT_TRUE(traced.Has(u"plug-in window text not taken: GameOver") ||
              traced.Has(u"plug-in window text no time left at exit: GameOver"));
  EXPECT_EQ(texts.Undelivered(), 6u);
}

TEST(PluginTexts, NoWindowOrAVanishedOneTakesNothingQuietly) {
  Traced traced;
  HWND gone = nullptr;
  {
    PageWindow page;
    gone = page.handle();
  }
  ASSERT_FALSE(::IsWindow(gone));
  PluginTexts texts(traced.Sink());
  texts.Send(nullptr, kFrom, DualString(u"Percent=1"));
  texts.Send(gone, kFrom, DualString(u"Percent=2"));
  texts.Finish(gone, kFrom, DualString(u"GameOver"), 1000);
  EXPECT_EQ(texts.Undelivered(), 0u);
  EXPECT_EQ(traced.Count(), 0u);
}

// While the page does not answer, the queue holds at most its limit: a
// text beyond it is traced and dropped, the others go out in order later.
TEST(PluginTexts, AFullQueueDropsTheNewTextWithATrace) {
  PageWindow page(u"StartClient");
  Traced traced;
  PluginTexts::Limits limits;
  limits.sendMs = 10000;
  limits.queued = 2;
  PluginTexts texts(traced.Sink(), limits);
  texts.Send(page.handle(), kFrom, DualString(u"StartClient"));
  ASSERT_TRUE(WaitUntil([&] { return page.Hung(); }, 10000));
  for (const char16_t* t : {u"Percent=1", u"Percent=2", u"Percent=3"}) texts.Send(page.handle(), kFrom, DualString(t));
  EXPECT_TRUE(traced.Has(u"plug-in window text queue full: Percent=3"));
  page.Release();
  texts.Finish(page.handle(), kFrom, DualString(u"GameOver"), 10000);
  EXPECT_EQ(page.Texts(), (std::vector<std::u16string>{u"StartClient", u"Percent=1", u"Percent=2", u"GameOver"}));
  EXPECT_EQ(texts.Undelivered(), 1u);
}

}  // namespace
}  // namespace hm
