#include "workbench/scope_guard.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace koru::workbench {
namespace {

// Leaves a scope guarded by a step that counts its runs: by a return, after
// Dismiss, or by an exception.
int RunsOnLeaving(bool dismiss, bool unwind) {
  int runs = 0;
  try {
    AtScopeExit guard([&runs] { ++runs; });
    if (dismiss) guard.Dismiss();
    if (unwind) throw std::runtime_error("ended");
  } catch (const std::runtime_error&) {
  }
  return runs;
}

TEST(AtScopeExit, RunsOnAReturnOnlyWhileArmed) {
  EXPECT_EQ(RunsOnLeaving(false, false), 1);
  EXPECT_EQ(RunsOnLeaving(true, false), 0);
  EXPECT_EQ(RunsOnLeaving(false, true), 0);  // unwinding leaves the files as they are
}

// A step that ends the program (a fatal error throws in a headless run)
// reaches the caller instead of stopping the process.
TEST(AtScopeExit, AStepThatThrowsReachesTheCaller) {
  bool caught = false;
  try {
    AtScopeExit guard([] { throw std::runtime_error("fatal"); });
  } catch (const std::runtime_error&) {
    caught = true;
  }
  EXPECT_TRUE(caught);
}

}  // namespace
}  // namespace koru::workbench
