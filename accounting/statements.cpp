#include "accounting/statements.h"

#include <cstring>
#include <string>
#include <vector>

#include "accounting/amounts.h"
#include "accounting/database_switch.h"
#include "dbengine/database.h"
#include "dbengine/definition.h"
#include "dbengine/field_editor.h"
#include "dbengine/field_types.h"
#include "printing/print_output.h"
#include "printing/record_reports.h"
#include "screen/convert.h"
#include "screen/menus.h"
#include "screen/messages.h"
#include "screen/real48.h"
#include "screen/settings.h"
#include "workbench/browse.h"
#include "workbench/navigation.h"

namespace koru::accounting {

namespace db = koru::dbengine;
namespace scr = koru::screen;
using printing::PrintString;
using printing::Report;
using A = db::AccountRecord;
using T = db::TransactionRecord;

namespace {

// The statements read the chart of accounts in account-number order.
constexpr std::uint8_t kNumberKey = A::kNumberField;

// The order of the account-number key; a chart whose number is no longer a
// key field (the Key command took it off) has no such key file open and is
// read in record-number order.
std::uint8_t NumberOrder() {
  return db::Loaded.FieldCount >= kNumberKey &&
                 db::Loaded.FieldList[kNumberKey].KeyKind != db::kNotKey
             ? kNumberKey
             : 0;
}

const PString kCrLf = "\r\n";
// The form feed ends the page, so a report that closes with this leaves the next one a fresh
// sheet.
const PString kCrFf = "\r\x0C";

PString Blanks(int n) { return PString(static_cast<std::size_t>(n), ' '); }

// A text field of the record at `record`, padded to its width.
PString TextField(const std::uint8_t* record, int offset, int width) {
  // A stored text carries its own length and may be shorter than its field; padding keeps the
  // columns to its right in place.
  return scr::PadRight(db::LoadPString(record + offset, width), ' ', width);
}

PString Title(const std::uint8_t* account) { return TextField(account, A::kTitle, A::kTitleLen); }
PString Number(const std::uint8_t* account) {
  return TextField(account, A::kNumber, A::kNumberLen);
}
char Type(const std::uint8_t* account) { return static_cast<char>(account[A::kType]); }
char Side(const std::uint8_t* account) { return static_cast<char>(account[A::kSide]); }
double CurrBalance(const std::uint8_t* account) { return AmountAt(account, A::kCurrBalance); }

// Goes through every record of the open database in its current order,
// showing each on the form; body returns false to end the walk (a printing
// failure). Returns false when body did.
template <typename Body>
bool ForEachRecord(Body body) {
  if (!workbench::FirstRecord(true)) return true;
  do {
    if (!body(static_cast<const std::uint8_t*>(db::Loaded.CurrentRecord))) return false;
  } while (workbench::NextRecord(true));
  return true;
}

// ---------------------------------------------------------------------------
// Balance sheet
// ---------------------------------------------------------------------------

const char* const kSectionNames[3] = {"ASSETS      ", "LIABILITIES ", "OWNER EQUITY"};
// Spans the amount lines: after 15 blanks come a 20-place title and 22 places of amount, 57
// columns in all. A contra line reaches the same edge with 25 + 20 + 12, and the section total
// with 40 + 7 + 10.
const PString kSectionRule = "               ------------------------------------------";

bool PrintBalanceSheetBody() {
  Report.ReportPage = 0;
  if (!printing::PrintPageHeader("Balance Sheet", printing::kNarrowHeader)) return false;
  double sectionTotals[3] = {};
  double netIncome = 0.0;
  for (int k = 0; k < 3; ++k) {
    const char code = kSectionNames[k][0];
    double& total = sectionTotals[k];
    if (!PrintString(kCrLf + kCrLf + kCrLf + Blanks(15) + kSectionNames[k] + kCrLf + kSectionRule +
                     kCrLf)) {
      return false;
    }
    db::Loaded.OrderField = NumberOrder();
    const bool printed = ForEachRecord([&](const std::uint8_t* account) {
      const char type = Type(account);
      const char side = Side(account);
      const bool member = type == code || (k == 2 && (type == 'R' || type == 'E'));
      if (!member || (side != 'D' && side != 'C')) return true;
      const double cb = CurrBalance(account);
      const bool contra =
          (side == 'C' && type == 'A') || (side == 'D' && (type == 'L' || type == 'O'));
      if (type == 'R' || type == 'E') {
        netIncome = side == 'C' ? Plus(netIncome, cb) : Minus(netIncome, cb);
        return true;
      }
      if (contra) {
        const double value = scr::RealsEqual(cb, 0.0) ? 0.0 : -cb;
        total = Plus(total, value);
        return PrintString("                  Less:  " + Title(account) +
                           FormatAmount(value, 12, 2) + kCrLf);
      }
      total = Plus(total, cb);
      return PrintString(Blanks(15) + Title(account) + FormatAmount(cb, 22, 2) + kCrLf);
    });
    if (!printed) return false;
    if (k == 2 && !scr::RealsEqual(netIncome, 0.0)) {
      if (!PrintString("               Net Income/Loss     " + FormatAmount(netIncome, 22, 2) +
                       kCrLf)) {
        return false;
      }
      total = Plus(total, netIncome);
    }
    if (!PrintString(kSectionRule + kCrLf + Blanks(40) + "Total: " + FormatAmount(total, 10, 2) +
                     kCrLf)) {
      return false;
    }
  }
  const double total = Minus(sectionTotals[0], sectionTotals[1]);
  return PrintString(
      "               ==========================================" + kCrLf + kCrLf + kCrLf +
      "                     TOTAL ASSETS-LIABILITIES: " + FormatAmount(total, 10, 2) + kCrFf);
}

// ---------------------------------------------------------------------------
// Income statement
// ---------------------------------------------------------------------------

const char* const kIncomeKinds[3] = {"Actuals Only", "Budget Only", "Comp. Budg-Act"};
const PString kIncomeHeading =
    "Acct Account Name             Jan     Feb     Mar     Apr     May     Jun     "
    "Jul     Aug     Sep     Oct     Nov     Dec   Total";

// Thirteen values of 8 places take 104 columns, which follow the 25 columns of number, blank and
// title.
bool PrintColumns(const std::array<double, 13>& values) {
  for (double v : values) {
    if (!PrintString(FormatAmount(v, 8, 0))) return false;
  }
  return true;
}

bool PrintIncomeStatementBody(int kind) {
  const PString title = PString("Income Statement: ") + kIncomeKinds[kind - 1];
  Report.ReportPage = 0;
  Report.ReportLine = 66;
  db::Loaded.OrderField = NumberOrder();
  std::array<double, 13> overall{};
  for (int pass = 1; pass <= 2; ++pass) {
    const char code = pass == 1 ? 'R' : 'E';
    std::array<double, 13> section{};
    const bool printed = ForEachRecord([&](const std::uint8_t* account) {
      if (Report.ReportLine >= Report.ReportPageLength - 5) {
        if (!printing::PrintPageHeader(title, printing::kWideHeader)) return false;
        if (!PrintString(kCrLf + kCrLf)) return false;
        if (!PrintString(kIncomeHeading + kCrLf)) return false;
        if (!PrintString(Report.WideDashRule + kCrLf)) return false;
        Report.ReportLine += 4;
      }
      if (Type(account) != code) return true;
      const std::array<double, 13> columns = IncomeStatementColumns(account, kind);
      if (!PrintString(Number(account) + " " + Title(account))) return false;
      if (!PrintColumns(columns)) return false;
      if (!PrintString(kCrLf)) return false;
      for (int m = 0; m < 12; ++m) {
        section[m] = Plus(section[m], columns[m]);
        section[12] = Plus(section[12], columns[m]);
      }
      Report.ReportLine += 1;
      return true;
    });
    if (!printed) return false;
    if (!PrintString(Report.WideDashRule + kCrLf)) return false;
    for (int c = 0; c < 13; ++c)
      overall[c] = pass == 1 ? section[c] : Minus(overall[c], section[c]);
    if (!PrintString(pass == 1 ? "           Income Totals:" : "          Expense Totals:")) {
      return false;
    }
    if (!PrintColumns(section) || !PrintString(kCrLf + kCrLf)) return false;
    Report.ReportLine += 3;
  }
  if (!PrintString(Report.WideDashRule + kCrLf)) return false;
  if (!PrintString(" INCOME - EXPENSE TOTALS:") || !PrintColumns(overall)) return false;
  return PrintString(printing::CondensedOff() + kCrFf);
}

// ---------------------------------------------------------------------------
// Trial balance
// ---------------------------------------------------------------------------

bool PrintTrialBalanceBody() {
  double debits = 0.0;
  double credits = 0.0;
  Report.ReportPage = 0;
  Report.ReportLine = 66;
  db::Loaded.OrderField = NumberOrder();
  const bool printed = ForEachRecord([&](const std::uint8_t* account) {
    if (Report.ReportLine >= Report.ReportPageLength) {
      if (!printing::PrintPageHeader("Trial Balance", printing::kNarrowHeader)) return false;
      if (!PrintString(kCrLf + kCrLf + kCrLf)) return false;
      if (!PrintString("          ACCT#  ACCOUNT TITLE            DEBITS       CREDITS " + kCrLf)) {
        return false;
      }
      if (!PrintString("          -----  --------------------   ----------   ----------" + kCrLf)) {
        return false;
      }
      Report.ReportLine += 5;
    }
    const double cb = CurrBalance(account);
    const PString start = Blanks(10) + Number(account) + "  " + Title(account);
    if (Side(account) == 'C') {
      credits = Plus(credits, cb);
      if (!PrintString(start + FormatAmount(cb, 27, 2) + kCrLf)) return false;
      Report.ReportLine += 1;
    } else if (Side(account) == 'D') {
      debits = Plus(debits, cb);
      if (!PrintString(start + FormatAmount(cb, 14, 2) + kCrLf)) return false;
      Report.ReportLine += 1;
    }
    return true;
  });
  if (!printed) return false;
  return PrintString("          -----------------------------------------------------" + kCrLf) &&
         PrintString(Blanks(28) + "TOTALS: " + FormatAmount(debits, 14, 2) +
                     FormatAmount(credits, 13, 2) + kCrLf) &&
         PrintString("          =====================================================" + kCrFf);
}

// ---------------------------------------------------------------------------
// Account activity
// ---------------------------------------------------------------------------

using AccountImage = std::array<std::uint8_t, A::kLength>;

// The three account lines of the account summary (the first texts of the
// account's record block), for the activity report.
bool PrintAccountBlock(const AccountImage& a) {
  const std::vector<PString> block = printing::RecordBlockTexts(db::kAccountsDatabase, a.data());
  // The second bound covers a block with fewer than three texts.
  for (std::size_t i = 0; i < 3 && i < block.size(); ++i) {
    if (!PrintString(block[i])) return false;
  }
  return true;
}

// Asks one date; false for Esc.
bool AskDate(const PString& prompt, PString& date) {
  std::uint8_t value[db::kDateBytes] = {};
  // The buffer starts with the caller's date, so Enter alone keeps it. One byte of kDateBytes
  // holds the length, hence the - 1 here and below.
  db::StorePString(value, date, db::kDateBytes - 1);
  KeySet digits;
  for (int c = '0'; c <= '9'; ++c) digits.set(static_cast<std::size_t>(c));
  if (!db::PromptForValue(value, prompt, 'D', 1, 24, 10, 0, scr::Settings.InvC, db::kCaseAsTyped,
                          digits)) {
    return false;
  }
  // Reached only after the prompt is accepted, so Esc leaves the caller's date as it was.
  date = db::LoadPString(value, db::kDateBytes - 1);
  return true;
}

bool PrintActivityBody(const AccountImage& account, const PString& start, const PString& end) {
  const PString noLimit = "00/00/0000";
  const bool fromStart = start == noLimit;
  const bool toEnd = end == noLimit;
  const double startDay = scr::DateTextToDayNumber(start);
  const double endDay = scr::DateTextToDayNumber(end);
  // Titles compare in the key form of the first line's Account field.
  const db::FieldDef& accountField = db::Loaded.FieldList[T::AccountField(1)];
  std::uint8_t title[T::kAccountLen + 1] = {};
  std::memcpy(title, account.data() + A::kTitle, sizeof title);
  const PString chosenKey = db::BuildKey(title, accountField);
  const char side = Side(account.data());

  double debits = 0.0;
  double credits = 0.0;
  double lineBalance = 0.0;
  double net = 0.0;
  const bool printed = ForEachRecord([&](const std::uint8_t* tx) {
    if (Report.ReportLine >= Report.ReportPageLength - 3) {
      if (!printing::PrintPageHeader("General Ledger Single Account Activity",
                                     printing::kWideHeader)) {
        return false;
      }
      if (Report.ReportPage == 1) {
        if (!PrintAccountBlock(account)) return false;
        if (!PrintString(Report.WideDashRule + kCrLf + kCrLf)) return false;
        Report.ReportLine += 5;
      }
      if (!PrintString(kCrLf + kCrLf +
                       "     ENTRY#     DATE     REFERENCE  DESCRIPTION                        "
                       "DEBIT      CREDIT      BALANCE    NET TOTAL" +
                       kCrLf)) {
        return false;
      }
      if (!PrintString("     ------  ----------  ---------  ------------------------------  "
                       "----------  ----------  ----------  ----------" +
                       kCrLf)) {
        return false;
      }
      Report.ReportLine += 4;
    }
    const PString date = TextField(tx, T::kDate, db::kDateBytes - 1);
    const double day = scr::DateTextToDayNumber(date);
    const bool inRange = (toEnd || day <= endDay) && (fromStart || day >= startDay);
    for (int n = 1; n <= T::kLineCount; ++n) {
      if (!inRange || db::BuildKey(tx + T::LineAccount(n), accountField) != chosenKey) continue;
      const double debit = AmountAt(tx, T::LineDebit(n));
      const double credit = AmountAt(tx, T::LineCredit(n));
      debits = Plus(debits, debit);
      credits = Plus(credits, credit);
      if (side == 'D') lineBalance = Minus(debit, credit);
      if (side == 'C') lineBalance = Minus(credit, debit);
      net = Plus(net, lineBalance);
      if (!PrintString("     " + TextField(tx, T::kEntry, T::kEntryLen) + "  " + date + "  " +
                       TextField(tx, T::kReference, T::kReferenceLen) + "   " +
                       TextField(tx, T::kDescription, T::kDescriptionLen) +
                       FormatAmount(debit, 12, 2) + FormatAmount(credit, 12, 2) +
                       FormatAmount(lineBalance, 12, 2) + FormatAmount(net, 12, 2) + kCrLf)) {
        return false;
      }
      Report.ReportLine += 1;
    }
    return true;
  });
  if (!printed) return false;
  return PrintString(Blanks(68) + "----------  ----------              ----------" + kCrLf) &&
         PrintString(Blanks(59) + "TOTALS:  " + FormatAmount(debits, 10, 2) +
                     FormatAmount(credits, 12, 2) + FormatAmount(net, 24, 2) +
                     printing::CondensedOff() + kCrFf);
}

}  // namespace

// Goes through the six-byte real in which amounts are stored, so a computed total shows with the
// same precision as a field.
PString FormatAmount(double x, int width, int decimals) {
  const screen::Real48 r = screen::ToReal48(x);
  return scr::FormatFieldValue(r.bytes, width, decimals, 'R');
}

std::array<double, 13> IncomeStatementColumns(const std::uint8_t* account, int kind) {
  const char type = Type(account);
  const char side = Side(account);
  // Turns the sign for a revenue kept on the debit side or an expense kept on the credit side.
  // Accounts of other types keep their sign.
  const double f = (type == 'R' && side == 'D') || (type == 'E' && side == 'C') ? -1.0 : 1.0;
  const double budgetMonth = scr::RoundReal(AmountAt(account, A::kBudgetMonth) * f, 0);
  const double budgetYear = scr::RoundReal(AmountAt(account, A::kBudgetYear) * f, 0);
  std::array<double, 13> columns{};
  for (int m = 1; m <= 13; ++m) {
    // The thirteenth column is the current balance rounded by itself, so it can differ from the
    // sum of the twelve rounded months.
    const int offset = m <= 12 ? A::MonthBalance(m) : A::kCurrBalance;
    const double actual = scr::RoundReal(AmountAt(account, offset), 0) * f;
    const double budget = m <= 12 ? budgetMonth : budgetYear;
    double value = actual;
    if (kind == kBudgetOnly) value = budget;
    // Works on figures already rounded: a budget of 550.50 against an actual of 500.50 gives 551 -
    // 501 = 50.
    if (kind == kBudgetMinusActual) value = Minus(budget, actual);
    columns[static_cast<std::size_t>(m - 1)] = value;
  }
  return columns;
}

void PrintBalanceSheet() {
  if (!printing::PrinterReady()) return;
  PrintBalanceSheetBody();
}

void PrintIncomeStatementOf(int kind) {
  // The kind later indexes a table of three names, so other values stop here before anything
  // reaches the printer.
  if (kind < kActualsOnly || kind > kBudgetMinusActual) return;
  if (!printing::PrinterReady()) return;
  if (!PrintString(printing::CondensedOn())) return;
  PrintIncomeStatementBody(kind);
}

void PrintIncomeStatement() {
  const int kind = scr::PickFromList("INCOME STATEMENT",
                                     {kIncomeKinds[0], kIncomeKinds[1], kIncomeKinds[2]}, 30, 15);
  if (kind == 0) return;
  PrintIncomeStatementOf(kind);
}

void PrintTrialBalance() {
  if (!printing::PrinterReady()) return;
  PrintTrialBalanceBody();
}

bool ChooseActivityAccount(AccountImage& account) {
  DatabaseSwitch sw;
  if (!SwitchToAccounts(sw, "Insufficient memory for account lookup")) return false;
  bool chosen = false;
  if (sw.accountsOpen) {
    if (!workbench::FirstRecord(false)) {
      scr::PressAnyKey("No records in KORUACCT database to lookup");
    } else if (workbench::Browse(false)) {
      std::memcpy(account.data(), db::Loaded.CurrentRecord, A::kLength);
      chosen = true;
    }
  }
  SwitchBack(sw);
  scr::ShowCommandArea(scr::Menu.MenuContext);
  scr::MenuMove(0);
  return chosen;
}

// Asks its questions first, so Esc at the table or at a date leaves the printer untouched. The
// account table comes before the dates because it takes over the screen and then restores it.
void PrintAccountActivity() {
  Report.ReportPage = 0;
  Report.ReportLine = 66;
  PString start = "00/00/0000";
  PString end = "00/00/0000";
  AccountImage account{};
  if (!ChooseActivityAccount(account)) return;
  if (!AskDate("Start Date ([Cr] for all): ", start)) return;
  if (!AskDate("End Date ([Cr] for all): ", end)) return;
  if (!printing::PrinterReady()) return;
  if (!PrintString(printing::CondensedOn())) return;
  PrintActivityBody(account, start, end);
}

}  // namespace koru::accounting
