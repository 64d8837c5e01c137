/*
 * Checks year-end closing at two levels. The YearEndRules tests call the pure functions on records
 * built in memory, while the YearEndTest cases run the whole CloseYear dialogue in a headless
 * session, pressing keys and then looking at the screen, the stored accounts and the files on
 * disk. Both dialogue tests share one chart and one year of transactions; they differ in whether
 * the closing transaction is added, which decides between refusal and success.
 */
#include "accounting/year_end.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "accounting/accounting_test_support.h"
#include "accounting/posting.h"
#include "platform/headless.h"
#include "platform/key_codes.h"
#include "workbench/workbench_test_fixture.h"

namespace koru::accounting {
namespace {

using namespace koru::accounting::testing;
using platform::HeadlessSession;
using platform::TempDirectory;

// Builds a zeroed record holding just the three fields IncomeStatementAmount reads. The balance is
// stored directly, with no posting behind it, so the other figures stay 0 and don't agree with it.
std::vector<std::uint8_t> Account(char type, char side, double currBalance) {
  std::vector<std::uint8_t> account(A::kLength, 0);
  account[A::kType] = static_cast<std::uint8_t>(type);
  account[A::kSide] = static_cast<std::uint8_t>(side);
  screen::StoreReal48(&account[A::kCurrBalance], currBalance);
  return account;
}

TEST(YearEndRules, IncomeStatementSumIsDebitsMinusCredits) {
  struct Case {
    char type, side;
    double balance, amount;
  };
  const Case cases[] = {
      {'R', 'C', 500, -500}, {'R', 'D', 40, 40},  {'R', 'x', 10, -10},  // R counts as credit side
      {'E', 'D', 300, 300},  {'E', 'C', 25, -25}, {'E', 'x', 10, 10},   // E counts as debit side
      {'A', 'D', 100, 0},    {'L', 'C', 100, 0},  {'O', 'C', 100, 0},
  };
  for (const Case& c : cases) {
    auto account = Account(c.type, c.side, c.balance);
    EXPECT_EQ(IncomeStatementAmount(account.data()), c.amount) << c.type << c.side;
  }
}

TEST(YearEndRules, TheSumIsZeroWhenItRoundsToZeroCents) {
  EXPECT_TRUE(NetIncomeIsZero(0.0));
  EXPECT_TRUE(NetIncomeIsZero(0.004));
  EXPECT_TRUE(NetIncomeIsZero(-0.004));
  // 0.006 rounds to a whole cent, 0.01. The samples keep clear of 0.005, where the outcome would
  // hang on how the fraction is held in binary.
  EXPECT_FALSE(NetIncomeIsZero(0.006));
  EXPECT_FALSE(NetIncomeIsZero(-0.006));
  EXPECT_FALSE(NetIncomeIsZero(-200));
}

TEST(YearEndRules, ClosingAnAccountCarriesItsYearForward) {
  std::vector<std::uint8_t> asset(A::kLength, 0);
  asset[A::kType] = 'A';
  asset[A::kSide] = 'D';
  screen::StoreReal48(&asset[A::kDebitsForward], 400);
  screen::StoreReal48(&asset[A::kCreditsForward], 300);
  screen::StoreReal48(&asset[A::kBalanceForward], 100);
  // Month 1 receives 50 debit and 20 credit, so the year-to-date figures become 400 + 50 = 450 and
  // 300 + 20 = 320, and the balance 100 + 50 - 20 = 130.
  PostToAccount(asset.data(), 1, 50, 20);
  CloseAccountRecord(asset.data());
  EXPECT_EQ(DecodeAmount(&asset[A::kDebitsForward]), 450);
  EXPECT_EQ(DecodeAmount(&asset[A::kCreditsForward]), 320);
  EXPECT_EQ(DecodeAmount(&asset[A::kBalanceForward]), 130);
  // The months are now 0, so the 130 comes from the forward balance alone: an asset account starts
  // the new year where the old one ended.
  EXPECT_EQ(DecodeAmount(&asset[A::kCurrBalance]), 130);
  EXPECT_EQ(DecodeAmount(&asset[A::MonthDebits(1)]), 0);
  EXPECT_EQ(DecodeAmount(&asset[A::MonthBalance(1)]), 0);

  // A revenue account keeps the closed year in its forward fields, for
  // reference only; its new year starts at 0.
  std::vector<std::uint8_t> revenue(A::kLength, 0);
  revenue[A::kType] = 'R';
  revenue[A::kSide] = 'C';
  PostToAccount(revenue.data(), 6, 0, 500);
  CloseAccountRecord(revenue.data());
  EXPECT_EQ(DecodeAmount(&revenue[A::kBalanceForward]), 500);
  EXPECT_EQ(DecodeAmount(&revenue[A::kCreditsForward]), 500);
  EXPECT_EQ(DecodeAmount(&revenue[A::kCurrBalance]), 0);
  EXPECT_EQ(DecodeAmount(&revenue[A::kCreditsYtd]), 0);
}

// GoogleTest builds a new fixture for each test, and dir is constructed before SetUp runs, so the
// temporary directory exists when the definitions are copied.
class YearEndTest : public ::testing::Test {
 protected:
  void SetUp() override { CopyAccountingDefinitions(); }
  TempDirectory dir;
};

// The last number is the opening balance, 0 when left out. Cash and Equity both open at 100, so
// the books balance. The closing test reads the stored accounts by position in this order.
const std::vector<AccountSpec> kChart = {
    {"Cash", "1000", 'A', 'D', 100},
    {"Equity", "3000", 'O', 'C', 100},
    {"Salary", "4000", 'R', 'C'},
    {"Groceries", "5000", 'E', 'D'},
};

// Each entry gives an account, its debit and its credit. The year leaves Salary at 500 and
// Groceries at 300, an income of 200 that no equity account has received yet.
const std::vector<TransactionSpec> kYear = {
    {"000001", "02/01/2024", "", "Pay", {{"Cash", 500, 0}, {"Salary", 0, 500}}},
    {"000002", "02/02/2024", "", "Food", {{"Groceries", 300, 0}, {"Cash", 0, 300}}},
};
// Brings Salary and Groceries back to 0 and moves the difference, 500 - 300 = 200, to Equity; its
// debits and credits are both 500.
const TransactionSpec kClosing = {"000003",
                                  "12/31/2024",
                                  "",
                                  "Close",
                                  {{"Salary", 500, 0}, {"Groceries", 0, 300}, {"Equity", 0, 200}}};

TEST_F(YearEndTest, RefusedWhileRevenueAndExpensesDoNotNetToZero) {
  HeadlessSession s([] {
    workbench::testing::StartServices();
    AddAccounts(kChart);
    AddTransactions(kYear);
    RunPosting(kPostNewTransactions);
    CloseYear();  // No to the second question
    CloseYear();
  });
  EXPECT_EQ(s.RowTrimmed(24), " Are you sure you want to perform Year-end closing? (Y/N)");
  s.Press('Y');
  EXPECT_EQ(s.RowTrimmed(24), " Have you stored the Account and G/L databases? (Y/N)");
  // N ends the first CloseYear at its second question; the two Y answers belong to the second call
  // and bring it to its third question.
  s.Press('N', 'Y', 'Y');
  EXPECT_EQ(s.RowTrimmed(24), " Last chance to abort Year-end closing, Ok to continue? (Y/N)");
  s.Press('Y');
  // Revenue 500 and expenses 300: the sum is -200.
  EXPECT_EQ(s.RowTrimmed(24),
            " Net Income must be posted to an Equity (Owner) account (press any key)");
  // Read while the message still waits for a key, after posting has changed the accounts, so the
  // later comparison covers just what CloseYear does once the key is pressed.
  const auto before = workbench::testing::ReadWholeFile("KORUACCT.DB");
  s.Press(kKeySpace);
  ASSERT_TRUE(s.Ended());
  EXPECT_EQ(workbench::testing::ReadWholeFile("KORUACCT.DB"), before);
  EXPECT_TRUE(std::filesystem::exists("KORUGL.DB"));
}

TEST_F(YearEndTest, ClosesTheYearAndDeletesTheLedger) {
  HeadlessSession s([] {
    workbench::testing::StartServices();
    AddAccounts(kChart);
    std::vector<TransactionSpec> year = kYear;
    year.push_back(kClosing);
    AddTransactions(year);
    RunPosting(kPostNewTransactions);
    // Entered after posting and never posted: lost with the ledger.
    AddTransactions({{"000004", "12/31/2024", "", "Late", {{"Cash", 0, 1}, {"Equity", 1, 0}}}});
    CloseYear();
  });
  // Three answers are enough to end the session: Salary gives 0 and Groceries gives 0, so the
  // net-income message, which would wait for another key, doesn't appear.
  s.Press('Y', 'Y', 'Y');
  ASSERT_TRUE(s.Ended());
  const auto accounts = ReadStoredAccounts();
  ASSERT_EQ(accounts.size(), 4u);
  // Cash: forward 100 (debits and credits forward 0) + 500 - 300.
  EXPECT_EQ(accounts[0].forward[0], 500);
  EXPECT_EQ(accounts[0].forward[1], 300);
  // It would be 299 had transaction 000004, which credits Cash with 1, been posted.
  EXPECT_EQ(accounts[0].forward[2], 300);
  EXPECT_EQ(accounts[0].ytd[2], 300);
  EXPECT_EQ(accounts[1].forward[2], 300);  // equity 100 + 200
  EXPECT_EQ(accounts[2].forward[2], 0);    // salary 500 - 500
  // The balance is 0, yet the debit side keeps the 500 from the closing transaction, since debits
  // and credits are carried forward separately.
  EXPECT_EQ(accounts[2].forward[0], 500);
  EXPECT_EQ(accounts[3].ytd[2], 0);
  for (const StoredAccount& a : accounts) {
    for (const auto& month : a.months) {
      EXPECT_EQ(month[0], 0);
      EXPECT_EQ(month[1], 0);
      EXPECT_EQ(month[2], 0);
    }
  }
  EXPECT_FALSE(std::filesystem::exists("KORUGL.DB"));
  EXPECT_FALSE(std::filesystem::exists("KORUGL.K01"));
  // The definition file survives because DeleteGeneralLedger removes only the data file and the
  // key files.
  EXPECT_TRUE(std::filesystem::exists("KORUGL.DBD"));
  EXPECT_TRUE(std::filesystem::exists("KORUACCT.K01"));
}

}  // namespace
}  // namespace koru::accounting
