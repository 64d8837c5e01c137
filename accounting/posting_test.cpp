#include "accounting/posting.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "accounting/accounting_test_support.h"
#include "accounting/compute.h"
#include "accounting/year_end.h"
#include "platform/headless.h"
#include "platform/key_codes.h"
#include "platform/process_test_support.h"
#include "platform/test_support.h"
#include "workbench/workbench_test_fixture.h"

namespace koru::accounting {
namespace {

using namespace koru::accounting::testing;
using platform::HeadlessSession;
using platform::TempDirectory;

// ---- Pure rules on records ----

TEST(PostingRules, MonthOfTheTransactionDate) {
  struct Case {
    const char* date;
    int month;
  };
  const Case cases[] = {
      {"01/31/2024", 1},  {"03/15/2024", 3},
      {"12/01/2024", 12}, {"00/00/0000", 1},  // the empty date posts to January
      {"13/01/2024", 1},  // only a damaged record holds this; never outside the months
  };
  for (const Case& c : cases) EXPECT_EQ(PostingMonth(c.date), c.month) << c.date;
}

// One account, the lines posted to it and the figures expected afterwards. The side sets the sign
// of a balance: 'D' counts debits minus credits, 'C' credits minus debits.
struct PostCase {
  const char* what;
  char type, side;
  double balanceForward;
  std::vector<std::pair<double, double>> lines;  // posted in March
  double marchBalance, debitsYtd, creditsYtd, currBalance;
};

// The forward balance counts only for balance-sheet types: the asset ends at 100 + 50 - 20 = 130
// and the liability at 10 - 5 + 40.1 = 45.1, while the revenue account ignores its forward 999 and
// ends at 120.25.
TEST(PostingRules, LinesAddToTheMonthAndTheYearToDate) {
  const std::vector<PostCase> cases = {
      {"expense, debit side", 'E', 'D', 0, {{50, 0}}, 50, 50, 0, 50},
      {"revenue, credit side", 'R', 'C', 999, {{0, 120.25}}, 120.25, 0, 120.25, 120.25},
      {"asset from its forward balance", 'A', 'D', 100, {{50, 20}}, 30, 50, 20, 130},
      {"two lines on one account add up", 'L', 'C', 10, {{5, 0}, {0, 40.1}}, 35.1, 5, 40.1, 45.1},
  };
  std::vector<std::uint8_t> account(A::kLength);
  for (const PostCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The buffer is shared by all cases, so the figures of the case before must go first or they
    // would add to this one.
    std::fill(account.begin(), account.end(), 0);
    account[A::kType] = static_cast<std::uint8_t>(c.type);
    account[A::kSide] = static_cast<std::uint8_t>(c.side);
    screen::StoreReal48(&account[A::kBalanceForward], c.balanceForward);
    ComputeAccountRecord(account.data());
    for (auto [debit, credit] : c.lines) PostToAccount(account.data(), 3, debit, credit);
    // Compared with a tolerance because amounts are stored as Real48, which cannot hold a value
    // such as 40.1 exactly.
    EXPECT_NEAR(DecodeAmount(&account[A::MonthBalance(3)]), c.marchBalance, 1e-9);
    EXPECT_NEAR(DecodeAmount(&account[A::kDebitsYtd]), c.debitsYtd, 1e-9);
    EXPECT_NEAR(DecodeAmount(&account[A::kCreditsYtd]), c.creditsYtd, 1e-9);
    EXPECT_NEAR(DecodeAmount(&account[A::kCurrBalance]), c.currBalance, 1e-9);
    // The neighbouring month must stay at 0, which would show a month offset that is wrong by one.
    EXPECT_EQ(DecodeAmount(&account[A::MonthDebits(2)]), 0.0);
  }
}

// The record is not wiped between types: each round stores the forward values and the monthly
// budget again, and the clearing at the end of the round before has already emptied the months.
TEST(PostingRules, ClearingFallsBackToTheForwardValues) {
  std::vector<std::uint8_t> account(A::kLength, 0);
  for (char type : {'A', 'L', 'O', 'R', 'E'}) {
    SCOPED_TRACE(type);
    account[A::kType] = static_cast<std::uint8_t>(type);
    account[A::kSide] = 'D';
    screen::StoreReal48(&account[A::kDebitsForward], 70);
    screen::StoreReal48(&account[A::kCreditsForward], 30);
    screen::StoreReal48(&account[A::kBalanceForward], 40);
    screen::StoreReal48(&account[A::kBudgetMonth], 5);
    // Months 1 and 12 are the ends of the range, so a clearing loop that misses the first or the
    // last month leaves 11 or 4 behind.
    PostToAccount(account.data(), 1, 11, 0);
    PostToAccount(account.data(), 12, 0, 4);
    ClearAccountMonths(account.data());
    // These three types carry their forward values into the new year; revenue and expense accounts
    // start again at 0.
    const bool balanceSheet = type == 'A' || type == 'L' || type == 'O';
    EXPECT_EQ(DecodeAmount(&account[A::kCurrBalance]), balanceSheet ? 40 : 0);
    EXPECT_EQ(DecodeAmount(&account[A::kDebitsYtd]), balanceSheet ? 70 : 0);
    EXPECT_EQ(DecodeAmount(&account[A::kBalanceForward]), 40);  // untouched
    // The recomputation also derives the yearly budget from the monthly one: 12 x 5 = 60.
    EXPECT_EQ(DecodeAmount(&account[A::kBudgetYear]), 60);
    for (int m = 1; m <= 12; ++m) {
      for (int at : {A::MonthDebits(m), A::MonthCredits(m), A::MonthBalance(m)}) {
        // Looks at the first byte of the stored number rather than the decoded value: in a Real48
        // this is the exponent, and 0 there means the number is 0.
        ASSERT_EQ(account[at], 0) << "month " << m << " must be exactly 0";
      }
    }
  }
}

// ---- Posting over the two databases ----

const std::vector<AccountSpec> kChart = {
    {"Cash", "1000", 'A', 'D', 500},
    {"Groceries", "5000", 'E', 'D'},
    {"Salary", "4000", 'R', 'C'},
};

// Matches by prefix, so blanks after a stored title do not matter; the first match wins and no
// match gives nullptr. The pointer leads into `accounts`, which must live as long as the result is
// used.
const StoredAccount* Find(const std::vector<StoredAccount>& accounts, const std::string& title) {
  for (const StoredAccount& a : accounts) {
    if (a.title.rfind(title, 0) == 0) return &a;
  }
  return nullptr;
}

class PostingTest : public ::testing::Test {
 protected:
  // The member `dir` is constructed before SetUp runs, so the definitions are copied into the
  // fresh directory.
  void SetUp() override { CopyAccountingDefinitions(); }
  TempDirectory dir;
};

// Entry 1 carries the trailing `true`, which stores it as already posted. Posting walks back over
// entries 4, 3 and 2 and stops there.
TEST_F(PostingTest, NewTransactionsPostsTheUnpostedRunAtTheEnd) {
  HeadlessSession s([] {
    workbench::testing::StartServices();
    AddAccounts(kChart);
    // Entry 3 holds the special lines: an account name with blanks around it still finds
    // Groceries, two lines on one account add up to 50 + 5, and the line without an account is
    // unused, so its 99 reaches no figure.
    AddTransactions({
        {"000001", "01/05/2024", "", "Old", {{"Cash", 0, 7}, {"Groceries", 7, 0}}, true},
        {"000002", "00/00/0000", "", "Undated", {{"Cash", 0, 20}, {"Groceries", 20, 0}}},
        {"000003",
         "03/10/2024",
         "",
         "Two lines",
         {{" Groceries ", 50, 0}, {"Groceries", 5, 0}, {"", 99, 99}, {"Cash", 0, 55}}},
        {"000004", "03/31/2024", "", "Pay", {{"Cash", 1000, 0}, {"Salary", 0, 1000}}},
    });
    RunPosting(kPostNewTransactions);
  });
  ASSERT_TRUE(s.Ended());
  const auto accounts = ReadStoredAccounts();
  const StoredAccount* cash = Find(accounts, "Cash");
  const StoredAccount* food = Find(accounts, "Groceries");
  const StoredAccount* salary = Find(accounts, "Salary");
  ASSERT_TRUE(cash && food && salary);
  // Entry 1 was posted before: its 7 never arrives a second time.
  EXPECT_EQ(food->months[0][0], 20);  // the undated transaction in January
  EXPECT_EQ(food->months[2][0], 55);  // both lines of entry 3 in March
  // January 20 plus March 55.
  EXPECT_EQ(food->ytd[2], 75);
  EXPECT_EQ(cash->months[2][1], 55);
  EXPECT_EQ(cash->months[2][0], 1000);
  EXPECT_EQ(cash->ytd[2], 500 - 20 + 1000 - 55);
  EXPECT_EQ(salary->months[2][2], 1000);
  EXPECT_EQ(ReadPostedFlags(), (std::vector<bool>{true, true, true, true}));
}

// Both accounts start with monthly figures that no transaction explains, and entry 1 is already
// marked posted. Reconstruction must drop those figures and still post entry 1 again.
TEST_F(PostingTest, ReconstructionRebuildsEveryAccountFromTheWholeLedger) {
  HeadlessSession s([] {
    workbench::testing::StartServices();
    AddAccounts({{"Cash", "1000", 'A', 'D', 500, 0, 0, 0, {{999, 1}}},
                 {"Groceries", "5000", 'E', 'D', 300, 0, 0, 0, {{0, 0}, {42, 0}}}});
    AddTransactions({
        {"000001", "01/05/2024", "", "", {{"Cash", 0, 7}, {"Groceries", 7, 0}}, true},
        {"000002", "02/05/2024", "", "", {{"Cash", 0, 3}, {"Groceries", 3, 0}}},
    });
    RunPosting(kPostReconstruction);
  });
  ASSERT_TRUE(s.Ended());
  const auto accounts = ReadStoredAccounts();
  const StoredAccount* cash = Find(accounts, "Cash");
  const StoredAccount* food = Find(accounts, "Groceries");
  ASSERT_TRUE(cash && food);
  EXPECT_EQ(cash->months[0][0], 0);  // the stale 999 is gone
  EXPECT_EQ(cash->months[0][1], 7);
  EXPECT_EQ(cash->ytd[2], 490);  // forward 500 - 7 - 3
  // The stale 42 in February is gone and only the 3 of entry 2 has arrived.
  EXPECT_EQ(food->months[1][0], 3);
  EXPECT_EQ(food->ytd[2], 10);  // an expense starts the year at 0, not at its forward 300
  EXPECT_EQ(ReadPostedFlags(), (std::vector<bool>{true, true}));
}

TEST_F(PostingTest, AskingFirstAndNothingToPost) {
  HeadlessSession s([] {
    workbench::testing::StartServices();
    AddAccounts(kChart);
    AddTransactions({
        {"000001", "01/05/2024", "", "", {{"Cash", 0, 7}, {"Groceries", 7, 0}}},
        {"000002", "01/06/2024", "", "", {{"Cash", 0, 1}, {"Groceries", 1, 0}}, true},
    });
    // Two calls for two passes through the questions: the first is answered with N, the second
    // with Y.
    PostTransactions();
    PostTransactions();
  });
  EXPECT_EQ(s.Text(32, 17, 20), "│ POSTING OPTIONS  │");
  EXPECT_EQ(s.Text(32, 19, 20), "│ New Transactions │");
  EXPECT_EQ(s.Text(32, 20, 20), "│ Reconstruction   │");
  s.Press(kKeyEnter);
  EXPECT_EQ(s.RowTrimmed(24), " Are your sure you want to post transactions now? (Y/N)");
  s.Press('N');  // nothing happens
  s.Press(kKeyEnter, 'Y');
  // The last transaction in entry order is posted: New Transactions stops
  // there, although entry 1 is not posted.
  EXPECT_EQ(s.RowTrimmed(24), " No general ledger records available to post (press any key)");
  s.Press(kKeySpace);
  ASSERT_TRUE(s.Ended());
  EXPECT_EQ(ReadPostedFlags(), (std::vector<bool>{false, true}));
  // Still the forward balance: neither answer changed an account.
  EXPECT_EQ(Find(ReadStoredAccounts(), "Cash")->ytd[2], 500);
}

// Posting starts at the last entry, where Dining and Fun are missing. That ends the run, so entry
// 1 stays unposted too, although both of its accounts exist.
TEST_F(PostingTest, AMissingAccountPostsNothingOfItsTransaction) {
  HeadlessSession s([] {
    workbench::testing::StartServices();
    AddAccounts(kChart);
    AddTransactions({
        {"000001", "01/05/2024", "", "", {{"Cash", 0, 7}, {"Groceries", 7, 0}}},
        {"000002", "02/05/2024", "", "", {{"Cash", 0, 9}, {"Dining", 4, 0}, {"Fun", 5, 0}}},
    });
    RunPosting(kPostNewTransactions);
  });
  // Each missing line is named; Cash, which exists, gets nothing.
  EXPECT_EQ(s.RowTrimmed(24),
            " Dining               not found, add to accounts & reconstruct (press any key)");
  s.Press(kKeySpace);
  EXPECT_EQ(s.RowTrimmed(24),
            " Fun                  not found, add to accounts & reconstruct (press any key)");
  s.Press(kKeySpace);
  ASSERT_TRUE(s.Ended());
  const auto accounts = ReadStoredAccounts();
  EXPECT_EQ(Find(accounts, "Cash")->ytd[1], 0);
  EXPECT_EQ(Find(accounts, "Groceries")->ytd[0], 0);
  EXPECT_EQ(ReadPostedFlags(), (std::vector<bool>{false, false}));
}

// Reconstruction gives up when there is no account to clear, before it touches the ledger, so the
// transaction keeps its unposted flag.
TEST_F(PostingTest, ReconstructionWithoutAccountsLeavesTheLedgerAlone) {
  HeadlessSession s([] {
    workbench::testing::StartServices();
    AddAccounts({});
    AddTransactions({{"000001", "01/05/2024", "", "", {{"Cash", 0, 7}}}});
    RunPosting(kPostReconstruction);
  });
  EXPECT_EQ(s.RowTrimmed(24), " No accounts found for posting (press any key)");
  s.Press(kKeySpace);
  ASSERT_TRUE(s.Ended());
  EXPECT_EQ(ReadPostedFlags(), (std::vector<bool>{false}));
}

// Posting opens and closes both books on the way; with either open in
// another copy of the program it does not start, and neither book changes.
// The year-end closing, which closes the accounts and deletes the ledger,
// the same.
TEST_F(PostingTest, WithABookInUseElsewhereNeitherBookChanges) {
  {
    HeadlessSession seed([] {
      workbench::testing::StartServices();
      AddAccounts(kChart);
      AddTransactions({{"000001", "03/05/2024", "", "", {{"Cash", 0, 7}, {"Groceries", 7, 0}}}});
    });
  }
  const std::vector<std::uint8_t> accounts = platform::testing::ReadWholeFile("KORUACCT.DB");
  const std::vector<std::uint8_t> ledger = platform::testing::ReadWholeFile("KORUGL.DB");
  for (const char* base : {"KORUACCT", "KORUGL"}) {
    SCOPED_TRACE(base);
    platform::testing::OtherProcess other([base] {
      static dbengine::DatabaseClaim claim;
      return static_cast<int>(claim.Claim(base));
    });
    ASSERT_EQ(other.result(), static_cast<int>(platform::LockResult::kLocked));
    const std::string inUse = std::string(" Database ") + base +
                              ".DB is in use by another copy of the program (press any key)";
    {
      HeadlessSession s([] { RunPosting(kPostReconstruction); });
      EXPECT_EQ(s.RowTrimmed(24), inUse);
      s.Press(kKeySpace);
      EXPECT_TRUE(s.Ended());
    }
    {
      HeadlessSession s([] { CloseYear(); });
      s.Press('Y', 'Y', 'Y');
      EXPECT_EQ(s.RowTrimmed(24), inUse);
      s.Press(kKeySpace);
      EXPECT_TRUE(s.Ended());
    }
    EXPECT_EQ(platform::testing::ReadWholeFile("KORUACCT.DB"), accounts);
    EXPECT_EQ(platform::testing::ReadWholeFile("KORUGL.DB"), ledger);
    EXPECT_FALSE(std::filesystem::exists("KORUACCT.JNL"));
    EXPECT_FALSE(std::filesystem::exists("KORUGL.JNL"));
  }
  // Once the other copy has ended, posting goes ahead.
  HeadlessSession s([] { RunPosting(kPostNewTransactions); });
  EXPECT_TRUE(s.Ended());
  EXPECT_EQ(ReadPostedFlags(), (std::vector<bool>{true}));
}

}  // namespace
}  // namespace koru::accounting
