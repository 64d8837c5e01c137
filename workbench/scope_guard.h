// AtScopeExit: undoes what a procedure opened or made, on whichever return
// it takes.
//
// The fixup and the key build open files that must be closed, or erased
// when the work is given up, before control goes back to the menus. A guard
// holds that step and runs it when its scope is left by a return. Dismiss
// keeps what was made (a key file that was built and recorded). A scope left
// by unwinding (a headless run whose program ended) runs nothing, just as
// the end of the program closes nothing. The step may end the program with a
// fatal database error, so the destructor lets that through.
#pragma once

#include <exception>
#include <utility>

namespace koru::workbench {

template <typename Step>
class AtScopeExit {
 public:
  explicit AtScopeExit(Step step)
      : step_(std::move(step)), exceptionsAtEntry_(std::uncaught_exceptions()) {}
  AtScopeExit(const AtScopeExit&) = delete;
  AtScopeExit& operator=(const AtScopeExit&) = delete;
  // A fatal error in the step ends a headless run by throwing, and that throw
  // must reach the run's caller as it does from any other close.
  // NOLINTNEXTLINE(bugprone-exception-escape)
  ~AtScopeExit() noexcept(false) {
    if (armed_ && std::uncaught_exceptions() == exceptionsAtEntry_) step_();
  }

  // What the step would undo is kept: it does not run.
  void Dismiss() { armed_ = false; }

 private:
  Step step_;
  int exceptionsAtEntry_;
  bool armed_ = true;
};

}  // namespace koru::workbench
