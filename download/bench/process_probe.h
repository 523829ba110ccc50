// What the scheduler benchmark measures of its own process, and how it runs
// itself again, in both builds (each measured run is a process of its own,
// so that its peak is its own).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace hm {
namespace bench {

// The process's peak resident memory (peak working set on Windows), in MiB.
double PeakMegabytes();
// Its resident memory now (working set), in MiB.
double CurrentMegabytes();
// Bytes of the C runtime's heap in use.
size_t HeapInUse();
// Runs this program again with `args` (UTF-8) and waits; its exit status,
// or -1 when it could not be started.
int RunSelf(const std::vector<std::string>& args);

}  // namespace bench
}  // namespace hm
