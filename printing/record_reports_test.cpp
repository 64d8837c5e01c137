#include "printing/record_reports.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dbengine/catalogue.h"
#include "dbengine/database.h"
#include "dbengine/definition.h"
#include "dbengine/layouts.h"
#include "platform/headless.h"
#include "platform/key_codes.h"
#include "printing/hooks.h"
#include "printing/print_output.h"
#include "printing/printing_test_support.h"
#include "screen/real48.h"
#include "screen/settings.h"
#include "workbench/navigation.h"
#include "workbench/store_record.h"
#include "workbench/workbench_test_fixture.h"

namespace koru::printing {
namespace {

namespace db = koru::dbengine;
using platform::HeadlessSession;
using platform::TempDirectory;

// ---------------------------------------------------------------------------
// Fixtures: the shipped definitions, records put together field by field
// ---------------------------------------------------------------------------

std::string Sp(int n) { return std::string(static_cast<std::size_t>(n), ' '); }
// Text longer than width is cut, so the result is exactly width characters either way.
std::string Pad(const std::string& text, std::size_t width) {
  std::string padded = text;
  padded.resize(width, ' ');
  return padded;
}

// The text is padded before it is stored, so the field holds its full width and the expected
// blocks can count on trailing blanks.
void PutText(std::uint8_t* record, int offset, int width, const std::string& text) {
  db::StorePString(record + offset, Pad(text, static_cast<std::size_t>(width)), width);
}
// A value such as 45.10 is not exact in binary, but it comes back as 45.10 once printed with two
// decimals.
void PutAmount(std::uint8_t* record, int offset, double x) {
  screen::StoreReal48(record + offset, x);
}

// Opens database `database` with its shipped definition, created empty in
// the current directory.
void OpenShipped(int database) {
  // Needs a TempDirectory first: the files go to the current directory, and copy_file throws if
  // the definition is already there. A failed ASSERT leaves only this function, not the test that
  // called it.
  workbench::testing::StartServices();
  const std::string base = db::DatabaseBaseName(database);
  std::filesystem::copy_file(std::string(KORU_DEFINITIONS_DIR) + "/" + base + ".DBD",
                             base + ".DBD");
  // The order matters: the definition describes the files that are then created, and only created
  // files can be opened.
  ASSERT_TRUE(db::LoadDefinition(base, false));
  ASSERT_TRUE(db::CreateDatabase());
  ASSERT_TRUE(db::OpenDatabase());
}

// Stores a new record: the blank record with fill applied.
void AddRecord(const std::function<void(std::uint8_t*)>& fill) {
  std::memcpy(db::Loaded.CurrentRecord, db::Loaded.BlankRecord, db::kRecordBufferBytes);
  fill(db::Loaded.CurrentRecord);
  workbench::StoreRecord(true, false);
}

// The length is given explicitly because the text contains zero bytes. Without it the string would
// end after its first character.
const std::string kOnIbm("\x0F\0\0\0\0\0\0\0\0\0", 10);
const std::string kOffIbm("\x12\0\0\0\0\0\0\0\0\0", 10);
// Must stay above the block strings that use it, since objects at namespace scope in one source
// file are initialized from top to bottom.
const std::string kRule = "\r\n" + std::string(129, '-') + "\r\n";

// The wide page header of page `page` (with the form feed before it from
// page 2 on).
std::string Header(const std::string& title, int page) {
  // The header is three lines high, which is why a report's first record starts at ReportLine 3.
  // The middle line is as wide as the rules: 94 + 32 + 3 = 129. Page numbers are right-aligned in
  // three places, so this works up to page 999. The date is the fixture's TodayText.
  std::string text = page > 1 ? "\r\x0C" : "";
  const std::string number = std::to_string(page);
  return text + std::string(129, '-') + "\r\n" + Pad(title, 94) +
         "Print Date: 03/15/2024    Page: " + Sp(3 - static_cast<int>(number.size())) + number +
         "\r\n" + std::string(129, '=') + "\r\n";
}

// A whole one-page summary of the given blocks.
std::string OnePage(const std::string& title, const std::string& blocks) {
  // The condensed-off string comes before the closing CR FF, the same order in which
  // PrintRecordSummary ends a report.
  return kOnIbm + Header(title, 1) + blocks + kOffIbm + "\r\x0C";
}

// ---- One record of each database ----

void FillAccount(std::uint8_t* r) {
  using A = db::AccountRecord;
  // The figures agree with each other: the months 1 to 12 add up to 78, giving 7800 debits and 780
  // credits, and -10 + 7800 - 780 is the current balance of 7010. No two months share an amount,
  // so a month printed in the wrong place shows up. The forward balance is negative to cover the
  // sign.
  PutText(r, A::kTitle, 20, "Checking");
  PutText(r, A::kNumber, 4, "1010");
  r[A::kType] = 'A';
  r[A::kSide] = 'D';
  PutAmount(r, A::kBudgetMonth, 100);
  PutAmount(r, A::kBudgetYear, 1200);
  PutAmount(r, A::kDebitsForward, 10);
  PutAmount(r, A::kCreditsForward, 20);
  PutAmount(r, A::kBalanceForward, -10);
  for (int m = 1; m <= 12; ++m) {
    PutAmount(r, A::MonthDebits(m), m * 100);
    PutAmount(r, A::MonthCredits(m), m * 10);
    PutAmount(r, A::MonthBalance(m), m * 90);
  }
  PutAmount(r, A::kDebitsYtd, 7800);
  PutAmount(r, A::kCreditsYtd, 780);
  PutAmount(r, A::kCurrBalance, 7010);
}

// Written out instead of being built with the formatting functions under test, so a wrong width or
// gap in them cannot hide in the expected text.
const std::string kAccountBlock =
    "\r\n     Account:  Checking                   Budget/Year:     1200.00    Debits YTD:      "
    "7800.00    Debits Forward:       10.00\r\n"
    "     Account#: 1010" +
    Sp(17) +
    "      Budget/Month:     100.00    Credits YTD:      780.00    Credits Forward:      20.00\r\n"
    "     Type: A   D/C: D" +
    Sp(49) + "Curr Balance:    7010.00    Balance Forward:     -10.00\r\n" +
    "\r\n              DEBITS    CREDITS    BALANCE              DEBITS    CREDITS    BALANCE"
    "              DEBITS    CREDITS    BALANCE\r\n"
    "     JAN      100.00      10.00      90.00     MAY      500.00      50.00     450.00"
    "     SEP      900.00      90.00     810.00\r\n"
    "     FEB      200.00      20.00     180.00     JUN      600.00      60.00     540.00"
    "     OCT     1000.00     100.00     900.00\r\n"
    "     MAR      300.00      30.00     270.00     JUL      700.00      70.00     630.00"
    "     NOV     1100.00     110.00     990.00\r\n"
    "     APR      400.00      40.00     360.00     AUG      800.00      80.00     720.00"
    "     DEC     1200.00     120.00    1080.00\r\n" +
    kRule;

// Debit only, both empty, credit only, both, both empty.
void FillTransaction(std::uint8_t* r) {
  using T = db::TransactionRecord;
  PutText(r, T::kEntry, 6, "000007");
  PutText(r, T::kDate, 10, "03/01/2024");
  PutText(r, T::kReference, 8, "CHK 101");
  PutText(r, T::kDescription, 30, "Groceries and fuel");
  // Fuel has a name but no amounts, so it must be missing from the print. The fifth line is blank
  // throughout.
  const char* accounts[] = {"Groceries", "Fuel", "Checking", "Cash", ""};
  const double debits[] = {45.10, 0, 0, 30, 0};
  const double credits[] = {0, 0, 75.10, 5, 0};
  for (int n = 1; n <= 5; ++n) {
    PutText(r, T::LineAccount(n), 20, accounts[n - 1]);
    PutAmount(r, T::LineDebit(n), debits[n - 1]);
    PutAmount(r, T::LineCredit(n), credits[n - 1]);
  }
  // The totals match the lines, 45.10 + 30 and 75.10 + 5. They differ from each other, so printing
  // them in the wrong order would be noticed.
  PutAmount(r, T::kDebitTotal, 75.10);
  PutAmount(r, T::kCreditTotal, 80.10);
  // The posted flag is a plain byte, printed as Y here and as N in a blank record.
  r[T::kPosted] = 1;
}

// Groceries has no credit, so its line ends with the carriage return after the debit followed by a
// full line end. Checking has no debit, so its credit comes straight after the account.
const std::string kTransactionBlock =
    "\r\n     Entry:  000007     Date:  03/01/2024     Reference:  CHK 101      Description:  "
    "Groceries and fuel                 Posted: Y\r\n"
    "\r\n                        ACCOUNT                   DEBIT     CREDIT\r\n" +
    Sp(24) + "Groceries           \r" + Sp(44) + "      45.10\r" + "\r\n" +  //
    Sp(24) + "Checking            \r" + Sp(55) + "      75.10" + "\r\n" +    //
    Sp(24) + "Cash                \r" + Sp(44) + "      30.00\r" + Sp(55) + "       5.00" + "\r\n" +
    Sp(24) + "TRANSACTION TOTALS:       75.10      80.10\r\n" + kRule;

// The stored total is what the block prints; nothing is added up while printing. 1200.5 also shows
// that a second decimal is filled in.
void FillHomeItem(std::uint8_t* r) {
  using H = db::HomeItemRecord;
  PutText(r, H::kPropertyId, 10, "HOUSE1");
  PutText(r, H::kDate, 10, "06/15/2023");
  PutText(r, H::kDescription, 40, "Roof repair");
  PutText(r, H::kMaterialSource, 30, "Roof Co");
  PutAmount(r, H::kMaterialCost, 1200.5);
  PutText(r, H::kLaborSource, 30, "Bob");
  PutAmount(r, H::kLaborCost, 300);
  PutAmount(r, H::kTotalCost, 1500.5);
}

// The heading is indented by 45, the block's indent of 34 plus the 11 characters of the labels.
const std::string kHomeItemBlock =
    "\r\n     Property Id:  HOUSE1         Date:  06/15/2023     Description:  Roof repair" +
    Sp(29) + "\r\n" + "\r\n" + Sp(45) +
    "SOURCE OF ITEM                   ITEM COST     TOTAL COST\r\n" + Sp(34) +
    "Material:  " + Pad("Roof Co", 30) + "     1200.50\r\n" + Sp(34) +
    "Labor:     " + Pad("Bob", 30) + "      300.00        1500.50\r\n" + kRule;

void FillInsuranceItem(std::uint8_t* r) {
  using I = db::InsuranceItemRecord;
  PutText(r, I::kDescription, 40, "Piano");
  PutText(r, I::kLocation, 30, "Living room");
  PutText(r, I::kPurchaseDate, 10, "05/02/2001");
  PutAmount(r, I::kPrice, 4500);
  PutAmount(r, I::kCurrentValue, 3000.25);
  PutAmount(r, I::kReplacementCost, 6000);
  PutText(r, I::kLastRev, 10, "01/10/2024");
}

// Each text keeps its stored width: "Piano" is followed by 35 blanks to make 40, "Living room" by
// 19 to make 30.
const std::string kInsuranceItemBlock =
    "\r\n     Description:  Piano" + Sp(35) + "    Location:  Living room" + Sp(19) +
    "    Last Rev:  01/10/2024\r\n" +
    "     Purchase Date:  05/02/2001         Price:     4500.00     Current Value:     3000.25"
    "           Replacement Cost:     6000.00\r\n" +
    kRule;

// The second phone and the second comment are left out on purpose, so the block shows what the
// blank record holds there.
void FillName(std::uint8_t* r) {
  using N = db::NameRecord;
  PutText(r, N::kName, 30, "Ann Smith");
  PutText(r, N::kAddress1, 30, "12 Elm Street");
  PutText(r, N::kAddress2, 30, "Apt 4");
  PutText(r, N::kCity, 20, "Oslo");
  PutText(r, N::kState, 2, "IL");
  PutText(r, N::kZip, 10, "62704-1234");
  PutText(r, N::kPhone1, 14, "(217) 555-0100");
  PutText(r, N::kBirthday, 10, "04/01/1970");
  PutText(r, N::kComment1, 30, "likes tea");
  PutText(r, N::kComment3, 30, "third");
  PutText(r, N::kComment4, 30, "last");
}

// The place line has 20 characters of text and 60 blanks, which is the padding to 80. The unset
// second comment appears as 30 blanks at the end of the address line.
const std::string kNameBlock = "\r\n     Name:     Ann Smith" + Sp(21) +
                               "         Birthday:  04/01/1970         Comments:  likes tea" +
                               Sp(21) + "\r\n" + "     Address:  12 Elm Street" + Sp(17) +
                               "         Phones:    (217) 555-0100" + Sp(16) + Sp(30) + "\r\n" +  //
                               Sp(15) + "Apt 4" + Sp(25) + Sp(20) + "(000) 000-0000" + Sp(16) +
                               "third" + Sp(25) + "\r\n" + "     Oslo, IL  62704-1234" + Sp(60) +
                               "last" + Sp(26) + "\r\n" + kRule;

void FillImportant(std::uint8_t* r) {
  using R = db::ImportantRecord;
  PutText(r, R::kDescription, 40, "Passport");
  PutText(r, R::kLocation, 30, "Desk drawer");
  PutText(r, R::kLastRev, 10, "01/02/2024");
}

// No leading blank line and no rule, unlike the other six blocks.
const std::string kImportantBlock = "     Description:  Passport" + Sp(32) +
                                    "     Location:  Desk drawer" + Sp(19) +
                                    "   Last Rev:  01/02/2024\r\n";

// The labor cost is zero and still prints as 0.00. Only the entry lines of a transaction leave
// zero amounts out.
void FillVehicleItem(std::uint8_t* r) {
  using V = db::VehicleItemRecord;
  PutText(r, V::kVehicleId, 10, "CAR1");
  PutText(r, V::kDate, 10, "02/02/2024");
  PutText(r, V::kMileage, 10, "45000");
  PutText(r, V::kDescription, 40, "Oil change");
  PutText(r, V::kMaterialSource, 30, "Quick Lube");
  PutAmount(r, V::kMaterialCost, 29.99);
  PutText(r, V::kLaborSource, 30, "Self");
  PutAmount(r, V::kLaborCost, 0);
  PutAmount(r, V::kTotalCost, 29.99);
}

// Same cost lines as a home item but with an indent of 30, so the heading starts after 30 + 11 =
// 41 blanks.
const std::string kVehicleItemBlock =
    "\r\n   Vehicle Id:  CAR1          Date:  02/02/2024    Mileage:  45000         Description:  "
    "Oil change" +
    Sp(30) + "\r\n" + "\r\n" + Sp(41) +
    "SOURCE OF ITEM                   ITEM COST     TOTAL COST\r\n" + Sp(30) +
    "Material:  " + Pad("Quick Lube", 30) + "       29.99\r\n" + Sp(30) +
    "Labor:     " + Pad("Self", 30) + "        0.00          29.99\r\n" + kRule;

// One database with the function that fills a record and the block expected for it. block points
// at a string at namespace scope, which outlives the tests.
struct DatabaseCase {
  int database;
  void (*fill)(std::uint8_t*);
  const std::string* block;
  const char* title;  // the report title, padded to 25
};

const DatabaseCase kDatabaseCases[] = {
    {db::kAccountsDatabase, FillAccount, &kAccountBlock, "Accounts Database        "},
    {db::kLedgerDatabase, FillTransaction, &kTransactionBlock, "General Ledger Database  "},
    {db::kHomeDatabase, FillHomeItem, &kHomeItemBlock, "Home Maint. Database     "},
    {db::kInsuranceDatabase, FillInsuranceItem, &kInsuranceItemBlock, "Insurance Database       "},
    {db::kPhonebookDatabase, FillName, &kNameBlock, "Phonebook Database       "},
    {db::kRecordsDatabase, FillImportant, &kImportantBlock, "Records Database         "},
    {db::kVehicleDatabase, FillVehicleItem, &kVehicleItemBlock, "Vehicle Maint. Database  "},
};

using RecordReports = PrintingTest;

// ---------------------------------------------------------------------------
// The blocks, byte for byte
// ---------------------------------------------------------------------------

TEST_F(RecordReports, CurrentRecordSummaryOfEveryDatabase) {
  for (const DatabaseCase& c : kDatabaseCases) {
    SCOPED_TRACE("database " + std::to_string(c.database));
    TempDirectory dir;
    HeadlessSession s;
    OpenShipped(c.database);
    AddRecord(c.fill);
    Report.ReportPageLength = kPageLength;
    PrintRecordSummary(c.database, false);
    EXPECT_EQ(ReadPrinted("LPT1.PRN"), OnePage(c.title, *c.block));
    // The block fills the lines the catalogue gives it.
    EXPECT_EQ(Report.ReportLine, 3 + db::LinesPerRecord(c.database));
    db::CloseDatabase();
    platform::PrinterCloseAll();  // as the program's next key wait does
  }
}

TEST_F(RecordReports, TransactionWithoutAmountsStillTakesTwelveLines) {
  TempDirectory dir;
  HeadlessSession s;
  OpenShipped(db::kLedgerDatabase);
  AddRecord([](std::uint8_t* r) { PutText(r, db::TransactionRecord::kEntry, 6, "000001"); });
  PrintRecordSummary(db::kLedgerDatabase, false);
  const std::string block =
      "\r\n     Entry:  000001     Date:  00/00/0000     Reference:  " + Sp(8) +
      "     Description:  " + Sp(30) + "     Posted: N\r\n" +
      "\r\n                        ACCOUNT                   DEBIT     CREDIT\r\n" + Sp(24) +
      "TRANSACTION TOTALS:        0.00       0.00\r\n" + kRule;
  EXPECT_EQ(ReadPrinted("LPT1.PRN"), OnePage("General Ledger Database  ", block));
  EXPECT_EQ(Report.ReportLine, 15);
  db::CloseDatabase();
}

TEST_F(RecordReports, BlockTextsAreTheUnitsOfPrinting) {
  TempDirectory dir;
  HeadlessSession s;
  OpenShipped(db::kLedgerDatabase);
  AddRecord(FillTransaction);
  // Each overprinted part of an entry line is a text of its own.
  const std::vector<PString> texts =
      RecordBlockTexts(db::kLedgerDatabase, db::Loaded.CurrentRecord);
  ASSERT_EQ(texts.size(), 2u + 3 + 3 + 4 + 2);
  EXPECT_EQ(texts[2], Sp(24) + "Groceries           \r");
  EXPECT_EQ(texts[3], Sp(44) + "      45.10\r");
  EXPECT_EQ(texts[4], "\r\n");
  EXPECT_EQ(texts[6], Sp(55) + "      75.10");
  EXPECT_EQ(texts[10], Sp(55) + "       5.00");
  EXPECT_EQ(texts[11], "\r\n");
  db::CloseDatabase();
}

// Nothing in a record is trusted: length bytes beyond the field, amounts
// that are not numbers. Every block still prints, within the field widths.
TEST_F(RecordReports, DamagedRecordsPrintWithoutFault) {
  // Taken as a length byte, 0x7F claims 127 characters and 0xFF 255, more than any text field in
  // these blocks holds. The vector has the size of the whole record buffer, so the same bytes
  // serve every database.
  for (std::uint8_t fill : {0x00, 0x7F, 0xFF}) {
    std::vector<std::uint8_t> record(db::kRecordBufferBytes, fill);
    for (int database = 1; database <= db::kDatabaseCount; ++database) {
      const std::vector<PString> texts = RecordBlockTexts(database, record.data());
      EXPECT_FALSE(texts.empty()) << database;
    }
  }
  // The numbers just outside 1 to 7 return before the record is read, so the null pointer does no
  // harm.
  EXPECT_TRUE(RecordBlockTexts(0, nullptr).empty());
  EXPECT_TRUE(RecordBlockTexts(8, nullptr).empty());
}

// ---------------------------------------------------------------------------
// Walking the database and breaking pages
// ---------------------------------------------------------------------------

// The number of times needle occurs on each page of text (pages end at CR FF).
std::vector<int> CountPerPage(const std::string& text, const std::string& needle) {
  // Text that ends in CR FF gives one more entry for the empty rest after it, so a two-page report
  // returns three counts, the last of them 0. Text without any CR FF counts as one page.
  std::vector<int> counts;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = text.find("\r\x0C", start);
    if (end == std::string::npos) end = text.size();
    int n = 0;
    for (std::size_t at = text.find(needle, start); at != std::string::npos && at < end;
         at = text.find(needle, at + 1)) {
      ++n;
    }
    counts.push_back(n);
    if (end >= text.size()) break;
    // Steps over both characters of the CR FF.
    start = end + 2;
  }
  return counts;
}

TEST_F(RecordReports, PagesHoldWhatThePageLengthAllows) {
  struct Case {
    int database;
    int records;
    std::uint8_t pageLength;
    std::vector<int> perPage;  // the last entry: after the closing CR FF
  };
  for (const Case& c : {
           Case{db::kAccountsDatabase, 6, kPageLength, {5, 1, 0}},  // 3, 15, 27, 39, 51, 63
           Case{db::kAccountsDatabase, 6, kLaserPageLength, {4, 2, 0}},
           Case{db::kRecordsDatabase, 61, kPageLength, {60, 1, 0}},
       }) {
    SCOPED_TRACE("database " + std::to_string(c.database));
    TempDirectory dir;
    HeadlessSession s;
    OpenShipped(c.database);
    for (int i = 0; i < c.records; ++i) {
      AddRecord([&](std::uint8_t* r) {
        const std::string name = "Item " + std::to_string(100 + i);
        if (c.database == db::kAccountsDatabase) {
          PutText(r, db::AccountRecord::kTitle, 20, name);
        } else {
          PutText(r, db::ImportantRecord::kDescription, 40, name);
        }
      });
    }
    Report.ReportPageLength = c.pageLength;
    PrintRecordSummary(c.database, true);
    const std::string printed = ReadPrinted("LPT1.PRN");
    EXPECT_EQ(CountPerPage(printed, "Item "), c.perPage);
    std::vector<int> headers(c.perPage.size(), 1);
    headers.back() = 0;  // nothing after the closing CR FF
    EXPECT_EQ(CountPerPage(printed, "Print Date: "), headers);
    // The last record printed is the current one.
    EXPECT_EQ(db::Loaded.CurrentRecordNumber, c.records);
    db::CloseDatabase();
    platform::PrinterCloseAll();  // as the program's next key wait does
  }
}

TEST_F(RecordReports, AllRecordsFollowTheCurrentOrder) {
  TempDirectory dir;
  HeadlessSession s;
  OpenShipped(db::kRecordsDatabase);
  for (const char* name : {"Will", "Deed", "Title"}) {
    AddRecord([&](std::uint8_t* r) { PutText(r, db::ImportantRecord::kDescription, 40, name); });
  }
  db::Loaded.OrderField = 1;  // the description's key
  workbench::ShowScreen(1);
  PrintRecordSummary(db::kRecordsDatabase, true);
  const std::string printed = ReadPrinted("LPT1.PRN");
  const std::size_t deed = printed.find("Deed"), title = printed.find("Title"),
                    will = printed.find("Will");
  ASSERT_NE(will, std::string::npos);
  EXPECT_LT(deed, title);
  EXPECT_LT(title, will);
  EXPECT_EQ(db::Loaded.CurrentRecordNumber, 1);  // Will, printed last
  // The record shown on the form is the last one printed.
  EXPECT_EQ(s.Text(22, 5, 4), "Will");
  db::CloseDatabase();
}

TEST_F(RecordReports, EmptyDatabaseAllPrintsNothingAndAsksNothing) {
  TempDirectory dir;
  setenv("KORU_LPT1", "NODIR/out", 1);  // would give the not-ready prompt
  HeadlessSession s;
  OpenShipped(db::kPhonebookDatabase);
  // Taken after the database is open, so only bells rung by the report itself would count.
  const int bells = s.Bells();
  PrintRecordSummary(db::kPhonebookDatabase, true);
  EXPECT_EQ(s.Bells(), bells);
  EXPECT_FALSE(platform::PathExists("NODIR"));
  db::CloseDatabase();
}

TEST_F(RecordReports, EscAnsweredYesStopsTheReportNoPrintsItAll) {
  TempDirectory dir;
  HeadlessSession s;
  OpenShipped(db::kRecordsDatabase);
  AddRecord(FillImportant);
  s.Press(kKeyEsc, 'Y');
  PrintRecordSummary(db::kRecordsDatabase, true);
  EXPECT_EQ(ReadPrinted("LPT1.PRN"), "");
  s.Press(kKeyEsc, 'N');
  PrintRecordSummary(db::kRecordsDatabase, true);
  EXPECT_EQ(ReadPrinted("LPT1.PRN"), OnePage("Records Database         ", kImportantBlock));
  db::CloseDatabase();
}

// A printer that stops taking bytes in the middle: Abort ends the report
// where it is, without the form feed or the condensed-off string.
TEST_F(RecordReports, AbortInTheMiddleSendsNothingMore) {
  TempDirectory dir;
  ASSERT_EQ(mkfifo("printer", 0600), 0);
  // The reading end has to be open first: opening a FIFO for writing with O_NONBLOCK fails while
  // it has no reader.
  const int reader = open("printer", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  // Leave room for about two blocks in the FIFO.
  const int filler = open("printer", O_WRONLY | O_NONBLOCK);
  std::string fill;
  // Writes single bytes until the FIFO refuses one, which fills it completely whatever its
  // capacity. Without O_NONBLOCK the last write would wait forever.
  for (ssize_t w; (w = write(filler, "f", 1)) > 0;) fill += 'f';
  close(filler);
  std::string drained(4096, '\0');  // one page of the FIFO
  ASSERT_EQ(read(reader, drained.data(), drained.size()), 4096);
  setenv("KORU_LPT1", (dir.path() + "/printer").c_str(), 1);
  platform::SetPrinterBusyPollsForTest(3);
  HeadlessSession s;
  s.Start([] {
    OpenShipped(db::kHomeDatabase);
    // Ten blocks are more than the 4096 bytes set free, so the printer stops taking data before
    // the report is finished.
    for (int i = 0; i < 10; ++i) AddRecord(FillHomeItem);
    PrintRecordSummary(db::kHomeDatabase, true);
    db::CloseDatabase();
  });
  // Start has returned with the report waiting at this prompt, so the screen can be checked before
  // the key is pressed.
  EXPECT_EQ(s.Row(24), ScreenRow(" Printer not ready  --  A)bort or R)etry?"));
  s.Press('A');
  EXPECT_TRUE(s.Ended());
  s.Finish();
  std::string got;
  char buffer[4096];
  // The read ends the loop when the FIFO is empty, either with 0 or with an error, because the
  // descriptor does not block.
  for (ssize_t r; (r = read(reader, buffer, sizeof buffer)) > 0;) got.append(buffer, r);
  close(reader);
  // The filler not drained earlier is still ahead of the report. Of fill.size() bytes 4096 were
  // read before, so the rest is cut off here.
  const std::string printed = got.substr(fill.size() - 4096);
  // Builds the report as it would look if it had run to its end. The page length is the fixture's
  // laser length, as no menu was opened.
  std::string whole = kOnIbm + Header("Home Maint. Database     ", 1);
  for (int i = 0; i < 10; ++i) {
    if (i == 6) whole += Header("Home Maint. Database     ", 2);  // 3 + 6 * 8 >= 59 - 8
    whole += kHomeItemBlock;
  }
  whole += kOffIbm + "\r\x0C";
  // Something must have been printed, but less than everything, or the comparison below would not
  // show an interruption.
  ASSERT_GT(printed.size(), 0u);
  ASSERT_LT(printed.size(), whole.size());
  EXPECT_EQ(printed, whole.substr(0, printed.size()));
  EXPECT_EQ(printed.find(kOffIbm), std::string::npos);
}

// A printer that stops taking bytes in the middle of the report: while the
// not-ready prompt waits, the form shows the record the report stopped at,
// not the last one a frame happened to draw.
TEST_F(RecordReports, TheFormShowsTheRecordAStalledReportStandsAt) {
  TempDirectory dir;
  ASSERT_EQ(mkfifo("printer", 0600), 0);
  const int reader = open("printer", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const int filler = open("printer", O_WRONLY | O_NONBLOCK);
  for (ssize_t w; (w = write(filler, "f", 1)) > 0;) {
  }
  close(filler);
  std::string drained(4096, '\0');  // room for about six names
  ASSERT_EQ(read(reader, drained.data(), drained.size()), 4096);
  setenv("KORU_LPT1", (dir.path() + "/printer").c_str(), 1);
  platform::SetPrinterBusyPollsForTest(3);
  HeadlessSession s;
  s.Start([] {
    OpenShipped(db::kPhonebookDatabase);
    for (int i = 0; i < 10; ++i) {
      AddRecord([i](std::uint8_t* r) {
        FillName(r);
        PutText(r, db::NameRecord::kName, 30, "Name " + std::to_string(i));
      });
    }
    db::Loaded.CurrentScreen = 1;  // the form the report follows
    PrintRecordSummary(db::kPhonebookDatabase, true);
    db::CloseDatabase();
  });
  ASSERT_EQ(s.Row(24), ScreenRow(" Printer not ready  --  A)bort or R)etry?"));
  const std::uint8_t* name = db::Loaded.CurrentRecord + db::NameRecord::kName;
  const std::string stopped(reinterpret_cast<const char*>(name + 1), name[0]);
  EXPECT_NE(stopped.rfind("Name ", 0), std::string::npos);
  EXPECT_NE(stopped, "Name 0");  // the stall is past the first record
  EXPECT_NE(s.Row(5).find(" " + stopped + " "), std::string::npos) << s.Screen();
  s.Press('A');
  EXPECT_TRUE(s.Ended());
  s.Finish();
  close(reader);
}

// ---------------------------------------------------------------------------
// The report menu
// ---------------------------------------------------------------------------

int balanceSheets = 0;
// Hooks are plain function pointers without arguments, so the calls are counted in a global.
void CountBalanceSheet() { ++balanceSheets; }

TEST_F(RecordReports, MenuListsTheDatabasesReportsAndRunsTheChoice) {
  TempDirectory dir;
  HeadlessSession s;
  s.Start([] {
    OpenShipped(db::kPhonebookDatabase);
    AddRecord(FillName);
    screen::Settings.DefPrt = 2;
    ReportMenu(db::kPhonebookDatabase);  // Esc
    EXPECT_EQ(Report.ReportPageLength, kLaserPageLength);
    screen::Settings.DefPrt = 1;
    ReportMenu(db::kPhonebookDatabase);  // Current Name Summary
    EXPECT_EQ(Report.ReportPageLength, kPageLength);
    db::CloseDatabase();
  });
  // Four items: the list's top line is row 14, its left edge column 45.
  EXPECT_EQ(s.Text(45, 14, 24), "┌──────────────────────┐");
  EXPECT_EQ(s.Text(45, 15, 24), "│  NAME LIST REPORTS   │");
  EXPECT_EQ(s.Text(45, 17, 24), "│ All Names Summary    │");
  EXPECT_EQ(s.Text(45, 18, 24), "│ Current Name Summary │");
  EXPECT_EQ(s.Text(45, 19, 24), "│ Envelope Address     │");
  EXPECT_EQ(s.Text(45, 20, 24), "│ Label Address        │");
  EXPECT_EQ(s.Text(45, 21, 24), "└──────────────────────┘");
  s.Press(kKeyEsc);
  EXPECT_EQ(ReadPrinted("LPT1.PRN"), "");
  s.Press(kKeyDown, kKeyEnter);
  EXPECT_TRUE(s.Ended());
  s.Finish();
  EXPECT_EQ(ReadPrinted("LPT1.PRN"), OnePage("Phonebook Database       ", kNameBlock));
}

TEST_F(RecordReports, AccountingItemsGoThroughTheHooks) {
  TempDirectory dir;
  HeadlessSession s;
  balanceSheets = 0;
  s.Start([] {
    OpenShipped(db::kAccountsDatabase);
    Hooks = PrintingHooks{};
    ReportMenu(db::kAccountsDatabase);  // Balance Sheet, not installed: nothing
    Hooks.PrintBalanceSheet = &CountBalanceSheet;
    ReportMenu(db::kAccountsDatabase);  // Balance Sheet
    Hooks = PrintingHooks{};
    db::CloseDatabase();
  });
  // Five items: the top line is row 13.
  EXPECT_EQ(s.Text(45, 13, 1), "┌");
  EXPECT_NE(s.Row(14).find("ACCOUNT REPORTS"), std::string::npos);
  s.Press(kKeyDown, kKeyEnter);
  s.Press(kKeyDown, kKeyEnter);
  EXPECT_TRUE(s.Ended());
  s.Finish();
  EXPECT_EQ(balanceSheets, 1);
  EXPECT_EQ(ReadPrinted("LPT1.PRN"), "");
}

}  // namespace
}  // namespace koru::printing
