// Posting and year-end closing stopped by a crash at every point where they
// touch the disk (a kill, or a power loss that drops what was not synced):
// after a restart the accounts hold a transaction's lines all together or
// not at all, a transaction is marked posted exactly when its lines are in
// the accounts, and the year is closed for every account, with the general
// ledger emptied, or for none.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "accounting/accounting_test_support.h"
#include "accounting/posting.h"
#include "accounting/year_end.h"
#include "platform/headless.h"
#include "platform/stored_files.h"
#include "workbench/workbench_test_fixture.h"

namespace koru::accounting {
namespace {

using namespace koru::accounting::testing;
using platform::HeadlessSession;
using platform::TempDirectory;

using Files = std::map<std::string, std::vector<std::uint8_t>>;

Files SaveFiles() {
  Files files;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    files[entry.path().filename().string()] =
        workbench::testing::ReadWholeFile(entry.path().string());
  }
  return files;
}

void RestoreFiles(const Files& files) {
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    std::filesystem::remove(entry.path());
  }
  for (const auto& [name, bytes] : files) {
    std::ofstream out(name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
}

// Opens and closes both databases, which applies what their journals hold.
void Reopen() {
  db::InitRecordLayer();
  db::InitDatabaseLayer();
  for (const char* base : {"KORUACCT", "KORUGL"}) {
    if (!std::filesystem::exists(std::string(base) + ".DB")) continue;
    ASSERT_TRUE(db::LoadDefinition(base, false));
    ASSERT_TRUE(db::OpenDatabase());
    db::CloseDatabase();
  }
}

const std::vector<AccountSpec> kChart = {
    {"Cash", "1000", 'A', 'D', 500},
    {"Groceries", "5000", 'E', 'D'},
    {"Equity", "3000", 'O', 'C', 500},
};

// Runs op once unarmed to count its points, then again crashed at every
// point with and without a power loss; check(completed, durable) looks at the
// restarted files, knowing whether the run got through and whether one of
// its commits reached the disk before the crash.
template <typename Op, typename Check>
void CrashAtEveryPoint(Op op, Check check) {
  const Files start = SaveFiles();
  db::InitRecordLayer();
  db::InitDatabaseLayer();
  platform::ArmCrashForTest(1 << 30, false);
  op();
  const int points = platform::CrashPointsSeen();
  platform::SimulateRestartForTest();
  ASSERT_GT(points, 2);
  for (bool powerLoss : {true, false}) {
    for (int point = 1; point <= points + 1; ++point) {
      SCOPED_TRACE((powerLoss ? "power loss at point " : "kill at point ") + std::to_string(point) +
                   " of " + std::to_string(points));
      RestoreFiles(start);
      db::InitRecordLayer();
      db::InitDatabaseLayer();
      platform::ArmCrashForTest(point, powerLoss);
      op();
      const bool durable = platform::DurableCommitsSinceArming() > 0;
      platform::SimulateRestartForTest();
      Reopen();
      check(point > points, durable);
    }
  }
}

TEST(AccountingCrash, APostedTransactionIsWholeInTheAccounts) {
  TempDirectory dir;
  HeadlessSession s;
  CopyAccountingDefinitions();
  workbench::testing::StartServices();
  AddAccounts(kChart);
  AddTransactions({{"000001",
                    "02/01/2024",
                    "",
                    "Food",
                    {{"Groceries", 30, 0}, {"Groceries", 12.5, 0}, {"Cash", 0, 42.5}}}});
  CrashAtEveryPoint([] { RunPosting(kPostNewTransactions); },
                    [](bool completed, bool) {
                      const auto accounts = ReadStoredAccounts();
                      ASSERT_EQ(accounts.size(), 3u);
                      const double cash = accounts[0].months[1][1];
                      const double food = accounts[1].months[1][0];
                      EXPECT_TRUE((cash == 0 && food == 0) || (cash == 42.5 && food == 42.5))
                          << "cash " << cash << ", groceries " << food;
                      const bool posted = ReadPostedFlags().at(0);
                      if (posted) {
                        EXPECT_EQ(cash, 42.5) << "marked posted before its lines";
                      }
                      if (completed) {
                        EXPECT_TRUE(posted);
                      }
                    });
}

// Three transactions posted in one run, stopped anywhere: each one is
// posted and marked, or neither (never twice, never in the accounts and left
// for the next run to post again), and the New Transactions run that follows
// the restart brings the books to each transaction counted exactly once.
TEST(AccountingCrash, EveryTransactionIsPostedAndMarkedTogetherOrNotAtAll) {
  TempDirectory dir;
  HeadlessSession s;
  CopyAccountingDefinitions();
  workbench::testing::StartServices();
  AddAccounts({{"Cash", "1000", 'A', 'D', 5000},
               {"Groceries", "5000", 'E', 'D'},
               {"Rent", "5100", 'E', 'D'},
               {"Fuel", "5200", 'E', 'D'}});
  struct Expected {
    std::size_t account;  // in record order
    int month;            // 0-based
    double amount;
  };
  const Expected expected[] = {{1, 1, 30}, {2, 2, 900}, {3, 3, 45}};
  AddTransactions({
      {"000001", "02/01/2024", "", "Food", {{"Groceries", 30, 0}, {"Cash", 0, 30}}},
      {"000002", "03/01/2024", "", "Rent", {{"Rent", 900, 0}, {"Cash", 0, 900}}},
      {"000003", "04/01/2024", "", "Fuel", {{"Fuel", 45, 0}, {"Cash", 0, 45}}},
  });
  // Each transaction's debit and its cash credit, and its posted mark, agree.
  auto checkBooks = [&](bool all) {
    const auto accounts = ReadStoredAccounts();
    const auto posted = ReadPostedFlags();
    ASSERT_EQ(accounts.size(), 4u);
    ASSERT_EQ(posted.size(), 3u);
    for (std::size_t t = 0; t < 3; ++t) {
      SCOPED_TRACE("transaction " + std::to_string(t + 1));
      const Expected& e = expected[t];
      const double debit = accounts[e.account].months[e.month][0];
      const double cash = accounts[0].months[e.month][1];
      EXPECT_EQ(debit, posted[t] ? e.amount : 0) << (posted[t] ? "marked" : "not marked");
      EXPECT_EQ(cash, debit);
      if (all) {
        EXPECT_TRUE(posted[t]);
      }
    }
  };
  CrashAtEveryPoint([] { RunPosting(kPostNewTransactions); },
                    [&](bool completed, bool) {
                      checkBooks(completed);
                      const auto posted = ReadPostedFlags();
                      if (std::find(posted.begin(), posted.end(), false) == posted.end()) return;
                      RunPosting(kPostNewTransactions);  // the user's next run
                      checkBooks(true);
                    });
}

TEST(AccountingCrash, TheYearIsClosedForEveryAccountOrForNone) {
  TempDirectory dir;
  HeadlessSession s;
  CopyAccountingDefinitions();
  workbench::testing::StartServices();
  AddAccounts(kChart);
  AddTransactions(
      {{"000001", "02/01/2024", "", "Food", {{"Groceries", 30, 0}, {"Cash", 0, 30}}},
       {"000002", "12/31/2024", "", "Close", {{"Equity", 30, 0}, {"Groceries", 0, 30}}}});
  RunPosting(kPostNewTransactions);
  CrashAtEveryPoint(
      [&s] {
        s.Press('Y', 'Y', 'Y');
        CloseYear();
      },
      [](bool completed, bool durable) {
        const auto accounts = ReadStoredAccounts();
        ASSERT_EQ(accounts.size(), 3u);
        int closed = 0;
        for (const StoredAccount& a : accounts) {
          if (a.months[1][0] == 0 && a.months[1][1] == 0 && a.months[11][0] == 0 &&
              a.months[11][1] == 0) {
            ++closed;
          }
        }
        EXPECT_TRUE(closed == 0 || closed == 3) << closed << " of 3 accounts closed";
        if (closed == 3) {
          EXPECT_EQ(accounts[0].forward[2], 470);
        }
        // The closing and the emptying of the ledger are one commit, the
        // run's only one; the ledger's files are deleted after it.
        if (durable) {
          EXPECT_EQ(closed, 3) << "a durable closing was lost";
        }
        const std::size_t transactions =
            std::filesystem::exists("KORUGL.DB") ? ReadPostedFlags().size() : 0;
        EXPECT_EQ(transactions, closed == 3 ? 0u : 2u) << "ledger and accounts disagree";
        if (completed) {
          EXPECT_FALSE(std::filesystem::exists("KORUGL.DB"));
        }
      });
}

}  // namespace
}  // namespace koru::accounting
