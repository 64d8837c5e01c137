#include "accounting/account_check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "accounting/accounting_test_support.h"
#include "accounting/standard_entries.h"
#include "dbengine/database_claim.h"
#include "platform/headless.h"
#include "platform/key_codes.h"
#include "platform/process_test_support.h"
#include "shell/shell.h"
#include "workbench/database_switch.h"
#include "workbench/workbench_test_fixture.h"

namespace koru::accounting {
namespace {

using namespace koru::accounting::testing;
using platform::HeadlessSession;
using platform::TempDirectory;

// Given in title order, so a lookup from "Ca" lands on Cash and one step down reaches Dining; the
// tests count on both.
const std::vector<AccountSpec> kChart = {
    {"Bank", "1010", 'A', 'D'},
    {"Cash", "1000", 'A', 'D'},
    {"Dining", "5010", 'E', 'D'},
};

class AccountCheckTest : public ::testing::Test {
 protected:
  void SetUp() override { CopyAccountingDefinitions(); }
  TempDirectory dir;
};

// Opens the general ledger with one unsaved transaction in CurrentRecord
// whose line 1 names `account`.
void OpenLedgerWithLine(const std::string& account) {
  OpenOrCreate("KORUGL");
  std::memcpy(db::Loaded.CurrentRecord, db::Loaded.BlankRecord, db::kRecordBufferBytes);
  PutText(T::LineAccount(1), account, T::kAccountLen);
  PutText(T::LineAccount(3), "Dining", T::kAccountLen);
}

TEST_F(AccountCheckTest, EveryUsedLineMustNameAnAccount) {
  struct Case {
    const char* account;
    bool known;
  };
  const Case cases[] = {
      {"Cash", true}, {"  Cash", true},     {"cash", true},  // key form: capitals, blanks trimmed
      {"", true},                                            // an unused line is not checked
      {"Cas", false}, {"Cash flow", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.account);
    HeadlessSession s;
    workbench::testing::StartServices();
    if (!std::filesystem::exists("KORUACCT.DB")) AddAccounts(kChart);
    OpenLedgerWithLine(c.account);
    std::vector<std::uint8_t> before(db::Loaded.CurrentRecord,
                                     db::Loaded.CurrentRecord + T::kLength);
    if (!c.known) s.Press(kKeySpace);  // for the message
    EXPECT_EQ(CheckTransactionAccounts(db::kLedgerDatabase), c.known);
    // The general ledger is open again with the transaction as it was.
    EXPECT_EQ(db::Loaded.DatabaseName, "KORUGL");
    EXPECT_TRUE(db::Loaded.DatabaseOpen);
    EXPECT_EQ(
        std::vector<std::uint8_t>(db::Loaded.CurrentRecord, db::Loaded.CurrentRecord + T::kLength),
        before);
    db::CloseDatabase();
  }
}

TEST_F(AccountCheckTest, MessagesNameTheLineAsStoredOrTheEmptyChart) {
  HeadlessSession s([] {
    workbench::testing::StartServices();
    // An empty list still creates KORUACCT, which gives a chart that opens but has no records.
    AddAccounts({});
    OpenLedgerWithLine("Cash");
    CheckTransactionAccounts(db::kLedgerDatabase);
    EXPECT_FALSE(LookupAccount(db::kLedgerDatabase, T::AccountField(1)));
    db::CloseDatabase();
    AddAccounts(kChart);
    // The leading blank and the padding up to the field width both show up in the message, which
    // proves that it quotes the stored text and not the trimmed title.
    OpenLedgerWithLine(" Cas");
    CheckTransactionAccounts(db::kLedgerDatabase);
  });
  EXPECT_EQ(s.RowTrimmed(24), " No records in KORUACCT database to update (press any key)");
  s.Press(kKeySpace);
  EXPECT_EQ(s.RowTrimmed(24), " No records in KORUACCT database to lookup (press any key)");
  s.Press(kKeySpace);
  EXPECT_EQ(s.RowTrimmed(24), " Account \" Cas                 not found (press any key)");
  s.Press(kKeySpace);
  EXPECT_TRUE(s.Ended());
}

TEST_F(AccountCheckTest, OutOfMemoryChangesNothing) {
  HeadlessSession s([] {
    workbench::testing::StartServices();
    AddAccounts(kChart);
    OpenLedgerWithLine("Cash");
    platform::SetLargestFreeBlockForTest(1000);
    EXPECT_FALSE(CheckTransactionAccounts(db::kLedgerDatabase));
    EXPECT_EQ(db::Loaded.DatabaseName, "KORUGL");
  });
  EXPECT_EQ(s.RowTrimmed(24),
            " Insufficient memory for general ledger account checks (press any key)");
  s.Press(kKeySpace);
  EXPECT_TRUE(s.Ended());
}

// With the accounts open in another copy of the program, the check and the
// lookup say so and the general ledger comes back as it was.
TEST_F(AccountCheckTest, AccountsInUseElsewhereLeaveTheLedgerAsItWas) {
  {
    HeadlessSession seed([] {
      workbench::testing::StartServices();
      AddAccounts(kChart);
    });
  }
  platform::testing::OtherProcess other([] {
    static db::DatabaseClaim claim;
    return static_cast<int>(claim.Claim("KORUACCT"));
  });
  ASSERT_EQ(other.result(), static_cast<int>(platform::LockResult::kLocked));
  std::vector<std::uint8_t> before;
  bool checked = true;
  bool looked = true;
  bool open = false;
  std::vector<std::uint8_t> after;
  HeadlessSession s([&] {
    OpenLedgerWithLine("Cash");
    before.assign(db::Loaded.CurrentRecord, db::Loaded.CurrentRecord + T::kLength);
    checked = CheckTransactionAccounts(db::kLedgerDatabase);
    looked = LookupAccount(db::kLedgerDatabase, T::AccountField(1));
    open = db::Loaded.DatabaseOpen && db::Loaded.DatabaseName == "KORUGL";
    after.assign(db::Loaded.CurrentRecord, db::Loaded.CurrentRecord + T::kLength);
    db::CloseDatabase();
  });
  const char* inUse =
      " Database KORUACCT.DB is in use by another copy of the program (press any key)";
  EXPECT_EQ(s.RowTrimmed(24), inUse);
  s.Press(kKeySpace);
  EXPECT_EQ(s.RowTrimmed(24), inUse);
  s.Press(kKeySpace);
  EXPECT_TRUE(s.Ended());
  EXPECT_FALSE(checked);
  EXPECT_FALSE(looked);
  EXPECT_TRUE(open);
  EXPECT_EQ(after, before);
}

// From the main menu: Account, Genledger, Enter; F3 and F4 on the form.
class LedgerFormTest : public AccountCheckTest {
 protected:
  // Leaves the cursor on Account 1 of a new transaction, with date and description filled in. The
  // empty transaction list creates KORUGL beforehand. A failed ASSERT in here ends only this
  // helper, not the test that called it.
  void StartLedgerForm() {
    session.Start([] {
      workbench::testing::StartServices();
      AddAccounts(kChart);
      AddTransactions({});
      shell::MainMenu();
    });
    session.Press('A');
    ASSERT_EQ(session.Text(2, 22, 11), "ACCOUNTING:");
    session.Press('G', 'E');
    session.Type("03152024");  // a full date moves on to Reference
    session.Press(kKeyEnter);  // Description
    session.Type("Lunch");
    session.Press(kKeyEnter);  // Account 1
  }
  HeadlessSession session;
};

TEST_F(LedgerFormTest, F3PositionsAtTheTypedTextAndCopiesTheChosenTitle) {
  StartLedgerForm();
  session.Type("Ca");
  session.Press(kKeyF3);
  // The accounts as a table, the arrow on the first title from "Ca" on.
  int arrowRow = 0;
  // The row stays 0 when no arrow is found, which the ASSERT below turns into a failure that
  // prints the screen.
  for (int row = 4; row <= 20; ++row) {
    if (session.Text(2, row, 3) == "==>") arrowRow = row;
  }
  ASSERT_NE(arrowRow, 0) << session.Screen();
  EXPECT_EQ(session.Text(5, arrowRow, 4), "Cash");
  session.Press(kKeyDown, kKeyEnter);  // Dining
  EXPECT_EQ(session.Text(18, 9, 20), "Dining              ");
  EXPECT_EQ(session.Text(14, 22, 9), "F3=Lookup");
  // Enter was taken: the cursor is on Debit 1. Esc in the table keeps the text.
  session.Type("12");
  session.Press(kKeyEnter, kKeyEnter, kKeyF3, kKeyEsc);
  EXPECT_EQ(session.Text(18, 10, 20), "                    ");
  EXPECT_EQ(session.Text(44, 9, 10), "     12.00");
}

TEST_F(LedgerFormTest, F4CopiesTheChosenStandardEntryOverEveryLine) {
  StandardEntryTable table;
  // Every entry is blanked first and only 1 and 3 are filled, so the list has to leave out the
  // blank ones, including entry 2 between them.
  for (int n = 1; n <= kStandardEntryCount; ++n) BlankStandardEntry(table.Entry(n));
  auto put = [&](int n, const std::string& desc, const std::string& account, double debit) {
    std::string d = desc;
    d.resize(30, ' ');
    dbengine::StorePString(table.Entry(n) + kStandardDesc, d, 30);
    std::string a = account;
    a.resize(20, ' ');
    dbengine::StorePString(table.Entry(n) + StandardAccount(1), a, 20);
    screen::StoreReal48(table.Entry(n) + StandardDebit(1), debit);
    screen::StoreReal48(table.Entry(n) + StandardCredit(2), debit);
  };
  put(1, "Groceries", "Dining", 80);
  put(3, "Cash withdrawal", "Cash", 200);
  {
    // The inner block closes the stream, so the file is completely written before the form reads
    // it.
    std::ofstream out(kStandardEntriesFile, std::ios::binary);
    out.write(reinterpret_cast<const char*>(table.bytes.data()), kStandardFileBytes);
  }
  StartLedgerForm();
  session.Type("Bank");
  session.Press(kKeyEnter, kKeyEnter, kKeyEnter);  // line 2
  session.Type("Bank");
  session.Press(kKeyEnter);
  session.Type("5");
  session.Press(kKeyF4);
  // Two entries: the list's top line is on row 18 - 2.
  EXPECT_EQ(session.Text(40, 17, 24), "│ STANDARD G/L ENTRIES │");
  EXPECT_EQ(session.Text(40, 19, 24), "│ Groceries            │");
  EXPECT_EQ(session.Text(40, 20, 24), "│ Cash withdrawal      │");
  // One step down goes from entry 1 to entry 3, since the list holds only the filled entries.
  session.Press(kKeyDown, kKeyEnter);
  EXPECT_EQ(session.Text(18, 6, 30), "Cash withdrawal               ");
  EXPECT_EQ(session.Text(18, 9, 20), "Cash                ");
  EXPECT_EQ(session.Text(44, 9, 10), "    200.00");
  EXPECT_EQ(session.Text(18, 10, 20), "                    ");  // line 2 blanked
  EXPECT_EQ(session.Text(44, 10, 10), "0.00      ");            // the cursor's field, as edited
  EXPECT_EQ(session.Text(58, 10, 10), "    200.00");
  // The totals follow the copied entry, 200.00 on each side, and no longer count the 5 typed
  // before F4.
  EXPECT_EQ(session.Text(44, 15, 24), "    200.00        200.00");
}

TEST_F(AccountCheckTest, ALedgerThatCannotBeReopenedEndsTheRunWithAnErrorCode) {
  HeadlessSession s([] {
    workbench::testing::StartServices();
    AddAccounts(kChart);
    OpenLedgerWithLine("Cash");
    // The open ledger no longer needs its definition file, but switching back to it does. The
    // check thus reaches the accounts and fails on the return, which ends the program instead of
    // returning false.
    std::filesystem::remove("KORUGL.DBD");
    CheckTransactionAccounts(db::kLedgerDatabase);
  });
  EXPECT_EQ(s.RowTrimmed(24), " Database definition file KORUGL.DBD not found  (press any key)");
  s.Press(kKeySpace);
  EXPECT_EQ(s.RowTrimmed(24),
            " Fatal error: database KORUGL could not be reopened (press any key)");
  s.Press(kKeySpace);
  ASSERT_TRUE(s.Ended());
  EXPECT_EQ(s.ExitCode(), workbench::kReopenFailedExitCode);
}

TEST_F(AccountCheckTest, TheAccountingMenu) {
  HeadlessSession s([] {
    workbench::testing::StartServices();
    shell::MainMenu();
  });
  s.Press('A');
  EXPECT_EQ(s.RowTrimmed(22),
            " ACCOUNTING:  Accounts  Genledger  Posting  Standards  Yearend  Quit");
  EXPECT_EQ(s.RowTrimmed(25), " ACCOUNTS - Chart of accounts for accounting system");
  // Two steps right from Accounts pass Genledger and stop on Posting.
  s.Press(kKeyRight, kKeyRight);
  EXPECT_EQ(s.RowTrimmed(25), " POSTING - Post general ledger entries to accounts database");
  s.Press('7');  // digits do nothing
  EXPECT_EQ(s.RowTrimmed(25), " POSTING - Post general ledger entries to accounts database");
  EXPECT_EQ(s.Bells(), 0);
  s.Press('Y', 'N');  // Yearend, answered No: the menu comes back on it
  EXPECT_EQ(s.RowTrimmed(22),
            " ACCOUNTING:  Accounts  Genledger  Posting  Standards  Yearend  Quit");
  EXPECT_EQ(s.RowTrimmed(25), " YEAREND - Close accounts and post new forward balances");
  // Backspace moves the highlight left from Yearend to Standards, and Enter picks it.
  s.Press(kKeyBackspace, kKeyEnter);  // Standards covers the screen
  EXPECT_EQ(s.Text(12, 4, 37), "STANDARD GENERAL LEDGER TRANSACTION #");
  s.Press(kKeyEsc, 'Y');
  EXPECT_EQ(s.Text(30, 4, 21), "T A M A R I N D   2.0");  // the main screen is back
  EXPECT_EQ(s.RowTrimmed(25), " STANDARDS - Create or modify standard general ledger entries");
  s.Press(kKeyEsc);  // Esc is Quit
  EXPECT_EQ(s.Text(2, 22, 10), "MAIN MENU:");
}

}  // namespace
}  // namespace koru::accounting
