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

std::chrono::steady_clock::time_point gLastFrame{};

}  // namespace

bool ProgressDue() {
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

void ShowProgress() { ShowProgressOn(dbengine::CurrentScreen); }

}  // namespace koru::workbench
