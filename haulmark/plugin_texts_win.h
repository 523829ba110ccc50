// PluginTexts: the texts for the page's plug-in window ("DownloadStart",
// "Percent=", "GHwnd=", "StartClient", "GameOver", ...). The plug-in window
// lives in the browser's process, whose thread may be busy or hung for
// seconds; a plain cross-process SendMessage would stop the user-interface
// thread for as long, so nothing posted to it (input, timers, WM_CLOSE)
// would be handled. Here the texts are sent by a thread of their own, one
// after another in the order given, each send bounded (SendMessageTimeout,
// abort if hung). A text the window does not take in time is traced and
// dropped, never retried; while the window keeps not answering, later texts
// wait only a short time each, so the queue does not grow without end.
//
// Finish sends the last text (the exit's "GameOver") after those waiting,
// all within a deadline: the exit never waits longer for the page.
//
// Threading: Send and Finish from any one thread at a time (the
// user-interface thread); the sends run on the object's own thread; `trace`
// is called from that thread.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/dual_string.h"

namespace hm {

class PluginTexts {
 public:
  struct Limits {
    // One send to a window that answers.
    DWORD sendMs = 2000;
    // One send while the window has not answered the previous one.
    DWORD retryMs = 250;
    // Texts waiting at most; beyond, a new text is traced and dropped.
    size_t queued = 256;
  };

  explicit PluginTexts(std::function<void(const DualString&)> trace);
  PluginTexts(std::function<void(const DualString&)> trace, Limits limits);
  // Finish without a last text, with no time to spare for the page.
  ~PluginTexts();
  PluginTexts(const PluginTexts&) = delete;
  PluginTexts& operator=(const PluginTexts&) = delete;

  // Queues `text` for `target` as WM_COPYDATA (dwData 0, NUL-terminated
  // UTF-16) with `from` as its wParam. A null target, or one that is no
  // window when its turn comes, takes nothing and is not traced.
  void Send(HWND target, HWND from, const DualString& text);
  // Queues `last` (when it has text) after the waiting texts and waits until
  // all are sent or `deadlineMs` has passed; what is still waiting then is
  // traced and dropped. Later Sends take nothing.
  void Finish(HWND target, HWND from, const DualString& last, DWORD deadlineMs);

  // Texts the window did not take (timed out, hung or refused) so far.
  size_t Undelivered() const;

 private:
  struct Item {
    HWND target;
    HWND from;
    std::u16string text;
  };
  void Run();
  // One bounded send; false when the window did not take it in `timeoutMs`.
  bool SendOne(const Item& item, DWORD timeoutMs, DWORD* error);
  void TraceDropped(const Item& item, const char16_t* why, DWORD error);

  const std::function<void(const DualString&)> trace_;
  const Limits limits_;

  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::deque<Item> queue_;
  bool finishing_ = false;
  // The tick count by which Finish wants everything sent.
  uint32_t deadline_ = 0;
  bool lastTimedOut_ = false;
  size_t undelivered_ = 0;
  // The bytes of the last texts not taken (sender thread only). A window of
  // this process is handed the sender's own buffer, and may still read it
  // after the send timed out; another process gets a copy.
  std::deque<std::unique_ptr<std::u16string>> kept_;
  std::thread thread_;
};

}  // namespace hm
