#include "accounting/year_end.h"

#include "accounting/amounts.h"
#include "accounting/compute.h"
#include "accounting/posting.h"
#include "dbengine/database.h"
#include "dbengine/definition.h"
#include "dbengine/engine.h"
#include "dbengine/layouts.h"
#include "platform/files.h"
#include "screen/convert.h"
#include "screen/messages.h"
#include "workbench/database_menu.h"
#include "workbench/store_record.h"

namespace koru::accounting {

namespace db = koru::dbengine;
namespace scr = koru::screen;
using A = db::AccountRecord;

namespace {

// Deletes the general ledger's data file and every key file 1-50 that
// exists; a file that is missing stops nothing.
void DeleteGeneralLedger() {
  const PString base = db::DatabaseBaseName(db::kLedgerDatabase);
  const PString data = db::DatabaseFileName(base, db::DatabaseFile::kData);
  if (platform::PathExists(data)) platform::FileDelete(data);
  for (int f = 1; f <= db::kMaxFields; ++f) {
    const PString key = db::DatabaseFileName(base, db::DatabaseFile::kKey, f);
    if (platform::PathExists(key)) platform::FileDelete(key);
  }
  scr::CheckIOError(false);
}

// Inside the closing's update: the general ledger made empty (its data file
// and key files created again, with no record), so that the closed accounts
// and the emptied ledger reach the disk in one commit. Nothing is done when
// there is no ledger or its definition cannot be loaded (the files are then
// only deleted afterwards).
void EmptyGeneralLedger() {
  const PString base = db::DatabaseBaseName(db::kLedgerDatabase);
  if (!platform::PathExists(db::DatabaseFileName(base, db::DatabaseFile::kData)) ||
      !platform::PathExists(db::DatabaseFileName(base, db::DatabaseFile::kDefinition)) ||
      !db::LoadDefinition(base, false)) {
    return;
  }
  db::CreateDatabase();
}

}  // namespace

double IncomeStatementAmount(const std::uint8_t* account) {
  const char type = static_cast<char>(account[A::kType]);
  const char side = static_cast<char>(account[A::kSide]);
  const double balance = AmountAt(account, A::kCurrBalance);
  // An R account on side C with 500 gives -500 and an E account on side D with 300 gives 300:
  // together -200, a profit not yet posted.
  if (type == 'R') return side == 'D' ? balance : -balance;
  if (type == 'E') return side == 'C' ? -balance : balance;
  return 0.0;
}

bool NetIncomeIsZero(double sum) { return scr::RealsEqual(scr::RoundReal(sum, 2), 0.0); }

void CloseAccountRecord(std::uint8_t* account) {
  // The copies must precede ClearAccountMonths, which resets a revenue account's year-to-date and
  // current figures to 0; in the reverse order 0 would be carried forward.
  SetAmountAt(account, A::kDebitsForward, AmountAt(account, A::kDebitsYtd));
  SetAmountAt(account, A::kCreditsForward, AmountAt(account, A::kCreditsYtd));
  SetAmountAt(account, A::kBalanceForward, AmountAt(account, A::kCurrBalance));
  ClearAccountMonths(account);
}

void CloseYear() {
  if (!scr::AskYesNo("Are you sure you want to perform Year-end closing?")) return;
  if (!scr::AskYesNo("Have you stored the Account and G/L databases?")) return;
  if (!scr::AskYesNo("Last chance to abort Year-end closing, Ok to continue?")) return;
  // Both databases are this run's until it ends: the accounts are closed
  // and the general ledger deleted.
  db::DatabaseClaim accounts;
  db::DatabaseClaim ledger;
  if (!ClaimBooks(accounts, ledger)) return;

  if (!db::LoadDefinition(db::DatabaseBaseName(db::kAccountsDatabase), true)) return;
  if (!db::OpenDatabase()) return;
  workbench::ShowScreen(1);

  double sum = 0.0;
  if (workbench::FirstRecord(true)) {
    do {
      sum = Plus(sum, IncomeStatementAmount(db::Loaded.CurrentRecord));
    } while (workbench::NextRecord(true));
  }
  if (!NetIncomeIsZero(sum)) {
    scr::PressAnyKey("Net Income must be posted to an Equity (Owner) account");
    db::CloseDatabase();
    return;
  }

  // The closing pass is one update with the emptying of the general ledger:
  // every account is closed and the ledger emptied, or (after a failure or a
  // crash) none of it is done. The ledger's files are deleted once that
  // commit is on disk.
  db::BeginUpdate();
  if (workbench::FirstRecord(true)) {
    do {
      CloseAccountRecord(db::Loaded.CurrentRecord);
      ComputeRecord(db::kAccountsDatabase, true);
      workbench::StoreRecord(false, true);
    } while (workbench::NextRecord(true));
  }
  db::CloseDatabase();
  EmptyGeneralLedger();
  db::CommitUpdate();
  DeleteGeneralLedger();
}

}  // namespace koru::accounting
