// Failed steps of the Win32 and COM layer, told to the caller's trace in one
// form: "<step> failed: 0x<eight hexadecimal digits>\n". Windows build only.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>

namespace hm {

// The trace line of a failed step.
inline std::string FailedStepLine(const char* step, HRESULT hr) {
  char line[160];
  std::snprintf(line, sizeof line, "%s failed: 0x%08lx\n", step, static_cast<unsigned long>(hr));
  return line;
}

// True when `hr` is a failure, after passing the step's line to `trace`
// (any callable taking a std::string).
template <typename Trace>
bool TraceIfFailed(HRESULT hr, const char* step, const Trace& trace) {
  if (SUCCEEDED(hr)) return false;
  trace(FailedStepLine(step, hr));
  return true;
}

}  // namespace hm

// Evaluates `expr` once; when its HRESULT is a failure, traces `step` and
// returns that HRESULT from the calling function.
#define HM_RETURN_IF_FAILED(expr, step, trace)                        \
  do {                                                                \
    const HRESULT hm_failed_step_hr = (expr);                         \
    if (::hm::TraceIfFailed(hm_failed_step_hr, step, trace)) return hm_failed_step_hr; \
  } while (false)
