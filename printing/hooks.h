// The calls the printing folder makes upward.
//
// The report menus list the accounting statements beside the record
// summaries, but those statements belong to the household books above this
// folder. They are reached through this one structure, which the program's
// wiring (shell/wiring.h) fills in at start-up; tests fill in what they
// need. A null entry means the report is not part of the program: the menu
// item returns at once.
#pragma once

namespace koru::printing {

struct PrintingHooks {
  // ACCOUNT REPORTS, with the accounts database open.
  // Installed by shell/wiring.cpp from accounting/.
  void (*PrintBalanceSheet)() = nullptr;
  void (*PrintIncomeStatement)() = nullptr;
  void (*PrintTrialBalance)() = nullptr;
  // GENERAL LEDGER REPORTS, with the general ledger open.
  // Installed by shell/wiring.cpp from accounting/.
  void (*PrintAccountActivity)() = nullptr;
};

extern PrintingHooks Hooks;

}  // namespace koru::printing
