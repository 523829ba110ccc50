// Texts only the user-interface thread may show: the status line, the
// messages to the plug-in window (a cross-process SendMessage) and message
// boxes. Transfer threads and the decompression worker produce such texts
// too; every text goes through this queue and is shown in the order it was
// added, whichever thread added it.
//
// Threading: Add may be called from any thread. On the user-interface
// thread it delivers at once (after whatever is still queued); on any other
// thread it queues the text and calls `wake`, which must make the
// user-interface thread call DeliverPending (a posted window message). A
// delivery runs without the lock, so it may add texts itself (a message
// box's modal loop or a SendMessage that dispatches incoming messages):
// those are delivered by the running DeliverPending after the current one,
// never nested inside it.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "common/dual_string.h"

namespace hm {

struct UiText {
  enum class Kind { kStatus, kPlugin, kMessageBox };
  Kind kind;
  std::u16string text;
};

class UiTextQueue {
 public:
  // `uiThread` is the only thread that delivers; `deliver` shows one text.
  UiTextQueue(std::thread::id uiThread, std::function<void()> wake, std::function<void(const UiText&)> deliver);
  UiTextQueue(const UiTextQueue&) = delete;
  UiTextQueue& operator=(const UiTextQueue&) = delete;

  void Add(UiText::Kind kind, const DualString& text);
  // Delivers every queued text, oldest first; user-interface thread only.
  void DeliverPending();

 private:
  const std::thread::id uiThread_;
  const std::function<void()> wake_;
  const std::function<void(const UiText&)> deliver_;

  std::mutex lock_;
  std::deque<UiText> pending_;
  bool delivering_ = false;   // a DeliverPending is running (on the UI thread)
  bool wakePending_ = false;  // woken and not yet delivered: no second wake
};

}  // namespace hm
