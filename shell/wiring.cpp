#include "shell/wiring.h"

#include "accessories/calculator.h"
#include "accessories/calendar.h"
#include "accounting/account_check.h"
#include "accounting/compute.h"
#include "accounting/hooks.h"
#include "accounting/standard_entries.h"
#include "accounting/statements.h"
#include "dbengine/hooks.h"
#include "platform/system.h"
#include "printing/hooks.h"
#include "printing/record_reports.h"
#include "screen/hooks.h"
#include "screen/messages.h"
#include "shell/shell.h"
#include "workbench/database_menu.h"
#include "workbench/hooks.h"

namespace koru::shell {

void InstallHooks() {
  // screen/: the desk accessories on Alt-C and Alt-L.
  screen::Hooks = screen::ScreenHooks{};
  screen::Hooks.Calculator = &accessories::Calculator;
  screen::Hooks.Calendar = &accessories::Calendar;

  // dbengine/: screen changes of the field editor show the status line of
  // the database menu.
  dbengine::Hooks = dbengine::EngineHooks{};
  dbengine::Hooks.ShowScreen = &workbench::ShowScreen;

  // workbench/: the accounting rules of the record form and the report
  // menus of the Report command.
  workbench::Hooks = workbench::WorkbenchHooks{};
  workbench::Hooks.ComputeRecord = &accounting::ComputeRecord;
  workbench::Hooks.LookupAccount = &accounting::LookupAccount;
  workbench::Hooks.CheckTransactionAccounts = &accounting::CheckTransactionAccounts;
  workbench::Hooks.SelectStandardEntry = &accounting::SelectStandardEntry;
  workbench::Hooks.ReportMenu = &printing::ReportMenu;

  // accounting/: the main screen behind the ACCOUNTING menu.
  accounting::Hooks = accounting::AccountingHooks{};
  accounting::Hooks.ShowMainScreen = &ShowStartScreen;

  // printing/: the accounting statements of the report menus.
  printing::Hooks = printing::PrintingHooks{};
  printing::Hooks.PrintBalanceSheet = &accounting::PrintBalanceSheet;
  printing::Hooks.PrintIncomeStatement = &accounting::PrintIncomeStatement;
  printing::Hooks.PrintTrialBalance = &accounting::PrintTrialBalance;
  printing::Hooks.PrintAccountActivity = &accounting::PrintAccountActivity;
}

void InstallExitProcedure() { platform::SetExitProcedure(&RestoreOnExit); }

void InstallCriticalErrorPrompt() { screen::InstallCriticalHandler(); }

}  // namespace koru::shell
