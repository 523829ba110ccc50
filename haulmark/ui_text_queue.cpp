/*
 * Hands texts to the user-interface thread in the order they were added. Add copies a text in
 * under the lock, then either delivers at once on that thread or wakes it once. DeliverPending
 * drains the queue one item at a time and releases the lock around each delivery.
 */
#include "haulmark/ui_text_queue.h"

#include <utility>

namespace hm {

UiTextQueue::UiTextQueue(std::thread::id uiThread, std::function<void()> wake,
                         std::function<void(const UiText&)> deliver)
    : uiThread_(uiThread), wake_(std::move(wake)), deliver_(std::move(deliver)) {}

void UiTextQueue::Add(UiText::Kind kind, const DualString& text) {
  DualString copy(text);
  const char16_t* wide = copy.Wide();
  // A null Wide() gives an empty text, so every call queues an item.
  UiText item{kind, wide != nullptr ? std::u16string(wide, static_cast<size_t>(copy.length)) : std::u16string()};
  bool onUiThread = std::this_thread::get_id() == uiThread_;
  bool wake = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    pending_.push_back(std::move(item));
    // Only the first off-thread text since the last DeliverPending wakes; later ones ride on that
    // wake.
    if (!onUiThread && !wakePending_) wake = wakePending_ = true;
  }
  if (onUiThread) {
    DeliverPending();
  } else if (wake) {
    wake_();
  }
}

void UiTextQueue::DeliverPending() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Whoever woke us is answered now; a later text from another thread wakes again.
    wakePending_ = false;
    if (delivering_) return;  // the running delivery takes the queued texts too
    delivering_ = true;
  }
  for (;;) {
    UiText item;
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (pending_.empty()) {
        delivering_ = false;
        return;
      }
      item = std::move(pending_.front());
      pending_.pop_front();
    }
    deliver_(item);
  }
}

}  // namespace hm
