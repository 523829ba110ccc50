/*
 * Tests that HM_RETURN_IF_FAILED evaluates its step once, goes on after any success code, and on a
 * failure traces one line and returns that HRESULT before the later steps run. TraceIfFailed is
 * also checked on its own.
 */
#include "common/failed_step_win.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hm {
namespace {

// Runs `first`, then `second`, through the macro; the last step reached.
HRESULT TwoSteps(HRESULT first, HRESULT second, int* calls, std::vector<std::string>* lines) {
  // Both lambdas capture by reference, so the macro's trace calls and the step counter reach the
  // caller's vector and count.
  auto trace = [&](const std::string& line) { lines->push_back(line); };
  auto step = [&](HRESULT hr) {
    ++*calls;
    return hr;
  };
  // A failing first step returns here, so the second never runs and the expected count is 1.
  HM_RETURN_IF_FAILED(step(first), "first", trace);
  HM_RETURN_IF_FAILED(step(second), "second", trace);
  return S_OK;
}

TEST(FailedStep, OnlyFailuresAreTracedAndReturned) {
  struct Case {
    HRESULT first, second;
    HRESULT result;
    int calls;
    std::vector<std::string> lines;
  } cases[] = {
      {S_OK, S_OK, S_OK, 2, {}},
      {S_FALSE, S_OK, S_OK, 2, {}},  // a success code other than S_OK goes on
      {E_OUTOFMEMORY, S_OK, E_OUTOFMEMORY, 1, {"first failed: 0x8007000e\n"}},
      {S_OK, E_POINTER, E_POINTER, 2, {"second failed: 0x80004003\n"}},
      {S_OK, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), 2,
       {"second failed: 0x80070002\n"}},
  };
  for (const Case& c : cases) {
    int calls = 0;
    std::vector<std::string> lines;
    EXPECT_EQ(TwoSteps(c.first, c.second, &calls, &lines), c.result);
    // Catches a macro that would evaluate `expr` again when it traces or returns.
    EXPECT_EQ(calls, c.calls) << "each step runs once";
    EXPECT_EQ(lines, c.lines);
  }
  std::vector<std::string> seen;
  auto trace = [&](const std::string& line) { seen.push_back(line); };
  // Only the failing call adds a line; the successful call after it must leave `seen` unchanged.
  EXPECT_TRUE(TraceIfFailed(E_FAIL, "CoCreateInstance", trace));
  EXPECT_FALSE(TraceIfFailed(S_OK, "CoCreateInstance", trace));
  EXPECT_EQ(seen, std::vector<std::string>{"CoCreateInstance failed: 0x80004005\n"});
}

}  // namespace
}  // namespace hm
