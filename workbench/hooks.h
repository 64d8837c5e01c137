// The calls the workbench makes upward.
//
// The DATABASE menu and its record form are generic, but a few of their
// steps belong to subsystems above this folder: the derived fields and the
// transaction rules of the household books, the account lookup and the
// standard entries, and the report menus. They are reached through this one
// structure, which the program's wiring (shell/wiring.h) fills in at
// start-up; tests fill in what they need. A null entry means the feature is
// not part of the program: nothing is computed, F3 looks nothing up, F4 does
// nothing, every account passes the check and Report returns at once.
#pragma once

namespace koru::workbench {

struct WorkbenchHooks {
  // Recomputes the derived fields of CurrentRecord for database 1-7; with
  // redisplay, rewrites the fields of the form screen on display.
  // Installed by shell/wiring.cpp from accounting/ (ComputeRecord).
  void (*ComputeRecord)(int database, bool redisplay) = nullptr;
  // F3 on a lookup field of the record form: returns true when an account
  // was written into the transaction line of field.
  // Installed by shell/wiring.cpp from accounting/.
  bool (*LookupAccount)(int database, int field) = nullptr;
  // Before a transaction is stored: true when every used line names an
  // existing account (it shows its own message otherwise).
  // Installed by shell/wiring.cpp from accounting/.
  bool (*CheckTransactionAccounts)(int database) = nullptr;
  // F4 in the general ledger's record form: pulls a standard entry into
  // the transaction.
  // Installed by shell/wiring.cpp from accounting/.
  void (*SelectStandardEntry)() = nullptr;
  // The Report command of the DATABASE menu, with the open database 1-7.
  // Installed by shell/wiring.cpp from printing/ (ReportMenu).
  void (*ReportMenu)(int database) = nullptr;
};

extern WorkbenchHooks Hooks;

}  // namespace koru::workbench
