// The calls the screen services make upward.
//
// The key reader opens the desk accessories from whatever prompt is waiting,
// but the accessories live in a folder above this one. They are reached
// through this one structure, which the program's wiring (shell/wiring.h)
// fills in at start-up; tests fill in what they need. A null entry means the
// feature is not part of the program: its hot key is refused silently.
#pragma once

namespace koru::screen {

struct ScreenHooks {
  // Opens the calculator over the current screen on Alt-C.
  // Installed by shell/wiring.cpp from accessories/.
  void (*Calculator)() = nullptr;
  // Opens the calendar over the current screen on Alt-L.
  // Installed by shell/wiring.cpp from accessories/.
  void (*Calendar)() = nullptr;
};

extern ScreenHooks Hooks;

}  // namespace koru::screen
