// A household's books kept for a year through the whole program, as a user
// would: from the main menu's Account item, a chart of accounts entered on
// the form, a standard entry, transactions entered with F3 and F4, posting,
// the trial balance and the balance sheet printed, the net income closed to
// equity and the year closed. The figures are checked against sums the test
// computes itself from the amounts it typed, and the account files are read
// back with the independent reader.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "accounting/accounting_test_support.h"
#include "platform/headless.h"
#include "platform/key_codes.h"
#include "platform/printer.h"
#include "platform/system.h"
#include "printing/printing_test_support.h"
#include "shell/shell.h"

namespace koru::accounting {
namespace {

using namespace koru::accounting::testing;
using platform::HeadlessSession;
using platform::TempDirectory;

// A stored amount keeps 39 bits of fraction: 3299.55 is held to within
// about 4E-9.
constexpr double kStoredPrecision = 1e-6;

struct Line {
  const char* account;
  double debit, credit;
};

class BooksTest : public printing::PrintingTest {
 protected:
  void SetUp() override {
    printing::PrintingTest::SetUp();
    CopyAccountingDefinitions();
    platform::SetFreeDiskSpaceForTest(1000 * 296);
  }
  void TearDown() override {
    platform::SetFreeDiskSpaceForTest(UINT64_MAX);
    printing::PrintingTest::TearDown();
  }

  // Types an amount into the field under the cursor and moves on.
  void Amount(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    s.Type(text);
    s.Press(kKeyEnter);
  }

  // On the account form (Enter mode): one account, stored with F6.
  void EnterAccount(const char* title, const char* number, const char* typeAndSide,
                    const char* balanceForward) {
    s.Type(title);
    s.Press(kKeyEnter);
    s.Type(number);                            // four characters: on to Type
    s.Type(typeAndSide);                       // one character each: on to Budget/Month
    s.Press(kKeyEnter, kKeyEnter, kKeyEnter);  // Budget/Month, Debits and Credits forward
    s.Type(balanceForward);
    s.Press(kKeyF6);
  }

  std::string Printed() const { return printing::ReadWholeText("LPT1.PRN"); }

  TempDirectory dir;
  HeadlessSession s;
};

TEST_F(BooksTest, AYearFromTheChartOfAccountsToTheClosing) {
  s.Start([] { shell::RunProgram(); });
  s.Press('A');
  ASSERT_EQ(s.Text(2, 22, 11), "ACCOUNTING:") << s.Screen();

  // The chart of accounts.
  s.Press('A', 'Y', 'E');
  EnterAccount("Cash", "1000", "AD", "1000");
  EnterAccount("Equity", "3000", "OC", "1000");
  EnterAccount("Salary", "4000", "RC", "");
  EnterAccount("Groceries", "5000", "ED", "");
  s.Press(kKeyEsc, 'Y', 'Q');
  EXPECT_EQ(ReadStoredAccounts().size(), 4u) << s.Screen();

  // One standard entry.
  s.Press('S');
  ASSERT_EQ(s.Text(12, 4, 37), "STANDARD GENERAL LEDGER TRANSACTION #") << s.Screen();
  s.Type("Weekly food");
  s.Press(kKeyEnter);
  s.Type("Groceries");
  s.Press(kKeyEnter);
  Amount(120.35);
  s.Press(kKeyEnter);
  s.Type("Cash");
  s.Press(kKeyEnter, kKeyEnter);
  Amount(120.35);
  s.Press(kKeyF10);

  // The transactions: the first with F3, the second with F4, the third typed.
  s.Press('G', 'Y', 'E');
  ASSERT_EQ(s.Text(18, 4, 6), "000001") << s.Screen();
  s.Type("03012024");  // on to Reference
  s.Type("PAY");
  s.Press(kKeyEnter);
  s.Type("March pay");
  s.Press(kKeyEnter);
  s.Type("Ca");
  s.Press(kKeyF3, kKeyEnter);  // the table opens on Cash
  EXPECT_EQ(s.Text(18, 9, 20), "Cash                ") << s.Screen();
  Amount(2500);
  s.Press(kKeyEnter);
  s.Type("Salary");
  s.Press(kKeyEnter, kKeyEnter);
  s.Type("2500");
  s.Press(kKeyF6);
  ASSERT_EQ(s.Text(18, 4, 6), "000002") << s.Screen();
  s.Type("03052024");
  s.Press(kKeyEnter, kKeyF4, kKeyEnter);
  EXPECT_EQ(s.Text(18, 6, 11), "Weekly food") << s.Screen();
  s.Press(kKeyF6);
  s.Type("04102024");
  s.Press(kKeyEnter);
  s.Type("Market");
  s.Press(kKeyEnter);
  s.Type("Groceries");
  s.Press(kKeyEnter);
  Amount(80.10);
  s.Press(kKeyEnter);
  s.Type("Cash");
  s.Press(kKeyEnter, kKeyEnter);
  s.Type("80.10");
  s.Press(kKeyF10);
  s.Press('Q');
  ASSERT_EQ(s.Text(2, 22, 11), "ACCOUNTING:") << s.Screen();

  // Posting.
  s.Press('P', kKeyEnter, 'Y');
  ASSERT_EQ(s.Text(2, 22, 11), "ACCOUNTING:") << s.Screen();
  EXPECT_EQ(ReadPostedFlags(), (std::vector<bool>{true, true, true}));

  // The figures, computed here from what was typed.
  const Line typed[] = {{"Cash", 2500, 0},   {"Salary", 0, 2500},     {"Groceries", 120.35, 0},
                        {"Cash", 0, 120.35}, {"Groceries", 80.10, 0}, {"Cash", 0, 80.10}};
  auto sum = [&](const std::string& account, bool debit) {
    double total = 0;
    for (const Line& l : typed) {
      if (account == l.account) total += debit ? l.debit : l.credit;
    }
    return total;
  };
  const double cash = 1000 + sum("Cash", true) - sum("Cash", false);
  const double salary = sum("Salary", false) - sum("Salary", true);
  const double groceries = sum("Groceries", true) - sum("Groceries", false);
  const auto accounts = ReadStoredAccounts();
  ASSERT_EQ(accounts.size(), 4u);
  EXPECT_NEAR(accounts[0].ytd[2], cash, kStoredPrecision);
  EXPECT_NEAR(accounts[0].months[2][1], 120.35, kStoredPrecision);  // March credits
  EXPECT_NEAR(accounts[0].months[3][1], 80.10, kStoredPrecision);   // April credits
  EXPECT_NEAR(accounts[2].ytd[2], salary, kStoredPrecision);
  EXPECT_NEAR(accounts[3].ytd[2], groceries, kStoredPrecision);

  // The trial balance and the balance sheet from the accounts' report menu.
  s.Press('A', 'R', 'T');
  s.Press('R', 'B');
  s.Press('Q');
  const std::string printed = Printed();
  char totals[128];
  std::snprintf(totals, sizeof totals, "%28sTOTALS: %14.2f%13.2f\r\n", "", cash + groceries,
                1000 + salary);
  EXPECT_NE(printed.find(totals), std::string::npos) << printed;
  char net[128];
  std::snprintf(net, sizeof net, "               Net Income/Loss     %22.2f\r\n",
                salary - groceries);
  EXPECT_NE(printed.find(net), std::string::npos) << printed;
  char assets[128];
  std::snprintf(assets, sizeof assets,
                "                     TOTAL ASSETS-LIABILITIES: %10.2f\r\x0C", cash);
  EXPECT_NE(printed.find(assets), std::string::npos) << printed;

  // Year-end is refused until the net income is posted to equity.
  s.Press('Y', 'Y', 'Y', 'Y');
  EXPECT_EQ(s.RowTrimmed(24),
            " Net Income must be posted to an Equity (Owner) account (press any key)");
  s.Press(kKeySpace);
  s.Press('G', 'E');
  s.Type("12312024");
  s.Press(kKeyEnter);
  s.Type("Closing");
  s.Press(kKeyEnter);
  s.Type("Salary");
  s.Press(kKeyEnter);
  Amount(salary);
  s.Press(kKeyEnter);
  s.Type("Groceries");
  s.Press(kKeyEnter, kKeyEnter);
  Amount(groceries);
  s.Type("Equity");
  s.Press(kKeyEnter, kKeyEnter);
  char rest[32];
  std::snprintf(rest, sizeof rest, "%.2f", salary - groceries);
  s.Type(rest);
  s.Press(kKeyF10, 'Q');
  s.Press('P', kKeyEnter, 'Y');
  EXPECT_EQ(ReadPostedFlags(), (std::vector<bool>{true, true, true, true})) << s.Screen();
  s.Press('Y', 'Y', 'Y', 'Y');
  ASSERT_EQ(s.Text(2, 22, 11), "ACCOUNTING:") << s.Screen();

  const auto closed = ReadStoredAccounts();
  ASSERT_EQ(closed.size(), 4u);
  EXPECT_NEAR(closed[0].forward[2], cash, kStoredPrecision);
  EXPECT_NEAR(closed[0].ytd[2], cash, kStoredPrecision);
  EXPECT_NEAR(closed[1].forward[2], 1000 + salary - groceries, kStoredPrecision);
  EXPECT_EQ(closed[2].ytd[2], 0);
  EXPECT_EQ(closed[3].ytd[2], 0);
  EXPECT_FALSE(std::filesystem::exists("KORUGL.DB"));
  s.Press('Q', 'Q');
  EXPECT_TRUE(s.Ended());
}

}  // namespace
}  // namespace koru::accounting
