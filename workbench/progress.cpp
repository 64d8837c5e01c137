#include "workbench/progress.h"

#include <chrono>

#include "dbengine/definition.h"
#include "platform/console.h"
#include "workbench/navigation.h"

namespace koru::workbench {

namespace {

// A little more often than the terminal presents, so every frame it sends
// holds a record drawn since the last one.
constexpr int kProgressIntervalMs = 40;

// The clock is read on every kClockEvery-th call only: a loop step takes far
// less than a frame, and reading the clock would cost as much as the step.
constexpr unsigned kClockEvery = 64;

std::chrono::steady_clock::time_point gLastFrame{};
unsigned gCalls = 0;

}  // namespace

bool ProgressDue() {
  if (gCalls++ % kClockEvery != 0) return false;
  const auto now = std::chrono::steady_clock::now();
  if (now - gLastFrame < std::chrono::milliseconds(kProgressIntervalMs)) return false;
  gLastFrame = now;
  return true;
}

void ShowProgressOn(int s) {
  if (!ProgressDue()) return;
  ShowScreen(s);
  platform::PresentIfDue();
}

void ShowProgress() { ShowProgressOn(dbengine::Loaded.CurrentScreen); }

}  // namespace koru::workbench
