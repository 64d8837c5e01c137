// Posting and year-end closing stopped by a crash at every point where they
// touch the disk (a kill, or a power loss that drops what was not synced):
// after a restart the accounts hold a transaction's lines all together or
// not at all, a transaction is marked posted exactly when its lines are in
// the accounts, and the year is closed for every account, with the general
// ledger emptied, or for none.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "accounting/accounting_test_support.h"
#include "accounting/posting.h"
#include "accounting/year_end.h"
#include "platform/files.h"
#include "platform/files_internal.h"
#include "platform/headless.h"
#include "platform/stored_files.h"
#include "platform/stored_files_crash_test_support.h"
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

// Four accounts and three transactions, each debiting its own account in
// its own month against Cash.
void WriteThreeTransactionBooks() {
  CopyAccountingDefinitions();
  workbench::testing::StartServices();
  AddAccounts({{"Cash", "1000", 'A', 'D', 5000},
               {"Groceries", "5000", 'E', 'D'},
               {"Rent", "5100", 'E', 'D'},
               {"Fuel", "5200", 'E', 'D'}});
  AddTransactions({
      {"000001", "02/01/2024", "", "Food", {{"Groceries", 30, 0}, {"Cash", 0, 30}}},
      {"000002", "03/01/2024", "", "Rent", {{"Rent", 900, 0}, {"Cash", 0, 900}}},
      {"000003", "04/01/2024", "", "Fuel", {{"Fuel", 45, 0}, {"Cash", 0, 45}}},
  });
}

// Each transaction's debit and its cash credit are in the accounts exactly
// when it is marked posted (all: and every one is).
void CheckThreeTransactionBooks(bool all) {
  struct Expected {
    std::size_t account;  // in record order
    int month;            // 0-based
    double amount;
  };
  const Expected expected[] = {{1, 1, 30}, {2, 2, 900}, {3, 3, 45}};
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
}

// After a stopped run: the books agree with the marks, and the user's next
// New Transactions counts every transaction exactly once.
void CheckThreeTransactionBooksAfterAStop(bool completed) {
  // Opening the databases applied and deleted what journals the stop left.
  EXPECT_FALSE(std::filesystem::exists("KORUACCT.JNL"));
  EXPECT_FALSE(std::filesystem::exists("KORUGL.JNL"));
  CheckThreeTransactionBooks(completed);
  const auto posted = ReadPostedFlags();
  const auto unposted = std::find(posted.begin(), posted.end(), false);
  if (unposted == posted.end()) return;
  // New Transactions posts the unposted run at the end of the ledger: every
  // transaction after an unposted one must be unposted too, or it is never
  // reached.
  ASSERT_EQ(std::find(unposted, posted.end(), true), posted.end())
      << "a posted transaction after an unposted one";
  RunPosting(kPostNewTransactions);
  CheckThreeTransactionBooks(true);
}

// Three transactions posted in one run, stopped anywhere: each one is
// posted and marked, or neither (never twice, never in the accounts and left
// for the next run to post again), and the New Transactions run that follows
// the restart brings the books to each transaction counted exactly once.
TEST(AccountingCrash, EveryTransactionIsPostedAndMarkedTogetherOrNotAtAll) {
  TempDirectory dir;
  HeadlessSession s;
  WriteThreeTransactionBooks();
  CrashAtEveryPoint([] { RunPosting(kPostNewTransactions); },
                    [](bool completed, bool) { CheckThreeTransactionBooksAfterAStop(completed); });
}

// The same run meeting a full disk, or a device error answered with Abort,
// at any read or write it makes: the run ends there, as the fatal error
// ends the program, with the same outcome as a crash.
TEST(AccountingCrash, ADiskFaultAnywhereInAPostingRunLeavesTheBooksWhole) {
  TempDirectory dir;
  HeadlessSession s;
  WriteThreeTransactionBooks();
  const Files start = SaveFiles();
  for (const int err : {ENOSPC, EIO}) {
    bool faulted = true;
    int passing = 0;
    for (; faulted && passing < 1000; ++passing) {
      SCOPED_TRACE(std::string(err == ENOSPC ? "disk full" : "device error") + " after " +
                   std::to_string(passing) + " calls");
      RestoreFiles(start);
      db::InitRecordLayer();
      db::InitDatabaseLayer();
      platform::InjectFileFaultForTest(err, 1, passing);
      bool ended = false;
      try {
        RunPosting(kPostNewTransactions);
      } catch (const platform::ProgramEnded&) {
        ended = true;  // at the key wait of the error's message: the program ends there
      }
      faulted = !platform::internal::InjectedFaultPending();
      platform::InjectFileFaultForTest(0, 0);
      platform::SimulateRestartForTest();
      Reopen();
      CheckThreeTransactionBooksAfterAStop(!ended);
    }
    EXPECT_GT(passing, 5);
    EXPECT_FALSE(faulted);
  }
}

// Two transactions posted, the year's net income in Equity: the books ready
// to be closed.
void WriteBooksToClose() {
  CopyAccountingDefinitions();
  workbench::testing::StartServices();
  AddAccounts(kChart);
  AddTransactions(
      {{"000001", "02/01/2024", "", "Food", {{"Groceries", 30, 0}, {"Cash", 0, 30}}},
       {"000002", "12/31/2024", "", "Close", {{"Equity", 30, 0}, {"Groceries", 0, 30}}}});
  RunPosting(kPostNewTransactions);
}

// After a stopped closing: every account closed and the ledger emptied or
// gone, or neither. durable: the closing's commit reached the disk.
void CheckTheClosing(bool completed, bool durable) {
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
  // The closing and the emptying of the ledger are one commit, the run's
  // only one; the ledger's files are deleted after it.
  if (durable) {
    EXPECT_EQ(closed, 3) << "a durable closing was lost";
  }
  const std::size_t transactions =
      std::filesystem::exists("KORUGL.DB") ? ReadPostedFlags().size() : 0;
  EXPECT_EQ(transactions, closed == 3 ? 0u : 2u) << "ledger and accounts disagree";
  if (completed) {
    EXPECT_FALSE(std::filesystem::exists("KORUGL.DB"));
  }
}

TEST(AccountingCrash, TheYearIsClosedForEveryAccountOrForNone) {
  TempDirectory dir;
  HeadlessSession s;
  WriteBooksToClose();
  CrashAtEveryPoint(
      [&s] {
        s.Press('Y', 'Y', 'Y');
        CloseYear();
      },
      CheckTheClosing);
}

TEST(AccountingCrash, ADiskFaultAnywhereInTheClosingLeavesItWholeOrUndone) {
  TempDirectory dir;
  HeadlessSession s;
  WriteBooksToClose();
  const Files start = SaveFiles();
  for (const int err : {ENOSPC, EIO}) {
    bool faulted = true;
    int passing = 0;
    for (; faulted && passing < 1000; ++passing) {
      SCOPED_TRACE(std::string(err == ENOSPC ? "disk full" : "device error") + " after " +
                   std::to_string(passing) + " calls");
      RestoreFiles(start);
      db::InitRecordLayer();
      db::InitDatabaseLayer();
      s.Press('Y', 'Y', 'Y');
      platform::InjectFileFaultForTest(err, 1, passing);
      bool ended = false;
      try {
        CloseYear();
      } catch (const platform::ProgramEnded&) {
        ended = true;
      }
      faulted = !platform::internal::InjectedFaultPending();
      platform::InjectFileFaultForTest(0, 0);
      ASSERT_EQ(s.PendingKeys(), 0u);
      platform::SimulateRestartForTest();
      Reopen();
      CheckTheClosing(!ended, false);
    }
    EXPECT_GT(passing, 5);
    EXPECT_FALSE(faulted);
  }
}

}  // namespace
}  // namespace koru::accounting
