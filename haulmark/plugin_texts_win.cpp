/*
 * Sends texts to a window as WM_COPYDATA from a worker thread that drains a bounded queue guarded
 * by one mutex and condition variable. Send appends to the queue, or counts and traces the text
 * when the queue is full. Run takes one item at a time, picks its timeout and calls SendOne with
 * the lock released. Finish marks the queue finishing, queues the last text, sets the deadline and
 * joins the thread; after that, Send does nothing.
 */
#include "haulmark/plugin_texts_win.h"

#include <utility>

namespace hm {

PluginTexts::PluginTexts(std::function<void(const DualString&)> trace) : PluginTexts(std::move(trace), Limits()) {}

PluginTexts::PluginTexts(std::function<void(const DualString&)> trace, Limits limits)
    : trace_(std::move(trace)), limits_(limits) {
  thread_ = std::thread([this] { Run(); });
}

// With a zero deadline, anything still queued is traced as out of time instead of sent. If Finish
// already ran, this returns at once.
PluginTexts::~PluginTexts() { Finish(nullptr, nullptr, DualString(), 0); }

void PluginTexts::Send(HWND target, HWND from, const DualString& text) {
  Item item{target, from, std::u16string(DualString(text).View())};
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Once finishing, a text is discarded without being counted or traced.
    if (finishing_) return;
    // Example: with queued = 2 and two texts waiting, a third is counted as undelivered and traced
    // as "queue full".
    if (queue_.size() < limits_.queued) {
      queue_.push_back(std::move(item));
      changed_.notify_all();
      return;
    }
    ++undelivered_;
  }
  TraceDropped(item, u"queue full", 0);
}

void PluginTexts::Finish(HWND target, HWND from, const DualString& last, DWORD deadlineMs) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (finishing_) return;
    finishing_ = true;
    deadline_ = ::GetTickCount() + deadlineMs;
    // The last text skips the size check, so it is queued even when the queue is full.
    if (last.HasText()) queue_.push_back(Item{target, from, std::u16string(DualString(last).View())});
    changed_.notify_all();
  }
  // Every send is bounded by what is left of the deadline, except one that
  // was already under way (bounded by its own limit).
  if (thread_.joinable()) thread_.join();
}

size_t PluginTexts::Undelivered() const {
  std::lock_guard<std::mutex> hold(lock_);
  return undelivered_;
}

void PluginTexts::Run() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    changed_.wait(hold, [this] { return !queue_.empty() || finishing_; });
    if (queue_.empty()) break;  // finishing, and nothing left
    Item item = std::move(queue_.front());
    queue_.pop_front();
    // After a miss, the next send gets the short retryMs, so a hung window costs each later text
    // only that much.
    DWORD timeout = lastTimedOut_ ? limits_.retryMs : limits_.sendMs;
    if (finishing_) {
      // The difference is read as signed so that it stays correct when the tick count wraps.
      // Example: deadline 1500, tick 1600 gives -100, and the item is dropped.
      int32_t left = static_cast<int32_t>(deadline_ - ::GetTickCount());
      if (left <= 0) {
        ++undelivered_;
        hold.unlock();
        TraceDropped(item, u"no time left at exit", 0);
        hold.lock();
        continue;
      }
      if (static_cast<DWORD>(left) < timeout) timeout = static_cast<DWORD>(left);
    }
    hold.unlock();
    DWORD error = 0;
    bool taken = SendOne(item, timeout, &error);
    if (!taken) TraceDropped(item, u"not taken", error);
    hold.lock();
    // A null or vanished target counts as taken, so it clears the retry state.
    lastTimedOut_ = !taken;
    if (!taken) ++undelivered_;
  }
}

bool PluginTexts::SendOne(const Item& item, DWORD timeoutMs, DWORD* error) {
  if (item.target == nullptr || !::IsWindow(item.target)) return true;
  // The text is on the heap so that it can outlive a failed send in kept_.
  std::unique_ptr<std::u16string> text(new std::u16string(item.text));
  COPYDATASTRUCT data = {};
  data.dwData = 0;
  data.cbData = static_cast<DWORD>((text->size() + 1) * sizeof(char16_t));
  data.lpData = &(*text)[0];
  DWORD_PTR answer = 0;
  ::SetLastError(0);
  LRESULT sent = ::SendMessageTimeoutW(item.target, WM_COPYDATA, reinterpret_cast<WPARAM>(item.from),
                                       reinterpret_cast<LPARAM>(&data), SMTO_NORMAL | SMTO_ABORTIFHUNG, timeoutMs,
                                       &answer);
  if (sent != 0) return true;
  *error = ::GetLastError();
  kept_.push_back(std::move(text));
  // At most `queued` buffers are kept; the oldest one is freed first.
  if (kept_.size() > limits_.queued) kept_.pop_front();
  return false;
}

void PluginTexts::TraceDropped(const Item& item, const char16_t* why, DWORD error) {
  if (!trace_) return;
  DualString line(u"plug-in window text ");
  line += why;
  line += u": ";
  line += item.text.c_str();
  if (error != 0) {
    line += u" (";
    line += static_cast<int32_t>(error);
    line += u")";
  }
  trace_(line);
}

}  // namespace hm
