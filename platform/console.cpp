// The public console procedures: the cell array, the cursor state, and the
// forwarding to the installed backend.

#include "platform/console.h"

#include <array>
#include <chrono>

#include "platform/console_internal.h"
#include "platform/printer.h"

namespace koru::platform {

namespace {

// A run of empty KeyWaiting polls counts as an idle wait once this many polls
// in a row each followed a clock read, or once this many polls happened at all.
constexpr int kIdleClockPolls = 3;
constexpr long kIdleAnyPolls = 100000;
// How long one idle wait detected on KeyWaiting lasts in the terminal.
constexpr int kIdleWaitMs = 20;
// The longest a frame lasts during work (the terminal's present interval).
constexpr std::chrono::milliseconds kFrameInterval(50);

struct ConsoleState {
  std::array<std::uint8_t, kScreenBytes> cells{};
  const internal::ConsoleBackend* backend = nullptr;
  int cursorShape = 1;
  int cursorCol = 1;
  int cursorRow = 1;
  bool clockRead = false;  // Now() was called since the last empty poll
  int clockPolls = 0;      // empty polls in a row that each followed a clock read
  long emptyPolls = 0;     // empty polls since the last wait or read
  std::uint64_t frame = 1;
  std::chrono::steady_clock::time_point frameStart{};
};

ConsoleState& State() {
  static ConsoleState state = [] {
    ConsoleState s;
    for (std::size_t i = 0; i < kScreenBytes; i += 2) {
      s.cells[i] = ' ';
      s.cells[i + 1] = 0x07;
    }
    return s;
  }();
  return state;
}

const internal::ConsoleBackend& Backend() {
  ConsoleState& s = State();
  return s.backend ? *s.backend : internal::HeadlessBackend();
}

// Starts a new frame: a key read or waited for, or a full present.
void NextFrame() { ++State().frame; }

void ResetIdleCount() {
  ConsoleState& s = State();
  s.clockRead = false;
  s.clockPolls = 0;
  s.emptyPolls = 0;
}

}  // namespace

namespace internal {

void SetConsoleBackend(const ConsoleBackend* backend) {
  State().backend = backend;
  ResetIdleCount();
}

void NoteClockRead() { State().clockRead = true; }

std::uint64_t FrameNumber() {
  ConsoleState& s = State();
  const auto now = std::chrono::steady_clock::now();
  if (now - s.frameStart >= kFrameInterval) {
    ++s.frame;
    s.frameStart = now;
  }
  return s.frame;
}

void ResetConsoleState() {
  ConsoleState& s = State();
  for (std::size_t i = 0; i < kScreenBytes; i += 2) {
    s.cells[i] = ' ';
    s.cells[i + 1] = 0x07;
  }
  s.cursorShape = 1;
  s.cursorCol = 1;
  s.cursorRow = 1;
  ResetIdleCount();
}

}  // namespace internal

std::uint8_t* ScreenCells() { return State().cells.data(); }

bool KeyWaiting() {
  internal::CheckPendingSignal();
  if (Backend().keyWaiting()) {
    ResetIdleCount();
    return true;
  }
  ConsoleState& s = State();
  s.clockPolls = s.clockRead ? s.clockPolls + 1 : 0;
  s.clockRead = false;
  ++s.emptyPolls;
  if (s.clockPolls < kIdleClockPolls && s.emptyPolls < kIdleAnyPolls) {
    Backend().present(true);
    return false;
  }
  // The caller is evidently waiting for a key: wait properly.
  s.emptyPolls = 0;
  const bool waiting = Backend().waitForKey(kIdleWaitMs);
  internal::CheckPendingSignal();
  return waiting;
}

bool KeyWaitingDuringWork() {
  internal::CheckPendingSignal();
  return Backend().keyWaitingDuringWork();
}

bool WaitForKey(int milliseconds) {
  internal::CheckPendingSignal();
  ResetIdleCount();
  NextFrame();
  internal::PrinterIdle();
  const bool waiting = Backend().waitForKey(milliseconds);
  internal::CheckPendingSignal();
  return waiting;
}

KeyCode ReadKeyCode() {
  internal::CheckPendingSignal();
  ResetIdleCount();
  NextFrame();
  return Backend().readKeyCode();
}

void Present() {
  NextFrame();
  Backend().present(false);
}

void PresentIfDue() {
  internal::CheckPendingSignal();
  Backend().present(true);
}

void SetCursorShape(int shape) { State().cursorShape = shape; }

void SetCursorPosition(int col, int row) {
  State().cursorCol = col;
  State().cursorRow = row;
}

int GetCursorShape() { return State().cursorShape; }

void GetCursorPosition(int* col, int* row) {
  *col = State().cursorCol;
  *row = State().cursorRow;
}

void Bell() { Backend().bell(); }

bool HasColours() { return Backend().hasColours(); }

}  // namespace koru::platform
