#include "accounting/statements.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "accounting/accounting_test_support.h"
#include "platform/headless.h"
#include "platform/key_codes.h"
#include "platform/printer.h"
#include "printing/print_output.h"
#include "printing/printing_test_support.h"
#include "screen/keys.h"
#include "workbench/navigation.h"
#include "workbench/workbench_test_fixture.h"

namespace koru::accounting {
namespace {

using namespace koru::accounting::testing;
using platform::HeadlessSession;
using platform::TempDirectory;

// A small chart: a contra asset, a liability, capital and drawings, one
// revenue and one expense account. Amounts by month (debits, credits).
const std::vector<AccountSpec> kChart = {
    {"Groceries", "5000", 'E', 'D', 0, 550.5, 0, 0, {{500.5, 0}, {599.5, 0}}},
    {"Cash", "1000", 'A', 'D', 1500},
    {"Salary", "4000", 'R', 'C', 0, 0, 0, 0, {{0, 1000}, {0, 1000.4}}},
    {"Accum. Depreciation", "1500", 'A', 'C', 300},
    {"Visa", "2000", 'L', 'C', 200},
    {"Capital", "3000", 'O', 'C', 1000},
    {"Drawings", "3100", 'O', 'D', 100},
};

class StatementsTest : public printing::PrintingTest {
 protected:
  void SetUp() override {
    printing::PrintingTest::SetUp();
    CopyAccountingDefinitions();
  }
  // Opens the accounts database as the database menu does.
  static void OpenAccounts() {
    ASSERT_TRUE(db::LoadDefinition("KORUACCT", true));
    ASSERT_TRUE(db::OpenDatabase());
    workbench::ShowScreen(1);
  }
  static void Start(const std::vector<AccountSpec>& chart) {
    workbench::testing::StartServices();
    printing::InitReportRules();
    printing::Report.ReportPageLength = printing::kPageLength;
    screen::Clock.TodayText = "03/15/2024";
    AddAccounts(chart);
    OpenAccounts();
  }
  static std::string Printed() { return printing::ReadPrinted("LPT1.PRN"); }
  // Starts an empty printer file for the next report.
  static void NewPrinterFile() {
    platform::PrinterCloseAll();
    std::filesystem::remove("LPT1.PRN");
  }

  TempDirectory dir;
};

// Each line gets its line end, the last one too. A closing line that ends in a form feed must
// therefore be added outside this call.
std::string Lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

// Narrow reports have rules of 79 characters and wide ones of 129; the header helpers below fill
// exactly these widths.
const std::string kDash79(79, '-');
const std::string kEquals79(79, '=');
const std::string kDash129(129, '-');
const std::string kEquals129(129, '=');

// The title takes 44 places, the date and page label 32 and the page number 3, which makes 79. A
// page number longer than three digits would make the padding count wrap around.
std::string NarrowHeader(const std::string& title, int page) {
  std::string t = title;
  t.resize(44, ' ');
  std::string p = std::to_string(page);
  return Lines({kDash79,
                t + "Print Date: 03/15/2024    Page: " + std::string(3 - p.size(), ' ') + p,
                kEquals79});
}

TEST_F(StatementsTest, BalanceSheet) {
  HeadlessSession s;
  Start(kChart);
  PrintBalanceSheet();
  const std::string expected = NarrowHeader("Balance Sheet", 1) + "\r\n\r\n\r\n" +
                               Lines({
                                   "               ASSETS      ",
                                   "               ------------------------------------------",
                                   "               Cash                               1500.00",
                                   "                  Less:  Accum. Depreciation      -300.00",
                                   "               ------------------------------------------",
                                   "                                        Total:    1200.00",
                               }) +
                               "\r\n\r\n\r\n" +
                               Lines({
                                   "               LIABILITIES ",
                                   "               ------------------------------------------",
                                   "               Visa                                200.00",
                                   "               ------------------------------------------",
                                   "                                        Total:     200.00",
                               }) +
                               "\r\n\r\n\r\n" +
                               Lines({
                                   "               OWNER EQUITY",
                                   "               ------------------------------------------",
                                   "               Capital                            1000.00",
                                   "                  Less:  Drawings                 -100.00",
                                   "               Net Income/Loss                     900.40",
                                   "               ------------------------------------------",
                                   "                                        Total:    1800.40",
                                   "               ==========================================",
                                   "",
                                   "",
                               }) +
                               "                     TOTAL ASSETS-LIABILITIES:    1000.00\r\x0C";
  EXPECT_EQ(Printed(), expected);
  EXPECT_EQ(db::Loaded.OrderField, 2);  // left on the account-number key
}

TEST_F(StatementsTest, TrialBalance) {
  HeadlessSession s;
  Start(kChart);
  PrintTrialBalance();
  const std::string expected =
      NarrowHeader("Trial Balance", 1) + "\r\n\r\n\r\n" +
      Lines({
          "          ACCT#  ACCOUNT TITLE            DEBITS       CREDITS ",
          "          -----  --------------------   ----------   ----------",
          "          1000  Cash                       1500.00",
          "          1500  Accum. Depreciation                      300.00",
          "          2000  Visa                                     200.00",
          "          3000  Capital                                 1000.00",
          "          3100  Drawings                    100.00",
          "          4000  Salary                                  2000.40",
          "          5000  Groceries                  1100.00",
          "          -----------------------------------------------------",
          "                            TOTALS:        2700.00      3500.40",
      }) +
      "          =====================================================\r\x0C";
  EXPECT_EQ(Printed(), expected);
  // Debits end at column 50, credits at column 63.
  for (const char* account : {"Cash   ", "Salary "}) {
    const std::size_t at = expected.find(account);
    ASSERT_NE(at, std::string::npos);
    const std::size_t end = expected.find("\r\n", at);
    EXPECT_EQ(end - expected.rfind('\n', at) - 1, account[0] == 'C' ? 50u : 63u);
  }
}

TEST_F(StatementsTest, WithoutTheAccountNumberKeyTheStatementsGoInRecordOrder) {
  HeadlessSession s;
  Start(kChart);
  // The Key command has taken the key off the account number: no key file.
  db::CloseDatabase();
  ASSERT_TRUE(db::LoadDefinition("KORUACCT", true));
  db::Loaded.FieldList[2].KeyKind = db::kNotKey;
  ASSERT_TRUE(db::SaveDefinition("KORUACCT"));
  std::filesystem::remove("KORUACCT.K02");
  OpenAccounts();
  PrintTrialBalance();
  EXPECT_FALSE(s.Ended());
  const std::string printed = Printed();
  // Record order: the accounts as they were entered.
  const std::size_t groceries = printed.find("5000  Groceries");
  const std::size_t cash = printed.find("1000  Cash");
  ASSERT_NE(groceries, std::string::npos) << printed;
  ASSERT_NE(cash, std::string::npos);
  EXPECT_LT(groceries, cash);
  EXPECT_NE(printed.find("TOTALS:        2700.00      3500.40"), std::string::npos);
  for (auto print : {&PrintBalanceSheet, &PrintTrialBalance}) {
    NewPrinterFile();
    print();
    EXPECT_NE(Printed().find("Cash"), std::string::npos);
  }
  NewPrinterFile();
  PrintIncomeStatementOf(kActualsOnly);
  EXPECT_NE(Printed().find("Salary"), std::string::npos);
}

// "n" as a four-digit account number.
std::string Number4(int n) {
  // Leading zeros make the text order of the numbers the same as their numeric order. Numbers
  // above 9999 do not fit.
  std::string s = std::to_string(n);
  return std::string(4 - s.size(), '0') + s;
}

// Pins the exact account at which the trial balance changes pages, and that the totals run on
// across the break.
TEST_F(StatementsTest, TrialBalanceOpensPageTwoAtTheFiftySeventhAccount) {
  HeadlessSession s;
  std::vector<AccountSpec> chart;
  for (int n = 1; n <= 57; ++n) {
    // Each account holds a debit balance of 1, so the debit total equals the number of accounts
    // printed.
    chart.push_back({"Account " + std::to_string(n), Number4(n), 'A', 'D', 1});
  }
  Start(chart);
  PrintTrialBalance();
  const std::string headings =
      "\r\n\r\n\r\n" + Lines({"          ACCT#  ACCOUNT TITLE            DEBITS       CREDITS ",
                              "          -----  --------------------   ----------   ----------"});
  // The header and headings take 8 lines: 56 accounts fill page 1 to line 63.
  std::string expected = NarrowHeader("Trial Balance", 1) + headings;
  for (int n = 1; n <= 57; ++n) {
    // The form feed belongs to the start of page 2: it is expected just before the 57th account,
    // when the count has reached 8 + 56 = 64.
    if (n == 57) expected += "\r\x0C" + NarrowHeader("Trial Balance", 2) + headings;
    std::string title = "Account " + std::to_string(n);
    // Titles print at a fixed width of 20, so the short ones are filled up before the amount.
    title.resize(20, ' ');
    expected += Lines({"          " + Number4(n) + "  " + title + "          1.00"});
  }
  expected += Lines({"          -----------------------------------------------------",
                     "                            TOTALS:          57.00         0.00"}) +
              "          =====================================================\r\x0C";
  EXPECT_EQ(Printed(), expected);
}

// With no records the walk succeeds without calling its body. The trial balance and the income
// statement print their headers inside the body and so have none here, while the balance sheet
// prints its header before the first walk.
TEST_F(StatementsTest, AnEmptyChartPrintsOnlyTheTotals) {
  HeadlessSession s;
  Start({});
  PrintTrialBalance();
  EXPECT_EQ(Printed(), Lines({"          -----------------------------------------------------",
                              "                            TOTALS:           0.00         0.00"}) +
                           "          =====================================================\r\x0C");
  NewPrinterFile();
  PrintBalanceSheet();
  std::string sections;
  for (const char* name : {"ASSETS      ", "LIABILITIES ", "OWNER EQUITY"}) {
    sections +=
        "\r\n\r\n\r\n" + Lines({std::string(15, ' ') + name,
                                "               ------------------------------------------",
                                "               ------------------------------------------",
                                "                                        Total:       0.00"});
  }
  EXPECT_EQ(Printed(),
            NarrowHeader("Balance Sheet", 1) + sections +
                Lines({"               ==========================================", "", ""}) +
                "                     TOTAL ASSETS-LIABILITIES:       0.00\r\x0C");
  NewPrinterFile();
  PrintIncomeStatementOf(kActualsOnly);
  std::string zeros;
  // Thirteen columns of 8 places, each holding a single 0.
  for (int i = 0; i < 13; ++i) zeros += "       0";
  // The length is given because the literal contains zero bytes, at which a plain C string would
  // end. The condensed-off text near the end is built the same way.
  EXPECT_EQ(Printed(), std::string("\x0F\0\0\0\0\0\0\0\0\0", 10) + kDash129 + "\r\n" +
                           "           Income Totals:" + zeros + "\r\n\r\n" + kDash129 + "\r\n" +
                           "          Expense Totals:" + zeros + "\r\n\r\n" + kDash129 + "\r\n" +
                           " INCOME - EXPENSE TOTALS:" + zeros +
                           std::string("\x12\0\0\0\0\0\0\0\0\0", 10) + "\r\x0C");
}

// Thirteen columns of whole numbers, 8 places each.
std::string Columns(const std::vector<int>& values) {
  // Rebuilds a row without FormatAmount, so an error there cannot hide in the expected text. A
  // value may take at most 8 characters, its minus sign included.
  std::string out;
  for (int v : values) {
    std::string t = std::to_string(v);
    out += std::string(8 - t.size(), ' ') + t;
  }
  return out;
}

// The wide form of the header: 94 places of title, 32 of date and label and 3 of page number make
// 129.
std::string WideHeader(const std::string& title, int page) {
  std::string t = title;
  t.resize(94, ' ');
  std::string p = std::to_string(page);
  return Lines({kDash129,
                t + "Print Date: 03/15/2024    Page: " + std::string(3 - p.size(), ' ') + p,
                kEquals129});
}

const std::string kIncomeHeading =
    "Acct Account Name             Jan     Feb     Mar     Apr     May     Jun     "
    "Jul     Aug     Sep     Oct     Nov     Dec   Total";

// Prints the same chart in each of the three kinds and compares the complete reports. The asset,
// liability and equity accounts must leave no line.
TEST_F(StatementsTest, IncomeStatementInItsThreeKinds) {
  // The rows stand in the order in which the report prints them.
  struct Case {
    int kind;
    const char* name;
    std::vector<int> salary, incomeTotals, groceries, expenseTotals, overall;
  };
  // In the third kind the Groceries months are 551 - 501 = 50 and 551 - 600 = -49, followed by ten
  // times 551. They add up to 5511, whereas the account's own year column is 6606 - 1100 = 5506.
  // The budget rows differ likewise: twelve times 551 is 6612, against a yearly budget of 6606.
  const std::vector<Case> cases = {
      {kActualsOnly,
       "Actuals Only",
       {1000, 1000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2000},
       {1000, 1000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2000},
       // 500.50 and 599.50 round away from zero; the total column adds the
       // rounded months (1101), the account's own column rounds its year.
       {501, 600, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1100},
       {501, 600, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1101},
       {499, 400, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 899}},
      {kBudgetOnly,
       "Budget Only",
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       {551, 551, 551, 551, 551, 551, 551, 551, 551, 551, 551, 551, 6606},
       {551, 551, 551, 551, 551, 551, 551, 551, 551, 551, 551, 551, 6612},
       {-551, -551, -551, -551, -551, -551, -551, -551, -551, -551, -551, -551, -6612}},
      {kBudgetMinusActual,
       "Comp. Budg-Act",
       {-1000, -1000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -2000},
       {-1000, -1000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -2000},
       {50, -49, 551, 551, 551, 551, 551, 551, 551, 551, 551, 551, 5506},
       {50, -49, 551, 551, 551, 551, 551, 551, 551, 551, 551, 551, 5511},
       {-1050, -951, -551, -551, -551, -551, -551, -551, -551, -551, -551, -551, -7511}},
  };
  HeadlessSession s;
  Start(kChart);
  for (const Case& c : cases) {
    // Names the kind in a failure message, as the three cases share the same check.
    SCOPED_TRACE(c.name);
    // Without a new file, the second report would follow the first in the text being compared.
    NewPrinterFile();
    PrintIncomeStatementOf(c.kind);
    const std::string expected =
        std::string("\x0F\0\0\0\0\0\0\0\0\0", 10) +
        WideHeader(std::string("Income Statement: ") + c.name, 1) + "\r\n\r\n" +
        Lines({kIncomeHeading, kDash129, "4000 Salary              " + Columns(c.salary), kDash129,
               "           Income Totals:" + Columns(c.incomeTotals), "",
               "5000 Groceries           " + Columns(c.groceries), kDash129,
               "          Expense Totals:" + Columns(c.expenseTotals), "", kDash129}) +
        " INCOME - EXPENSE TOTALS:" + Columns(c.overall) +
        std::string("\x12\0\0\0\0\0\0\0\0\0", 10) + "\r\x0C";
    EXPECT_EQ(Printed(), expected);
  }
}

// Checks that the second walk, which passes all 60 income accounts without printing one, does not
// open a further page.
TEST_F(StatementsTest, IncomeStatementOpensPagesBeforeAccountLinesOnly) {
  std::vector<AccountSpec> chart;
  for (int i = 0; i < 60; ++i) {
    // Three-digit numbers keep the titles equally long, so the padding in the expected lines can
    // be written out.
    chart.push_back({"Income " + std::to_string(100 + i), std::to_string(4100 + i), 'R', 'C'});
  }
  HeadlessSession s;
  Start(chart);
  PrintIncomeStatementOf(kActualsOnly);
  const std::string out = Printed();
  // Page 1 holds its header (7 lines) and 52 account lines: at line 59 =
  // 64 - 5 the 53rd account opens page 2.
  const std::string page2 = "\r\x0C" + WideHeader("Income Statement: Actuals Only", 2) +
                            "\r\n\r\n" + Lines({kIncomeHeading, kDash129}) +
                            "4152 Income 152          ";
  // Searches for the last line of page 1 joined to the start of page 2, which proves that nothing
  // is printed between them.
  EXPECT_NE(
      out.find(Lines({"4151 Income 151          " + Columns(std::vector<int>(13, 0))}) + page2),
      std::string::npos);
  EXPECT_EQ(out.find("Page:   3"), std::string::npos);
  // Page 2 holds 7 lines of header and headings, the 8 accounts left over from 52, and 3 lines for
  // each of the two totals blocks, 21 in all.
  EXPECT_EQ(printing::Report.ReportLine, 7 + 8 + 3 + 3);
}

// Needs no database: a zeroed record with type, side and one month filled in is enough for the
// calculation.
TEST(IncomeStatementColumns, SignsPutEachAccountOnItsNormalSide) {
  struct Case {
    char type, side;
    double january;
    double column;
  };
  // Both sides of both types are covered. For the expense on the credit side, -99.5 rounds to -100
  // and the sign change makes it 100.
  const Case cases[] = {
      {'R', 'C', 100.40, 100},
      {'R', 'D', -100.40, 100},  // a revenue with debit side
      {'E', 'D', 99.5, 100},
      {'E', 'C', -99.5, 100},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> account(A::kLength, 0);
    account[A::kType] = static_cast<std::uint8_t>(c.type);
    account[A::kSide] = static_cast<std::uint8_t>(c.side);
    // Amounts are written in their stored six-byte form, because the code under test reads them
    // straight from the record.
    screen::StoreReal48(&account[A::MonthBalance(1)], c.january);
    EXPECT_EQ(IncomeStatementColumns(account.data(), kActualsOnly)[0], c.column)
        << c.type << c.side;
  }
}

TEST_F(StatementsTest, AccountActivityOfOneAccountOverADateRange) {
  HeadlessSession s([] {
    Start(kChart);
    db::CloseDatabase();
    AddTransactions({
        {"000001", "01/15/2024", "R1", "Pay January", {{"Cash", 1000, 0}, {"Salary", 0, 1000}}},
        {"000002",
         "02/10/2024",
         "R2",
         "Split",
         {{"Cash", 50, 0}, {"cash ", 0, 20}, {"Visa", 0, 30}}},
        {"000003", "03/01/2024", "", "Food", {{"Groceries", 30, 0}, {"Cash", 0, 30}}},
    });
    ASSERT_TRUE(db::LoadDefinition("KORUGL", true));
    ASSERT_TRUE(db::OpenDatabase());
    workbench::ShowScreen(1);
    workbench::FirstRecord(true);
    PrintAccountActivity();
    // The general ledger is back where it was.
    EXPECT_EQ(db::Loaded.DatabaseName, "KORUGL");
  });
  // The accounts by title: Accum. Depreciation, Capital, Cash, ...
  s.Press(kKeyDown, kKeyDown, kKeyEnter);
  EXPECT_EQ(s.Text(1, 24, 27), "Start Date ([Cr] for all): ");
  s.Type("02012024");
  s.Press(kKeyEnter);
  EXPECT_EQ(s.Text(1, 24, 25), "End Date ([Cr] for all): ");
  s.Press(kKeyEnter);
  ASSERT_TRUE(s.Ended());

  const std::string blanks20(20, ' ');
  const std::string expected =
      std::string("\x0F\0\0\0\0\0\0\0\0\0", 10) +
      WideHeader("General Ledger Single Account Activity", 1) + "\r\n" +
      Lines({("     Account:  Cash                       Budget/Year:        0.00    Debits YTD:   "
              "      0.00    Debits Forward:        0.00"),
             ("     Account#: 1000                       Budget/Month:       0.00    Credits YTD:  "
              "      0.00    Credits Forward:       0.00"),
             "     Type: A   D/C: D" + std::string(49, ' ') +
                 "Curr Balance:    1500.00    Balance Forward:    1500.00",
             kDash129, "", "", "",
             ("     ENTRY#     DATE     REFERENCE  DESCRIPTION                        DEBIT      "
              "CREDIT      BALANCE    NET TOTAL"),
             ("     ------  ----------  ---------  ------------------------------  ----------  "
              "----------  ----------  ----------"),
             ("     000002  02/10/2024  R2         Split                                50.00  "
              "      0.00       50.00       50.00"),
             ("     000002  02/10/2024  R2         Split                                 0.00  "
              "     20.00      -20.00       30.00"),
             ("     000003  03/01/2024             Food                                  0.00  "
              "     30.00      -30.00        0.00"),
             std::string(68, ' ') + "----------  ----------              ----------"}) +
      std::string(59, ' ') + "TOTALS:       50.00       50.00                    0.00" +
      std::string("\x12\0\0\0\0\0\0\0\0\0", 10) + "\r\x0C";
  EXPECT_EQ(Printed(), expected);
  // Activity lines are 114 characters: 66 of text columns and four amounts.
  const std::size_t line = expected.find("     000003");
  EXPECT_EQ(expected.find("\r\n", line) - line, 114u);
}

// Fifty entries are one more than page 1 can hold, so page 2 carries a single line and its
// headings are easy to compare.
TEST_F(StatementsTest, AccountActivityRepeatsOnlyItsHeadingsOnLaterPages) {
  HeadlessSession s([] {
    Start(kChart);
    db::CloseDatabase();
    std::vector<TransactionSpec> ledger;
    for (int n = 1; n <= 50; ++n) {
      // Two zeros in front of the four digits give an entry number of six places. Each entry
      // debits Cash by 1, so the net total counts the lines.
      ledger.push_back({Number4(n).insert(0, "00"), "01/15/2024", "", "Cash in", {{"Cash", 1, 0}}});
    }
    AddTransactions(ledger);
    ASSERT_TRUE(db::LoadDefinition("KORUGL", true));
    ASSERT_TRUE(db::OpenDatabase());
    workbench::ShowScreen(1);
    PrintAccountActivity();
  });
  // The first three keys choose Cash, and the last two accept both dates as they stand, so the
  // whole ledger is reported.
  s.Press(kKeyDown, kKeyDown, kKeyEnter, kKeyEnter, kKeyEnter);
  ASSERT_TRUE(s.Ended());

  const std::string headings =
      "\r\n\r\n" +
      Lines({"     ENTRY#     DATE     REFERENCE  DESCRIPTION                        DEBIT      "
             "CREDIT      BALANCE    NET TOTAL",
             "     ------  ----------  ---------  ------------------------------  ----------  "
             "----------  ----------  ----------"});
  const std::string out = Printed();
  // Page 1: header 3, account block 5, headings 4; 49 lines reach line 61 = 64 - 3.
  const std::string page2 = "\r\x0C" + WideHeader("General Ledger Single Account Activity", 2);
  const std::size_t at = out.find(page2);
  ASSERT_NE(at, std::string::npos);
  std::string description = "Cash in";
  description.resize(30, ' ');
  // The empty reference still takes its 8 places. The net total of 50 shows that the sum carries
  // on over the page break.
  const std::string line50 = "     000050  01/15/2024  " + std::string(8, ' ') + "   " +
                             description + "        1.00        0.00        1.00       50.00\r\n";
  // Compares the text right behind the page 2 header, so account lines in between would shift it
  // and fail the test.
  EXPECT_EQ(out.substr(at + page2.size(), headings.size() + line50.size()), headings + line50);
  EXPECT_NE(out.find("       49.00\r\n", 0), std::string::npos);
  // The 49th line, with its net total of 49, must still stand on page 1.
  EXPECT_LT(out.find("       49.00\r\n"), at);
  // The account block is printed once, on page 1.
  EXPECT_EQ(out.find("Account#: ", at), std::string::npos);
  // The header of page 2 must occur once only.
  EXPECT_EQ(out.find(page2, at + 1), std::string::npos);
}

}  // namespace
}  // namespace koru::accounting
