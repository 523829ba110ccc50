/*
 * Tests the queue with a harness whose user-interface thread is the test thread, so texts added
 * there deliver at once. Texts from helper threads wait until the test calls DeliverPending
 * itself, as a posted wake would. The tests check order across threads, that a text added during a
 * delivery follows it instead of nesting, and that concurrent producers keep their own order and
 * share one wake.
 */
#include "haulmark/ui_text_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace hm {
namespace {

// A queue whose user-interface thread is the test's thread; deliveries are
// recorded as "kind:text" ("s", "p", "m"), wakes are counted.
struct Harness {
  std::vector<std::u16string> delivered;
  std::atomic<int> wakes{0};
  // depth counts the deliveries running now; deepest is its maximum, which is 1 when no delivery
  // ran inside another.
  int depth = 0;
  int deepest = 0;
  std::function<void(const UiText&)> during;  // runs inside a delivery
  UiTextQueue queue{std::this_thread::get_id(), [this] { ++wakes; }, [this](const UiText& t) {
                      ++depth;
                      deepest = std::max(deepest, depth);
                      const char16_t* kind = t.kind == UiText::Kind::kStatus   ? u"s:"
                                             : t.kind == UiText::Kind::kPlugin ? u"p:"
                                                                                : u"m:";
                      delivered.push_back(kind + t.text);
                      if (during) during(t);
                      --depth;
                    }};
};

void AddFromOtherThread(UiTextQueue& queue, UiText::Kind kind, const char16_t* text) {
  // The join means the text is queued before the next step; Add sees a thread other than the UI
  // one, so it wakes instead of delivering.
  std::thread([&] { queue.Add(kind, DualString(text)); }).join();
}

TEST(UiTextQueue, DeliversInTheOrderAddedWhicheverThreadAdded) {
  struct Step {
    bool otherThread;
    UiText::Kind kind;
    const char16_t* text;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::u16string> deliveredBeforeWake;  // before DeliverPending runs
    std::vector<std::u16string> deliveredAtEnd;
  } cases[] = {
      {"user-interface thread only: at once",
       {{false, UiText::Kind::kStatus, u"下载中"}, {false, UiText::Kind::kPlugin, u"DownloadStart"}},
       {u"s:下载中", u"p:DownloadStart"},
       {u"s:下载中", u"p:DownloadStart"}},
      {"other threads only: at the wake",
       {{true, UiText::Kind::kPlugin, u"pERROR=1"}, {true, UiText::Kind::kMessageBox, u"pf空指针"}},
       {},
       {u"p:pERROR=1", u"m:pf空指针"}},
      {"a text of this thread waits for the queued ones",
       {{true, UiText::Kind::kStatus, u"加载本地列表"}, {false, UiText::Kind::kPlugin, u"Percent=0.5"}},
       {u"s:加载本地列表", u"p:Percent=0.5"},
       {u"s:加载本地列表", u"p:Percent=0.5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    for (const Step& s : c.steps) {
      if (s.otherThread) {
        AddFromOtherThread(h.queue, s.kind, s.text);
      } else {
        h.queue.Add(s.kind, DualString(s.text));
      }
    }
    // In the third case, the UI thread's Add delivers the queued status text ahead of its own, so
    // nothing is left for the DeliverPending below.
    EXPECT_EQ(h.delivered, c.deliveredBeforeWake);
    h.queue.DeliverPending();
    EXPECT_EQ(h.delivered, c.deliveredAtEnd);
  }
}

TEST(UiTextQueue, ATextAddedDuringADeliveryFollowsItInsteadOfNesting) {
  Harness h;
  // A message box's modal loop: another text arrives (and the posted wake is
  // dispatched) while the box is shown.
  h.during = [&](const UiText& t) {
    if (t.kind != UiText::Kind::kMessageBox) return;
    // The nested DeliverPending returns at once because delivering_ is set, and the UI-thread Add
    // below likewise only queues, so the running loop delivers box, status, plug-in with depth
    // never above 1.
    AddFromOtherThread(h.queue, UiText::Kind::kStatus, u"错误状态");
    h.queue.DeliverPending();
    h.queue.Add(UiText::Kind::kPlugin, DualString(u"DownloadFinished"));
  };
  h.queue.Add(UiText::Kind::kMessageBox, DualString(u"pf空指针"));
  EXPECT_EQ(h.delivered, (std::vector<std::u16string>{u"m:pf空指针", u"s:错误状态", u"p:DownloadFinished"}));
  EXPECT_EQ(h.deepest, 1);
  // The wake answered inside the delivery does not silence later ones.
  int wakes = h.wakes;
  AddFromOtherThread(h.queue, UiText::Kind::kStatus, u"下载中");
  EXPECT_EQ(h.wakes, wakes + 1);
}

TEST(UiTextQueue, ManyThreadsKeepTheirOwnOrderAndShareOneWake) {
  Harness h;
  constexpr int kThreads = 4;
  constexpr int kTexts = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&h, t] {
      for (int i = 0; i < kTexts; ++i) {
        // Text is thread*1000+i (thread 2's fifth text is 2004), so value/1000 gives the thread
        // and value%1000 its index.
        DualString text(static_cast<int32_t>(t * 1000 + i));
        h.queue.Add(UiText::Kind::kPlugin, text);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(h.wakes, 1);  // nobody delivered in between: one wake is enough
  h.queue.DeliverPending();
  ASSERT_EQ(h.delivered.size(), static_cast<size_t>(kThreads * kTexts));
  std::vector<int> next(kThreads, 0);
  for (const std::u16string& d : h.delivered) {
    // Skips the "p:" prefix before parsing.
    int value = std::stoi(std::string(d.begin() + 2, d.end()));
    int thread = value / 1000;
    EXPECT_EQ(value % 1000, next[thread]) << "thread " << thread;
    next[thread] = value % 1000 + 1;
  }
}

}  // namespace
}  // namespace hm
