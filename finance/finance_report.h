// The finance report: the solved scenario printed as a schedule.
//
// The report prints a summary block with the scenario's figures and then,
// computed afresh from its starting amount, monthly rate, payment and number
// of months, one line per monthly period (payment, deposit or withdrawal)
// with a totals line at the end of each calendar year and after the last
// period, or the totals lines alone, or the summary alone. Every line ends
// in CR LF; the report ends with CR FF. Pages are counted by the report
// itself: a new page (CR FF, then the rule again) starts once more than the
// page length less 3 lines are used, the page length being 59 on a laser
// printer and 65 on the others.
//
// Detail line and totals line (78 columns):
//   columns  1- 5  period number          | 17 blanks, "Totals for YYYY:" to 33
//   columns  9-18  period date            |
//   columns 19-33  balance before         |
//   columns 34-48  interest               | interest of the year
//   columns 49-63  payment                | payments of the year
//   columns 64-78  balance after          | balance
//
// The report reads the scenario and leaves it unchanged; nothing is stored.
#pragma once

#include <cstdint>
#include <functional>

#include "finance/scenario_solver.h"
#include "platform/types.h"

namespace koru::finance {

// The three forms, numbered as the option list offers them.
enum class ReportKind { kAnnualTotals = 1, kDetail = 2, kSummary = 3 };

// What the report prints of a scenario.
struct ReportValues {
  double start = 0;          // balance before the first period
  double finish = 0;         // balance the scenario ends at
  double monthly = 0;        // monthly rate in percent
  double months = 0;         // number of periods (whole)
  double payment = 0;        // paid, deposited or withdrawn each period
  double totalPaid = 0;      // the scenario's total
  double totalInterest = 0;  // the scenario's interest
  int direction = -1;        // -1: the payment reduces the balance, +1: adds to it
  PString startDate = kNoDate;
  PString finishDate = kNoDate;
};

// The report values of solved scenario 1-8.
ReportValues ReportValuesOf(int scenario, const ScenarioRecord& record);

// The page length of the finance report for printer type defPrt: 59 for the
// laser printer (2), 65 for the others.
int FinancePageLength(int defPrt);

// Prints the report of kind through print, one call per printed piece; a
// false from print ends the report at once (nothing more, no form feed).
// Returns true when the whole report was printed.
bool PrintSchedule(ReportKind kind, const ReportValues& values, int pageLength,
                   const std::function<bool(const PString&)>& print);

// The REPORT command of the FINANCE menu: asks for the report kind, then
// prints the current scenario to the report printer with "Printing in
// progress - press [Esc] to abort" on the message row, and paints the
// command area again when done. Esc in the list prints nothing.
// REQUIRES: a solved scenario (Finance.ScenarioIncomplete false).
void PrintFinanceReport();

}  // namespace koru::finance
