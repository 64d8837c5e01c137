// The console's backend interface, shared by console.cpp, the terminal
// backend and the headless backend. Not for use outside platform/.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace koru::platform::internal {

// One console backend: the procedures the public console calls forward to.
struct ConsoleBackend {
  bool (*keyWaiting)();  // non-blocking
  // Non-blocking, for work polling between small steps: the output is
  // brought up to date when due, and the input may be looked at only every
  // few milliseconds however often it is called.
  bool (*keyWaitingDuringWork)();
  bool (*waitForKey)(int ms);       // idle wait; true when a key is waiting
  KeyCode (*readKeyCode)();         // blocking
  void (*present)(bool onlyIfDue);  // bring the output up to date
  void (*bell)();
  bool (*hasColours)();
};

// Installs a backend; null puts the headless backend back.
void SetConsoleBackend(const ConsoleBackend* backend);
const ConsoleBackend& HeadlessBackend();

// Called by Now(): the idle-wait detection of KeyWaiting counts clock reads
// between polls.
void NoteClockRead();

// The number of the frame being composed: it moves on at every key read or
// wait, every full present, and every 50 ms of work between them. Values
// shown on the screen that cost a system call (the free disk space) are
// read once per frame.
std::uint64_t FrameNumber();

// Clears the screen to blanks in attribute 0x07 and resets the cursor to
// underline at (1, 1).
void ResetConsoleState();

// Set by the signal handler of the terminal backend; checked at every console
// call, which then ends the program through EndProgram.
void CheckPendingSignal();

// True once the terminal backend was started on the controlling terminal
// (StartTerminal): the real program, whose every end ends the process.
bool RealProgramRun();

// True while the exit procedure runs (a signal then waits until it is done).
bool ExitProcedureRunning();

}  // namespace koru::platform::internal
