#include "printing/record_reports.h"

#include <array>
#include <cassert>
#include <vector>

#include "dbengine/catalogue.h"
#include "dbengine/globals.h"
#include "dbengine/layouts.h"
#include "printing/hooks.h"
#include "printing/labels.h"
#include "printing/print_output.h"
#include "screen/convert.h"
#include "screen/menus.h"
#include "screen/real48.h"
#include "screen/settings.h"
#include "workbench/navigation.h"
#include "workbench/progress.h"

namespace koru::printing {

namespace db = koru::dbengine;
namespace scr = koru::screen;

namespace {

// ---------------------------------------------------------------------------
// The report menus
// ---------------------------------------------------------------------------

enum class Action {
  // The two summaries are printed by PrintRecordSummary. The statements and the account activity
  // are run through Hooks, and the envelope and labels by direct calls.
  kAllSummary,
  kCurrentSummary,
  kBalanceSheet,
  kIncomeStatement,
  kTrialBalance,
  kAccountActivity,
  kEnvelope,
  kLabels,
};

// Text and action sit side by side, so items can be reordered in a list without touching the
// switch in ReportMenu.
struct MenuItem {
  const char* text;
  Action action;
};

// Only the first count entries of items are real. The rest are zero-filled, with a null text and
// an action equal to kAllSummary, so count has to match the entries written. A sixth report needs
// a larger array.
struct ReportMenuDef {
  const char* title;
  int count;
  std::array<MenuItem, 5> items;
};

// Indexed by database number 1-7 (entry 0 unused).
const std::array<ReportMenuDef, db::kDatabaseCount + 1> kReportMenus = {{
    {"", 0, {}},
    {"ACCOUNT REPORTS",
     5,
     {{{"All Accounts Summary", Action::kAllSummary},
       {"Balance Sheet", Action::kBalanceSheet},
       {"Current Account Summary", Action::kCurrentSummary},
       {"Income Statement", Action::kIncomeStatement},
       {"Trial Balance", Action::kTrialBalance}}}},
    {"GENERAL LEDGER REPORTS",
     3,
     {{{"All Transactions Summary", Action::kAllSummary},
       {"Current Transaction Summary", Action::kCurrentSummary},
       {"Single Account Activity", Action::kAccountActivity}}}},
    {"HOME MAINTENANCE REPORTS",
     2,
     {{{"All Items Summary", Action::kAllSummary},
       {"Current Item Summary", Action::kCurrentSummary}}}},
    {"INSURANCE REPORTS",
     2,
     {{{"All Items Summary", Action::kAllSummary},
       {"Current Item Summary", Action::kCurrentSummary}}}},
    {"NAME LIST REPORTS",
     4,
     {{{"All Names Summary", Action::kAllSummary},
       {"Current Name Summary", Action::kCurrentSummary},
       {"Envelope Address", Action::kEnvelope},
       {"Label Address", Action::kLabels}}}},
    {"RECORDS REPORTS",
     2,
     {{{"All Items Summary", Action::kAllSummary},
       {"Current Item Summary", Action::kCurrentSummary}}}},
    {"VEHICLE MAINTENANCE REPORTS",
     2,
     {{{"All Items Summary", Action::kAllSummary},
       {"Current Item Summary", Action::kCurrentSummary}}}},
}};

constexpr int kMenuColumn = 45;
// Every list ends on the same row: five items start on row 13, two on 16.
constexpr int kMenuLastRowPlusOne = 18;

// A null hook means that nothing is installed for the item: choosing it does nothing and the menu
// returns.
void RunHook(void (*hook)()) {
  if (hook != nullptr) hook();
}

// ---------------------------------------------------------------------------
// Record blocks
// ---------------------------------------------------------------------------

// A text field of width characters, as stored (padded to its width).
PString Text(const std::uint8_t* record, int offset, int width) {
  // The size passed is width + 1 because a stored text has a length byte in front of its
  // characters.
  return scr::FormatFieldValue(record + offset, width, 0, 'A', static_cast<std::size_t>(width) + 1);
}

// Dates are stored as ten characters of text, such as 03/01/2024, so they need no conversion.
PString Date(const std::uint8_t* record, int offset) { return Text(record, offset, 10); }

// Amounts are stored as 48-bit reals, which C++ has no type for, so they are converted to double
// before any test or formatting.
double Amount(const std::uint8_t* record, int offset) { return scr::LoadReal48(record + offset); }

// An amount in width places with 2 decimals.
PString Fmt(double value, int width) { return scr::FormatFixed(value, width, 2); }
// Right-aligned, so columns of amounts line up at the decimal point: 1200 in 10 places gives three
// blanks and 1200.00.
PString Fmt(const std::uint8_t* record, int offset, int width) {
  return Fmt(Amount(record, offset), width);
}

// n must not be negative: the cast would turn it into a huge length.
PString Spaces(int n) { return PString(static_cast<std::size_t>(n), ' '); }

// The last two texts of most blocks: a blank line and the wide dash rule.
PString RuleText() { return kLineEnd + Report.WideDashRule + kLineEnd; }

// Takes twelve lines on paper: a blank and three heading lines, a blank and the column titles,
// four rows of months, then a blank and the rule.
std::vector<PString> AccountBlock(const std::uint8_t* r) {
  using A = db::AccountRecord;
  static constexpr const char* kMonthNames[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                  "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  std::vector<PString> texts;
  texts.push_back(kLineEnd + "     Account:  " + Text(r, A::kTitle, A::kTitleLen) +
                  "       Budget/Year:  " + Fmt(r, A::kBudgetYear, 10) +
                  "    Debits YTD:   " + Fmt(r, A::kDebitsYtd, 10) +
                  "    Debits Forward:  " + Fmt(r, A::kDebitsForward, 10) + kLineEnd);
  // The 17 blanks make up for the number being shorter than the title. Both lines reach their
  // budget label after 42 characters: 15 + 20 + 7 above, 15 + 4 + 17 + 6 here.
  texts.push_back("     Account#: " + Text(r, A::kNumber, A::kNumberLen) + Spaces(17) +
                  "      Budget/Month: " + Fmt(r, A::kBudgetMonth, 10) +
                  "    Credits YTD:  " + Fmt(r, A::kCreditsYtd, 10) +
                  "    Credits Forward: " + Fmt(r, A::kCreditsForward, 10) + kLineEnd);
  // Type and side are single raw characters without a length byte, so they are not read with Text.
  // The 49 blanks put the balance under the year-to-date labels, 70 characters in: 11 + 1 + 8 + 1
  // + 49.
  texts.push_back("     Type: " + PString(1, static_cast<char>(r[A::kType])) +
                  "   D/C: " + PString(1, static_cast<char>(r[A::kSide])) + Spaces(49) +
                  "Curr Balance: " + Fmt(r, A::kCurrBalance, 10) +
                  "    Balance Forward: " + Fmt(r, A::kBalanceForward, 10) + kLineEnd);
  texts.push_back(kLineEnd + "              DEBITS    CREDITS    BALANCE              " +
                  "DEBITS    CREDITS    BALANCE              DEBITS    CREDITS    BALANCE" +
                  kLineEnd);
  // Months run down the page, not across: row 1 takes months 1, 5 and 9 (JAN, MAY, SEP), row 4
  // takes 4, 8 and 12. Each month fills 42 characters, so a row is 126 wide and stays within the
  // 129 dashes of the rule.
  for (int row = 1; row <= 4; ++row) {
    PString line;
    for (int month = row; month <= 12; month += 4) {
      line += PString("     ") + kMonthNames[month - 1] + " " + Fmt(r, A::MonthDebits(month), 11) +
              Fmt(r, A::MonthCredits(month), 11) + Fmt(r, A::MonthBalance(month), 11);
    }
    texts.push_back(line + kLineEnd);
  }
  texts.push_back(RuleText());
  return texts;
}

// The block is twelve lines high when all five entry lines are used. Unused ones are left out,
// which makes it shorter on paper, but PrintRecordSummary still counts the full height.
std::vector<PString> TransactionBlock(const std::uint8_t* r) {
  using T = db::TransactionRecord;
  std::vector<PString> texts;
  texts.push_back(kLineEnd + "     Entry:  " + Text(r, T::kEntry, T::kEntryLen) +
                  "     Date:  " + Date(r, T::kDate) +
                  "     Reference:  " + Text(r, T::kReference, T::kReferenceLen) +
                  "     Description:  " + Text(r, T::kDescription, T::kDescriptionLen) +
                  "     Posted: " + scr::FormatFieldValue(r + T::kPosted, 1, 0, 'Y', 1) + kLineEnd);
  texts.push_back(kLineEnd + "                        ACCOUNT                   DEBIT     CREDIT" +
                  kLineEnd);
  // Each used entry line is one printed line, built by overprinting after
  // carriage returns: the account, the debit, the credit.
  for (int n = 1; n <= T::kLineCount; ++n) {
    // An entry line is used when its debit and credit add up to something other than zero. An
    // account name without amounts does not print.
    const double debit = Amount(r, T::LineDebit(n));
    const double credit = Amount(r, T::LineCredit(n));
    if (scr::RealsEqual(debit + credit, 0)) continue;
    // The account fills characters 24 to 43, the debit 44 to 54 and the credit 55 to 65. The
    // carriage return goes back to the left edge, and the blanks of the next text pass over what
    // is already on the paper.
    texts.push_back(Spaces(24) + Text(r, T::LineAccount(n), T::kAccountLen) + "\r");
    if (!scr::RealsEqual(debit, 0)) texts.push_back(Spaces(44) + Fmt(debit, 11) + "\r");
    // No carriage return is needed after the credit, since the line end that follows brings its
    // own.
    if (!scr::RealsEqual(credit, 0)) texts.push_back(Spaces(55) + Fmt(credit, 11));
    texts.push_back(kLineEnd);
  }
  // The stored totals are printed, not a sum of the lines above. The label ends after 24 + 20 = 44
  // characters, which puts the totals under the debit and credit columns.
  texts.push_back(Spaces(24) + "TRANSACTION TOTALS: " + Fmt(r, T::kDebitTotal, 11) +
                  Fmt(r, T::kCreditTotal, 11) + kLineEnd);
  texts.push_back(RuleText());
  return texts;
}

// Home and vehicle items share the cost lines, at different indents.
void AppendCostLines(std::vector<PString>& texts, const std::uint8_t* r, int indent,
                     int materialSource, int materialCost, int laborSource, int laborCost,
                     int totalCost) {
  // The extra 11 is the length of the "Material:  " and "Labor:     " labels, so the heading
  // starts right above the source texts. The total is printed once, on the labor line.
  texts.push_back(kLineEnd + Spaces(indent + 11) +
                  "SOURCE OF ITEM                   ITEM COST     TOTAL COST" + kLineEnd);
  texts.push_back(Spaces(indent) + "Material:  " + Text(r, materialSource, 30) +
                  Fmt(r, materialCost, 12) + kLineEnd);
  texts.push_back(Spaces(indent) + "Labor:     " + Text(r, laborSource, 30) +
                  Fmt(r, laborCost, 12) + Fmt(r, totalCost, 15) + kLineEnd);
  texts.push_back(RuleText());
}

std::vector<PString> HomeItemBlock(const std::uint8_t* r) {
  using H = db::HomeItemRecord;
  std::vector<PString> texts;
  texts.push_back(kLineEnd + "     Property Id:  " + Text(r, H::kPropertyId, 10) +
                  "     Date:  " + Date(r, H::kDate) +
                  "     Description:  " + Text(r, H::kDescription, 40) + kLineEnd);
  AppendCostLines(texts, r, 34, H::kMaterialSource, H::kMaterialCost, H::kLaborSource,
                  H::kLaborCost, H::kTotalCost);
  return texts;
}

// Five lines on paper: a blank, two lines of fields, a blank and the rule.
std::vector<PString> InsuranceItemBlock(const std::uint8_t* r) {
  using I = db::InsuranceItemRecord;
  std::vector<PString> texts;
  texts.push_back(kLineEnd + "     Description:  " + Text(r, I::kDescription, 40) +
                  "    Location:  " + Text(r, I::kLocation, 30) +
                  "    Last Rev:  " + Date(r, I::kLastRev) + kLineEnd);
  texts.push_back("     Purchase Date:  " + Date(r, I::kPurchaseDate) + "         Price:  " +
                  Fmt(r, I::kPrice, 10) + "     Current Value:  " + Fmt(r, I::kCurrentValue, 10) +
                  "           Replacement Cost:  " + Fmt(r, I::kReplacementCost, 10) + kLineEnd);
  texts.push_back(RuleText());
  return texts;
}

// Seven lines on paper. The first three comments each start 95 characters in, which fixes the runs
// of blanks: the phone lines need 65 + 14 + 16.
std::vector<PString> NameBlock(const std::uint8_t* r) {
  using N = db::NameRecord;
  std::vector<PString> texts;
  texts.push_back(kLineEnd + "     Name:     " + Text(r, N::kName, N::kNameLen) +
                  "         Birthday:  " + Date(r, N::kBirthday) +
                  "         Comments:  " + Text(r, N::kComment1, N::kCommentLen) + kLineEnd);
  texts.push_back("     Address:  " + Text(r, N::kAddress1, N::kAddressLen) +
                  "         Phones:    " + Text(r, N::kPhone1, N::kPhoneLen) + Spaces(16) +
                  Text(r, N::kComment2, N::kCommentLen) + kLineEnd);
  texts.push_back(Spaces(15) + Text(r, N::kAddress2, N::kAddressLen) + Spaces(20) +
                  Text(r, N::kPhone2, N::kPhoneLen) + Spaces(16) +
                  Text(r, N::kComment3, N::kCommentLen) + kLineEnd);
  // The city's padding is cut so that the comma follows the name directly, as in "Oslo, IL
  // 62704-1234".
  const PString place = scr::StripTrailing(Text(r, N::kCity, N::kCityLen), ' ') + ", " +
                        Text(r, N::kState, N::kStateLen) + "  " + Text(r, N::kZip, N::kZipLen);
  // The place varies in length with the city, so it is padded to 80 to keep the comment in a fixed
  // position.
  texts.push_back(Spaces(5) + scr::PadRight(place, ' ', 80) +
                  Text(r, N::kComment4, N::kCommentLen) + kLineEnd);
  texts.push_back(RuleText());
  return texts;
}

// A single line without a blank or a rule, so these records print as a dense list.
std::vector<PString> ImportantBlock(const std::uint8_t* r) {
  using R = db::ImportantRecord;
  return {"     Description:  " + Text(r, R::kDescription, 40) + "     Location:  " +
          Text(r, R::kLocation, 30) + "   Last Rev:  " + Date(r, R::kLastRev) + kLineEnd};
}

std::vector<PString> VehicleItemBlock(const std::uint8_t* r) {
  using V = db::VehicleItemRecord;
  std::vector<PString> texts;
  texts.push_back(kLineEnd + "   Vehicle Id:  " + Text(r, V::kVehicleId, 10) +
                  "    Date:  " + Date(r, V::kDate) + "    Mileage:  " + Text(r, V::kMileage, 10) +
                  "    Description:  " + Text(r, V::kDescription, 40) + kLineEnd);
  AppendCostLines(texts, r, 30, V::kMaterialSource, V::kMaterialCost, V::kLaborSource,
                  V::kLaborCost, V::kTotalCost);
  return texts;
}

}  // namespace

std::vector<PString> RecordBlockTexts(int database, const std::uint8_t* record) {
  assert(record != nullptr || !db::IsDatabaseNumber(database));
  switch (database) {
    case db::kAccountsDatabase:
      return AccountBlock(record);
    case db::kLedgerDatabase:
      return TransactionBlock(record);
    case db::kHomeDatabase:
      return HomeItemBlock(record);
    case db::kInsuranceDatabase:
      return InsuranceItemBlock(record);
    case db::kPhonebookDatabase:
      return NameBlock(record);
    case db::kRecordsDatabase:
      return ImportantBlock(record);
    case db::kVehicleDatabase:
      return VehicleItemBlock(record);
    default:
      return {};
  }
}

void PrintRecordSummary(int database, bool all) {
  if (!db::IsDatabaseNumber(database)) return;
  Report.ReportPage = 0;
  Report.ReportLine = 66;
  if (all && !workbench::FirstRecord(true)) return;
  if (!PrinterReady()) return;
  if (!PrintString(CondensedOn())) return;
  // The form follows the records as they print, drawn when the terminal is
  // due for a frame (drawing the records it never shows is most of the
  // work); the record the report stops at is drawn whatever ends it.
  struct ShowLast {
    ShowLast() {
      SetReportProgress([] { workbench::ShowScreen(db::Loaded.CurrentScreen); });
    }
    ~ShowLast() {
      SetReportProgress(nullptr);
      workbench::ShowScreen(db::Loaded.CurrentScreen);
    }
  } showLast;
  const int lines = db::LinesPerRecord(database);
  const PString title = db::DatabaseTitle(database);
  for (;;) {
    if (Report.ReportLine >= Report.ReportPageLength - lines &&
        !PrintPageHeader(title, kWideHeader)) {
      return;
    }
    for (const PString& text : RecordBlockTexts(database, db::Loaded.CurrentRecord)) {
      if (!PrintString(text)) return;
    }
    Report.ReportLine = static_cast<std::int16_t>(Report.ReportLine + lines);
    if (!all || !workbench::NextRecord(false)) break;
    workbench::ShowProgress();
  }
  PrintString(CondensedOff() + kPageEnd);
}

void ReportMenu(int database) {
  if (!db::IsDatabaseNumber(database)) return;
  Report.ReportPageLength = PageLengthFor(scr::Settings.DefPrt);
  const ReportMenuDef& menu = kReportMenus[static_cast<std::size_t>(database)];
  std::vector<PString> texts;
  for (int i = 0; i < menu.count; ++i) texts.push_back(menu.items[i].text);
  const int choice =
      scr::PickFromList(menu.title, texts, kMenuColumn, kMenuLastRowPlusOne - menu.count);
  if (choice < 1 || choice > menu.count) return;
  switch (menu.items[choice - 1].action) {
    case Action::kAllSummary:
      PrintRecordSummary(database, true);
      break;
    case Action::kCurrentSummary:
      PrintRecordSummary(database, false);
      break;
    case Action::kBalanceSheet:
      RunHook(Hooks.PrintBalanceSheet);
      break;
    case Action::kIncomeStatement:
      RunHook(Hooks.PrintIncomeStatement);
      break;
    case Action::kTrialBalance:
      RunHook(Hooks.PrintTrialBalance);
      break;
    case Action::kAccountActivity:
      RunHook(Hooks.PrintAccountActivity);
      break;
    case Action::kEnvelope:
      EnvelopeForCurrentName();
      break;
    case Action::kLabels:
      LabelOptions();
      break;
  }
}

}  // namespace koru::printing
