/*
 * Prints the engine's texts to standard output under labels and keeps timers as a period and a due
 * time in a table; the driver's loop asks NextTimer for the earliest timer, waits, then calls
 * TimerFired before dispatching it.
 */
#include "console_host.h"

#include <chrono>
#include <cstdio>

#include "common/time_record.h"
#include "common/codepage.h"

namespace hm {
namespace {

// A steady clock, so timer due times ignore changes to the wall clock.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void PrintText(const DualString& text) {
  DualString copy(text);
#ifdef _WIN32
  std::fputs(copy.Narrow(), stdout);
#else
  std::fputs(ToUtf8(copy.Wide(), copy.length).c_str(), stdout);
#endif
}

void ConsoleHost::Print(const char* label, const DualString& text) {
  // Texts can come from any thread; the lock keeps the label, text and newline of one call
  // together on one line.
  std::lock_guard<std::mutex> guard(printLock_);
  std::fputs(label, stdout);
  PrintText(text);
  std::fputs("\n", stdout);
  std::fflush(stdout);
}

void ConsoleHost::SendToPlugin(const DualString& text) {
  // Progress texts arrive every second; the driver prints its own line.
  DualString copy(text);
  if (copy.Find(u"Percent=") == 1) return;
  Print("[plugin] ", text);
}

void ConsoleHost::ShowStatus(const DualString& text) { Print("[status] ", text); }

void ConsoleHost::ShowMessage(const DualString& text) { Print("[message] ", text); }

void ConsoleHost::Trace(const DualString& line) { RecordTime(line); }

void ConsoleHost::SetTimer(int32_t id, int32_t milliseconds) {
  // Setting an existing id replaces that timer; it is first due one period from now.
  timers_[id] = Timer{milliseconds, NowMs() + milliseconds};
}

void ConsoleHost::KillTimer(int32_t id) { timers_.erase(id); }

DualString ConsoleHost::ServerInfo(const char16_t* key) {
  DualString name(key);
  if (name == u"gameresource_isdownload") return DualString(onDemand_ ? u"1" : u"0");
  if (name == u"debug") return DualString(u"0");
  if (name == u"threadnum") return DualString(u"30");
  return DualString(u"");
}

void ConsoleHost::RunServerChoice() {
  needsServerChoice = true;
  Print("[error] ", DualString(u"no account id or server address: the command line needs ID= and Ip="));
}

// Truncated to 32 bits, so the value wraps after about 49.7 days.
uint32_t ConsoleHost::TickCount() { return static_cast<uint32_t>(NowMs()); }

bool ConsoleHost::NextTimer(int32_t* id, int64_t* wait) {
  if (timers_.empty()) return false;
  auto first = timers_.begin();
  for (auto it = timers_.begin(); it != timers_.end(); ++it) {
    // The strict comparison keeps the lowest id on ties, since the map is ordered by id.
    if (it->second.due < first->second.due) first = it;
  }
  *id = first->first;
  int64_t left = first->second.due - NowMs();
  *wait = left > 0 ? left : 0;
  return true;
}

void ConsoleHost::TimerFired(int32_t id) {
  auto it = timers_.find(id);
  // The timer advances from its old due time, not from now: period 1000, due 5000, fired at 5030
  // gives 6000, so lateness does not build up.
  if (it != timers_.end()) it->second.due += it->second.period;
}

}  // namespace hm
