// The calls the accounting subsystem makes upward.
//
// After each item of the ACCOUNTING menu the program's main screen is
// painted again; that screen belongs to the shell above this folder. It is
// reached through this one structure, which the program's wiring
// (shell/wiring.h) fills in at start-up; tests fill in what they need. A
// null entry means nothing is repainted.
#pragma once

namespace koru::accounting {

struct AccountingHooks {
  // Paints the start-up screen (rows 1-21) behind the menus.
  // Installed by shell/wiring.cpp from shell/ (ShowStartScreen).
  void (*ShowMainScreen)() = nullptr;
};

extern AccountingHooks Hooks;

}  // namespace koru::accounting
