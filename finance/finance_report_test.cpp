/*
 * Checks the finance report byte for byte against expected text, both through the FINANCE menu and
 * by calling the schedule functions directly. The loan reports are written out as literal figures,
 * while the savings reports come from a separate schedule loop kept here for comparison. The menu
 * tests start a headless session, type in a scenario, choose a report form and read back LPT1.PRN.
 * Reports add up in that file, so a later expectation within a test begins with everything printed
 * before it. SolveLoan or SolveSavings has to run before a report key, because the menu refuses to
 * print an unsolved scenario.
 */
#include "finance/finance_report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "dbengine/database.h"
#include "dbengine/engine.h"
#include "finance/scenario_screens.h"
#include "platform/headless.h"
#include "platform/key_codes.h"
#include "printing/printing_test_support.h"
#include "screen/menus.h"
#include "screen/messages.h"
#include "screen/screen.h"
#include "screen/settings.h"

namespace koru::finance {
namespace {

using ::koru::platform::testing::ReadWholeText;
using platform::HeadlessSession;
using platform::TempDirectory;

const std::string kEnd = "\r\n";
const std::string kFormFeed = "\r\f";

std::string Line(const std::string& text) { return text + kEnd; }

// Rounds only the text, so callers go on calculating with the full value. The width is a minimum:
// a longer number would push the rest of the line to the right instead of being cut.
std::string Money(double x, int width) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%*.2f", width, x);
  return buf;
}

const std::string kDescription =
    Line("Report Description: ____________________________________________________________");
// The rules are 79 characters wide, one more than the 78 columns of the detail and totals lines.
const std::string kEquals = Line(std::string(79, '='));
const std::string kDashes = Line(std::string(79, '-'));
const std::string kHeadings =
    Line("PER #      DATE      CURR BALANCE   INTEREST AMT    PAYMENT AMT    NEW BALANCE") +
    Line("                                    INTEREST YTD   PAYMENTS YTD    END BALANCE");
const std::string kYearRule =
    Line("                                    ------------   ------------   ------------");

// ---------------------------------------------------------------------------
// A loan of 10000 at 12 % repaid with 888.48 a month from 11/15/1988: 13
// payments, the last lowered to 0.10. Every figure below was worked out by
// hand from the balance and 1 % interest a month.
// ---------------------------------------------------------------------------

const std::string kLoanSummary =
    kEnd + kDescription +
    Line("Start  $    10000.00     Start Date  11/15/1988     Payment Amount $      888.48") +
    Line("Finish $        0.00     Finish Date 12/15/1989         Total Paid $    11550.24") +
    Line("Annual %      12.000     Total Months  13           Total Interest $     1550.24") +
    Line("Monthly %     1.0000") + kEquals;

const std::string kLoanDetail =
    kLoanSummary + kEnd + kHeadings + kDashes +
    Line("    1   12/15/1988       10000.00         100.00         888.48        9211.52") +
    kYearRule +
    Line("                 Totals for 1988:         100.00         888.48        9211.52") + kEnd +
    Line("    2   01/15/1989        9211.52          92.12         888.48        8415.16") +
    Line("    3   02/15/1989        8415.16          84.15         888.48        7610.83") +
    Line("    4   03/15/1989        7610.83          76.11         888.48        6798.46") +
    Line("    5   04/15/1989        6798.46          67.98         888.48        5977.96") +
    Line("    6   05/15/1989        5977.96          59.78         888.48        5149.26") +
    Line("    7   06/15/1989        5149.26          51.49         888.48        4312.27") +
    Line("    8   07/15/1989        4312.27          43.12         888.48        3466.91") +
    Line("    9   08/15/1989        3466.91          34.67         888.48        2613.10") +
    Line("   10   09/15/1989        2613.10          26.13         888.48        1750.75") +
    Line("   11   10/15/1989        1750.75          17.51         888.48         879.78") +
    Line("   12   11/15/1989         879.78           8.80         888.48           0.10") +
    Line("   13   12/15/1989           0.10           0.00           0.10           0.00") +
    kYearRule +
    Line("                 Totals for 1989:         561.86        9773.38           0.00") + kEnd +
    kFormFeed;

// The totals are the same as in the detail form, but the headings, the column rules and the blank
// line after each year are left out.
const std::string kLoanAnnual =
    kLoanSummary + kEnd + kDashes +
    Line("                 Totals for 1988:         100.00         888.48        9211.52") +
    Line("                 Totals for 1989:         561.86        9773.38           0.00") +
    kFormFeed;

const std::string kLoanSummaryOnly = kLoanSummary + kFormFeed;

// ---------------------------------------------------------------------------
// Savings of 1000 at 6 % with 100 deposited at the end of each month for 60
// months from 01/01/2024: the schedule runs over two pages.
// ---------------------------------------------------------------------------

constexpr double kSavingsRate = 0.005;

// Works the finish out in closed form instead of taking it from the loop in SavingsReport. Growth
// over 60 months is about 1.34885, so the start grows to 1348.85 and the deposits to 6977.00,
// together 8325.85. Total Paid counts the starting 1000 as well as 60 deposits of 100, which
// leaves 1325.85 as interest.
std::string SavingsSummary() {
  const double growth = std::pow(1 + kSavingsRate, 60);
  const double finish = 1000 * growth + 100 * (growth - 1) / kSavingsRate;
  return kEnd + kDescription +
         Line("Start  $     1000.00     Start Date  01/01/2024     Payment Amount $      100.00") +
         Line("Finish $" + Money(finish, 12) +
              "     Finish Date 01/01/2029         Total Paid $     7000.00") +
         Line("Annual %       6.000     Total Months  60           Total Interest $" +
              Money(finish - 7000, 12)) +
         Line("Monthly %     0.5000") + kEquals;
}

// The savings report of kind: interest on the balance at the start of each
// month, the deposit added at its end; the second page starts before period
// newPageAt (0: no second page).
std::string SavingsReport(ReportKind kind, int newPageAt) {
  const bool detail = kind == ReportKind::kDetail;
  std::string out = SavingsSummary();
  if (kind == ReportKind::kSummary) return out + kFormFeed;
  // Kept as one string because a page break has to repeat exactly this block; the summary block is
  // printed on the first page only.
  const std::string opening = kEnd + (detail ? kHeadings : "") + kDashes;
  out += opening;
  double balance = 1000;
  double yearInterest = 0;
  double yearPaid = 0;
  int month = 1;
  int year = 2024;
  for (int n = 1; n <= 60; ++n) {
    // The month moves on before it is used, since the first deposit falls one month after the
    // start: period 1 is 02/01/2024, period 11 is 12/01/2024 and period 60 is 01/01/2029.
    if (++month > 12) {
      month = 1;
      ++year;
    }
    // The break goes in front of the period's own line. With newPageAt 0 it never happens, as n
    // starts at 1.
    if (n == newPageAt) out += kFormFeed + opening;
    char date[32];
    std::snprintf(date, sizeof date, "%02d/01/%04d", month, year);
    const double interest = balance * kSavingsRate;
    const double after = balance + interest + 100;
    char number[16];
    std::snprintf(number, sizeof number, "%5d", n);
    if (detail) {
      out += Line(std::string(number) + "   " + date + Money(balance, 15) + Money(interest, 15) +
                  Money(100, 15) + Money(after, 15));
    }
    // The unrounded balance is carried into the next month; only Money rounds, for print.
    balance = after;
    yearInterest += interest;
    yearPaid += 100;
    // The second condition closes a year that stops before December. Here 2024 has 11 periods,
    // 2025 to 2028 have 12 each, and the single period of 2029 would get no totals line without
    // it.
    if (month == 12 || n == 60) {
      if (detail) out += kYearRule;
      out += Line(std::string(17, ' ') + "Totals for " + std::to_string(year) + ":" +
                  Money(yearInterest, 15) + Money(yearPaid, 15) + Money(balance, 15));
      if (detail) out += kEnd;
      yearInterest = 0;
      yearPaid = 0;
    }
  }
  return out + kFormFeed;
}

// ---------------------------------------------------------------------------
// Through the FINANCE menu into LPT1.PRN
// ---------------------------------------------------------------------------

class FinanceReportTest : public printing::PrintingTest {
 protected:
  // FinanceMenu is still waiting for keys when this function returns, so defPrt is captured by
  // value. The record and database layers are set up before the menu, which asserts that its
  // record buffers exist.
  void StartFinance(int defPrt = 1) {
    session.Start([defPrt] {
      screen::InitMenuState();
      screen::SetInsertActive(true);
      screen::Settings.DefPrt = static_cast<std::uint8_t>(defPrt);
      dbengine::InitRecordLayer();
      dbengine::InitDatabaseLayer();
      FinanceMenu();
    });
  }
  // Scenario 3: 10000 at 12 % paid with 888.48 a month from 11/15/1988.
  void SolveLoan() {
    // The menu opens on the information screen, so three PgDn lead to scenario 3, and U chooses
    // Update. The eight date digits fill their field and need no Enter, unlike the shorter
    // numbers. F10 ends the entry and calculates.
    session.Press(kKeyPgDn, kKeyPgDn, kKeyPgDn, 'U');
    session.Type("11151988");
    session.Type("10000");
    session.Press(kKeyEnter);
    session.Type("12");
    session.Press(kKeyEnter);
    session.Type("888.48");
    session.Press(kKeyF10);
    ASSERT_FALSE(Finance.ScenarioIncomplete) << session.Screen();
  }
  // Scenario 5: 1000 at 6 % for 60 months with deposits of 100 from 01/01/2024.
  void SolveSavings() {
    // Same steps as SolveLoan, with the fields in scenario 5's order: date, balance, rate, months,
    // deposit.
    for (int i = 0; i < 5; ++i) session.Press(kKeyPgDn);
    session.Press('U');
    session.Type("01012024");
    session.Type("1000");
    session.Press(kKeyEnter);
    session.Type("6");
    session.Press(kKeyEnter);
    session.Type("60");
    session.Press(kKeyEnter);
    session.Type("100");
    session.Press(kKeyF10);
    ASSERT_FALSE(Finance.ScenarioIncomplete) << session.Screen();
  }
  std::string Printed() const { return ReadWholeText("LPT1.PRN"); }

  // Declared before session so that it is destroyed after it; the directory has to outlast the
  // session that works in it.
  TempDirectory dir;
  HeadlessSession session;
};

// Compares two reports line by line, so that a failure names the line.
void ExpectReport(const std::string& actual, const std::string& expected) {
  // A difference in size does not stop the comparison, so the loop below can still name the first
  // line that differs.
  EXPECT_EQ(actual.size(), expected.size());
  std::size_t a = 0;
  std::size_t e = 0;
  for (int line = 1; a < actual.size() || e < expected.size(); ++line) {
    // Lines are split at LF. The form feed has no LF of its own, so at a page break CR FF is
    // compared together with the blank line that follows it.
    std::size_t an = actual.find('\n', a);
    std::size_t en = expected.find('\n', e);
    // When one report runs out first, its position stays at size(), where substr gives an empty
    // string and does not throw; the missing line then shows up as a mismatch.
    const std::string al = actual.substr(a, an == std::string::npos ? an : an + 1 - a);
    const std::string el = expected.substr(e, en == std::string::npos ? en : en + 1 - e);
    ASSERT_EQ(al, el) << "line " << line;
    a = an == std::string::npos ? actual.size() : an + 1;
    e = en == std::string::npos ? expected.size() : en + 1;
  }
}

TEST_F(FinanceReportTest, LoanInAllThreeForms) {
  StartFinance();
  SolveLoan();
  session.Press('R');
  // The option list over the scenario.
  EXPECT_NE(session.Screen().find("FINANCE REPORT OPTIONS"), std::string::npos);
  EXPECT_NE(session.Screen().find("Annual Totals Only"), std::string::npos);
  session.Press('D');
  ExpectReport(Printed(), kLoanDetail);
  // The command area is painted again, which clears the printing message.
  EXPECT_EQ(session.RowTrimmed(24), "");
  // Only the first 31 characters are compared, enough to show that the menu line is back.
  EXPECT_EQ(session.RowTrimmed(22).substr(0, 31), " FINANCE:  Report  Update  Quit");

  session.Press('R', 'A');
  ExpectReport(Printed(), kLoanDetail + kLoanAnnual);
  session.Press('R', 'S');
  ExpectReport(Printed(), kLoanDetail + kLoanAnnual + kLoanSummaryOnly);
  // Esc in the list prints nothing; the scenario stays solved.
  session.Press('R', kKeyEsc);
  // An unchanged size is enough here, since the contents were compared just before and printing
  // only adds to the file.
  EXPECT_EQ(Printed().size(), (kLoanDetail + kLoanAnnual + kLoanSummaryOnly).size());
  EXPECT_FALSE(Finance.ScenarioIncomplete);
}

TEST_F(FinanceReportTest, SavingsScheduleRunsOntoASecondPage) {
  StartFinance();
  SolveSavings();
  // Enter takes the highlighted first item, the annual totals.
  session.Press('R', kKeyEnter);
  // This form needs 7 summary lines, 2 opening lines and 6 year totals, 15 in all, so it stays on
  // one page.
  const std::string annual = SavingsReport(ReportKind::kAnnualTotals, 0);
  ExpectReport(Printed(), annual);
  session.Press('R', 'S');
  const std::string summary = SavingsReport(ReportKind::kSummary, 0);
  ExpectReport(Printed(), annual + summary);
  // On the dot-matrix types a page holds up to 62 counted lines: period 44
  // (09/01/2027) opens page 2.
  session.Press('R', 'D');
  // Summary and opening take 7 + 4 lines, 2024 takes 11 periods and 3 lines of totals, and 2025
  // and 2026 take 15 lines each, which makes 55 after period 35. Eight more periods bring the
  // count to 63, the first value above 62.
  ExpectReport(Printed(), annual + summary + SavingsReport(ReportKind::kDetail, 44));
}

TEST_F(FinanceReportTest, LaserPagesBreakEarlier) {
  StartFinance(2);
  SolveSavings();
  // On the laser type a page holds up to 56 counted lines: period 38
  // (03/01/2027) opens page 2.
  session.Press('R', 'D');
  // From the same 55 lines after period 35, period 36 reaches 56, which is still allowed, and
  // period 37 reaches 57, so the break comes before period 38.
  ExpectReport(Printed(), SavingsReport(ReportKind::kDetail, 38));
}

TEST_F(FinanceReportTest, AbortAtTheNotReadyPromptPrintsNothing) {
  // The directory does not exist, so the printer output cannot be opened and the not-ready prompt
  // appears. The variable is set before the session starts.
  setenv("KORU_LPT1", (dir.path() + "/no-such-directory/out").c_str(), 1);
  StartFinance();
  SolveLoan();
  session.Press('R', 'S');
  EXPECT_EQ(session.RowTrimmed(24), " Printer not ready  --  A)bort or R)etry?");
  session.Press('A');
  EXPECT_EQ(Printed(), "");
  EXPECT_EQ(session.RowTrimmed(22).substr(0, 31), " FINANCE:  Report  Update  Quit");
}

TEST_F(FinanceReportTest, EscAnsweredYesStopsThePrintingAtOnce) {
  StartFinance();
  SolveLoan();
  // Esc waits while the first line goes out; Yes to the question ends the report.
  session.Press('R', 'D', kKeyEsc, 'Y');
  const std::string printed = Printed();
  EXPECT_LT(printed.size(), kLoanDetail.size());
  // How much gets out before the Esc is noticed is left open; what was printed only has to be a
  // true beginning of the full report.
  EXPECT_EQ(printed, kLoanDetail.substr(0, printed.size()));
  EXPECT_EQ(printed.find('\f'), std::string::npos);  // no form feed after a cancel
  // The command area is not painted again: the printing message stays.
  EXPECT_EQ(session.RowTrimmed(24), " Printing in progress - press [Esc] to abort");
  EXPECT_FALSE(Finance.ScenarioIncomplete);
}

// ---------------------------------------------------------------------------
// The schedule alone
// ---------------------------------------------------------------------------

TEST(PrintSchedule, StopsAtTheFirstRefusedPiece) {
  // Slot 0 of F is a filler, so that F[1] to F[8] line up with the field names F1 to F8. For
  // scenario 3 these are amount, yearly rate, payment, months, monthly rate, total paid and
  // interest, with F8 unused.
  ReportValues loan = ReportValuesOf(3, [] {
    ScenarioRecord v;
    v.D1 = "11/15/1988";
    v.F = {0, 10000, 12, 888.48, 13, 1, 11550.24, 1550.24, 0};
    v.D2 = "12/15/1989";
    return v;
  }());
  std::string printed;
  int pieces = 0;
  const bool done = PrintSchedule(ReportKind::kDetail, loan, 65, [&](const PString& text) {
    if (++pieces > 12) return false;  // the printer gives up on the 13th piece
    printed += text;
    return true;
  });
  EXPECT_FALSE(done);
  // Exactly 13 calls show that print is not called again after it has returned false.
  EXPECT_EQ(pieces, 13);
  // Summary block (7 pieces), the opening (4) and the first period: no form feed.
  const std::string expectedStart = kLoanSummary + kEnd + kHeadings + kDashes;
  EXPECT_EQ(printed,
            expectedStart + Line("    1   12/15/1988       10000.00         100.00         888.48 "
                                 "       9211.52"));
}

TEST(ReportValuesOf, TakesEachScenariosFigures) {
  ScenarioRecord v;
  // Each slot holds its own number, so an expected value in the table below names the field it
  // must come from: payment 4 in scenario 1 means F4. A 0 stands for a figure that is zero in that
  // scenario, such as the finish of a loan.
  v.F = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  struct Case {
    int scenario;
    double start, finish, monthly, months, payment, paid, interest;
    int direction;
  } cases[] = {
      {1, 1, 0, 5, 3, 4, 6, 7, -1}, {2, 4, 0, 5, 2, 3, 6, 7, -1}, {3, 1, 0, 5, 4, 3, 6, 7, -1},
      {4, 1, 0, 5, 2, 3, 6, 7, -1}, {5, 1, 5, 6, 3, 4, 7, 8, +1}, {6, 1, 0, 4, 5, 3, 6, 7, -1},
      {7, 1, 0, 4, 3, 5, 6, 7, -1}, {8, 0, 1, 4, 3, 5, 6, 7, +1},
  };
  for (const Case& c : cases) {
    const ReportValues r = ReportValuesOf(c.scenario, v);
    EXPECT_EQ(r.start, c.start) << c.scenario;
    EXPECT_EQ(r.finish, c.finish) << c.scenario;
    EXPECT_EQ(r.monthly, c.monthly) << c.scenario;
    EXPECT_EQ(r.months, c.months) << c.scenario;
    EXPECT_EQ(r.payment, c.payment) << c.scenario;
    EXPECT_EQ(r.totalPaid, c.paid) << c.scenario;
    EXPECT_EQ(r.totalInterest, c.interest) << c.scenario;
    EXPECT_EQ(r.direction, c.direction) << c.scenario;
  }
  // Type 2 alone gets the shorter page; the types on either side of it are checked as well.
  EXPECT_EQ(FinancePageLength(2), 59);
  EXPECT_EQ(FinancePageLength(1), 65);
  EXPECT_EQ(FinancePageLength(3), 65);
}

}  // namespace
}  // namespace koru::finance
