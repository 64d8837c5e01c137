#include "finance/finance_report.h"

#include <cassert>

#include "dbengine/definition.h"
#include "finance/scenario_screens.h"
#include "printing/print_output.h"
#include "screen/convert.h"
#include "screen/menus.h"
#include "screen/messages.h"
#include "screen/real48.h"
#include "screen/settings.h"

namespace koru::finance {

namespace {

using printing::kLineEnd;  // CR LF
using printing::kPageEnd;  // CR FF
constexpr int kLaserPrinter = 2;
constexpr int kLaserPageLength = 59;
constexpr int kPageLength = 65;
// The line count a report starts from, so that the first period opens page 1.
constexpr int kFirstLineCount = 66;
// The line count after the summary block of page 1.
constexpr int kSummaryLines = 8;
// The lines a page opening adds: the empty line, the headings and the rule.
constexpr int kOpeningLines = 3;

const PString kDetailHeading1 =
    "PER #      DATE      CURR BALANCE   INTEREST AMT    PAYMENT AMT    NEW BALANCE";
const PString kDetailHeading2 = PString(35, ' ') + " INTEREST YTD   PAYMENTS YTD    END BALANCE";
const PString kYearRule = PString(35, ' ') + " ------------   ------------   ------------";
const PString kDashRule(79, '-');
const PString kEqualRule(79, '=');
const PString kDescription = "Report Description: " + PString(60, '_');

// A number as the report prints it: the stored six-byte form formatted as
// field type R, right-aligned in width.
PString Number(double x, int width, int decimals) {
  // Going through the stored form means the printed digits show the precision a record has, not
  // that of a double.
  std::uint8_t bytes[screen::kReal48Bytes];
  screen::StoreReal48(bytes, x);
  return screen::FormatFieldValue(bytes, width, decimals, 'R', sizeof bytes);
}

// A date text as the report prints it: formatted as field type D.
PString Date(const PString& date) {
  // The field holds a length byte followed by the characters; a longer text is cut to fit and the
  // unused bytes stay zero.
  std::uint8_t bytes[kDateBytes] = {};
  const std::size_t n = date.size() < kDateBytes - 1 ? date.size() : kDateBytes - 1;
  bytes[0] = static_cast<std::uint8_t>(n);
  for (std::size_t i = 0; i < n; ++i) bytes[1 + i] = static_cast<std::uint8_t>(date[i]);
  return screen::FormatFieldValue(bytes, 10, 0, 'D', sizeof bytes);
}

// A working value as the record would keep it.
double Kept(double x) { return screen::FromReal48(screen::ToReal48(x)); }

}  // namespace

// The same amount sits in different fields from scenario to scenario: the start amount is F[1] in
// scenario 1 but F[4] in scenario 2. Direction -1 has payments reduce the balance, +1 has them add
// to it. A number outside 1 to 8 fills in only the dates.
ReportValues ReportValuesOf(int scenario, const ScenarioRecord& v) {
  const auto& f = v.F;
  ReportValues r;
  r.startDate = v.D1;
  r.finishDate = v.D2;
  // start, finish, monthly %, months, payment, total paid, total interest, direction
  auto fill = [&r](double start, double finish, double monthly, double months, double payment,
                   double paid, double interest, int direction) {
    r.start = start;
    r.finish = finish;
    r.monthly = monthly;
    r.months = months;
    r.payment = payment;
    r.totalPaid = paid;
    r.totalInterest = interest;
    r.direction = direction;
  };
  switch (scenario) {
    case 1:
      fill(f[1], 0, f[5], f[3], f[4], f[6], f[7], -1);
      break;
    case 2:
      fill(f[4], 0, f[5], f[2], f[3], f[6], f[7], -1);
      break;
    case 3:
      fill(f[1], 0, f[5], f[4], f[3], f[6], f[7], -1);
      break;
    case 4:
      fill(f[1], 0, f[5], f[2], f[3], f[6], f[7], -1);
      break;
    case 5:
      fill(f[1], f[5], f[6], f[3], f[4], f[7], f[8], +1);
      break;
    case 6:
      fill(f[1], 0, f[4], f[5], f[3], f[6], f[7], -1);
      break;
    case 7:
      fill(f[1], 0, f[4], f[3], f[5], f[6], f[7], -1);
      break;
    case 8:
      fill(0, f[1], f[4], f[3], f[5], f[6], f[7], +1);
      break;
    default:
      break;
  }
  return r;
}

int FinancePageLength(int defPrt) {
  return defPrt == kLaserPrinter ? kLaserPageLength : kPageLength;
}

// The first pass must open page 1, because the rate is set there. That needs kFirstLineCount (66)
// above pageLength - 3, so pageLength may be 68 at most; both values from FinancePageLength fit.
bool PrintSchedule(ReportKind kind, const ReportValues& v, int pageLength,
                   const std::function<bool(const PString&)>& print) {
  const bool detail = kind == ReportKind::kDetail;
  auto line = [&print](const PString& text) { return print(text + kLineEnd); };

  int page = 0;
  int lineCount = kFirstLineCount;
  bool finished = false;
  double balance = v.start;
  double period = 0;
  PString date = v.startDate;
  double r = 0;
  double ytdInterest = 0;
  double ytdPayments = 0;
  double payment = v.payment;

  while (!finished) {
    // Checked only before a period, so a year's totals stay on the page of its last period. With a
    // page length of 59, a new page opens once the count reaches 57.
    if (lineCount > pageLength - 3) {
      ++page;
      if (page == 1) {
        if (!print(kLineEnd) || !line(kDescription) ||
            !line("Start  $" + Number(v.start, 12, 2) + "     Start Date  " + Date(v.startDate) +
                  "     Payment Amount $" + Number(v.payment, 12, 2)) ||
            !line("Finish $" + Number(v.finish, 12, 2) + "     Finish Date " + Date(v.finishDate) +
                  "         Total Paid $" + Number(v.totalPaid, 12, 2)) ||
            !line("Annual %" + Number(v.monthly * 12, 12, 3) + "     Total Months" +
                  Number(v.months, 4, 0) + "           Total Interest $" +
                  Number(v.totalInterest, 12, 2)) ||
            !line("Monthly %" + Number(v.monthly, 11, 4)) || !line(kEqualRule)) {
          return false;
        }
        ytdInterest = 0;
        ytdPayments = 0;
        // The record holds a percentage: 0.5 a month prints as 6.000 a year and becomes a rate of
        // 0.005.
        r = Kept(v.monthly / 100);
        lineCount = kSummaryLines;
        // The summary needs no periods; the loop is left before the first one and only the closing
        // page end follows.
        if (kind == ReportKind::kSummary) finished = true;
      } else {
        lineCount = 0;
        if (!print(kPageEnd)) return false;
      }
      if (!finished) {
        if (!print(kLineEnd)) return false;
        if (detail && (!line(kDetailHeading1) || !line(kDetailHeading2))) return false;
        if (!line(kDashRule)) return false;
        lineCount += kOpeningLines;
      }
    }
    if (finished) break;

    // One period.
    period += 1;
    // Advanced before printing, so period 1 is dated one step after the start date.
    date = AdvanceDate(date, 1);
    PString text;
    // Built now because the line shows the balance before this period's interest and payment.
    if (detail) text = Number(period, 5, 0) + "   " + Date(date) + Number(balance, 15, 2);
    const double interest = Kept(r * balance);
    // The last payment only pays off what is left.
    if (balance + interest + v.direction * payment < 0) payment = Kept(balance + interest);
    balance = Kept(balance + interest + v.direction * payment);
    if (detail) {
      if (!line(text + Number(interest, 15, 2) + Number(payment, 15, 2) + Number(balance, 15, 2)))
        return false;
      ++lineCount;
    }
    ytdPayments = Kept(ytdPayments + payment);
    ytdInterest = Kept(ytdInterest + interest);
    // The count is a whole number; reaching it (or, for a damaged count,
    // passing it) ends the schedule.
    const bool last = period >= v.months;
    // Totals close each December and also the final period, which gives an incomplete last year
    // its own line.
    if (date.substr(0, 2) == "12" || last) {
      if (detail) {
        if (!line(kYearRule)) return false;
        ++lineCount;
      }
      // A date too short to hold a year gives four blanks, which keeps the columns in place.
      const PString year = date.size() >= 10 ? date.substr(6, 4) : PString(4, ' ');
      // 17 blanks, "Totals for ", the year and the colon make 33 characters, as do the period,
      // date and opening balance of a detail line (5 + 3 + 10 + 15), so the amounts line up
      // beneath each other.
      if (!line(PString(17, ' ') + "Totals for " + year + ":" + Number(ytdInterest, 15, 2) +
                Number(ytdPayments, 15, 2) + Number(balance, 15, 2)))
        return false;
      ++lineCount;
      if (detail) {
        if (!print(kLineEnd)) return false;
        ++lineCount;
      }
      // Cleared after each totals line, so the next one covers only its own year.
      ytdInterest = 0;
      ytdPayments = 0;
    }
    finished = last;
  }
  return print(kPageEnd);
}

void PrintFinanceReport() {
  assert(!Finance.ScenarioIncomplete);
  const int choice = screen::PickFromList(
      "FINANCE REPORT OPTIONS", {"Annual Totals Only", "Detail Report", "Summary Only"}, 3, 15);
  if (choice < 1 || choice > 3) return;

  const ScenarioRecord record = LoadScenarioRecord(dbengine::Loaded.CurrentRecord);
  const ReportValues values = ReportValuesOf(Finance.CurrentScenario, record);
  if (!printing::PrinterReady()) return;
  screen::ShowMessage(screen::Settings.NormC, "Printing in progress - press [Esc] to abort");
  if (!PrintSchedule(static_cast<ReportKind>(choice), values,
                     FinancePageLength(screen::Settings.DefPrt), printing::PrintString)) {
    return;
  }
  screen::ShowCommandArea(screen::Menu.MenuContext);
}

}  // namespace koru::finance
