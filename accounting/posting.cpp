#include "accounting/posting.h"

#include <cstring>
#include <vector>

#include "accounting/account_check.h"
#include "accounting/amounts.h"
#include "accounting/compute.h"
#include "accounting/figures_store.h"
#include "dbengine/database.h"
#include "dbengine/definition.h"
#include "dbengine/engine.h"
#include "dbengine/layouts.h"
#include "platform/files.h"
#include "platform/stored_files.h"
#include "screen/convert.h"
#include "screen/menus.h"
#include "screen/messages.h"
#include "screen/settings.h"
#include "workbench/database_menu.h"

namespace koru::accounting {

namespace db = koru::dbengine;
namespace scr = koru::screen;
using A = db::AccountRecord;
using T = db::TransactionRecord;

namespace {

// The key both databases are worked in: the account title, the entry number.
constexpr std::uint8_t kKeyOne = 1;

// Loads the definition of database 1-7 and opens it; false when either
// fails (the message has been shown).
bool Open(int database) {
  return db::LoadDefinition(db::DatabaseBaseName(database), true) && db::OpenDatabase();
}

// Runs posting steps (each opens a database, works and closes it) as one
// update: everything they changed, in either database, reaches the disk
// together, durably, when it ends.
template <typename Step>
bool AsOneUpdate(Step step) {
  db::BeginUpdate();
  const bool goOn = step();
  db::CommitUpdate();
  return goOn;
}

// The data files of both databases, held open in the stored-file layer for
// the whole run. Every step still opens and closes its database; holding the
// files only keeps the two databases' in-memory images alive between the
// steps, instead of releasing every file of a database each time it is
// closed and loading it again at the next step.
struct HeldDataFiles {
  platform::FileHandle files[2];
  HeldDataFiles() {
    const int databases[2] = {db::kAccountsDatabase, db::kLedgerDatabase};
    for (int i = 0; i < 2; ++i) {
      const PString base = db::DatabaseBaseName(databases[i]);
      const PString name = db::DatabaseFileName(base, db::DatabaseFile::kData);
      const std::uint32_t length = i == 0 ? db::AccountRecord::kLength : T::kLength;
      if (!platform::PathExists(name) || !platform::StoredFileOpen(files[i], name, length)) {
        db::TakePendingError();  // the step that opens it reports what is wrong
      }
    }
  }
  ~HeldDataFiles() {
    for (platform::FileHandle& file : files) {
      if (file.fd >= 0) platform::FileClose(file);
    }
    db::TakePendingError();
  }
  HeldDataFiles(const HeldDataFiles&) = delete;
  HeldDataFiles& operator=(const HeldDataFiles&) = delete;
};

bool IsPosted(const std::uint8_t* transaction) { return transaction[T::kPosted] != 0; }

// The working state of one posting run.
struct Posting {
  int mode = kPostNewTransactions;
  std::vector<std::uint8_t> transaction;  // the transaction being posted (240 bytes)
  std::int32_t recordNumber = 0;          // its record number in the general ledger
  bool stop = false;
};

// Keeps the current general-ledger record as the next one to post; in New
// Transactions mode a posted one ends the run.
void TakeTransaction(Posting& p) {
  p.recordNumber = db::Loaded.CurrentRecordNumber;
  p.transaction.assign(db::Loaded.CurrentRecord, db::Loaded.CurrentRecord + T::kLength);
  if (p.mode == kPostNewTransactions && IsPosted(p.transaction.data())) p.stop = true;
}

// Reconstruction's first pass: every account's months cleared. False when
// there is nothing to post into (the message has been shown).
bool ClearAccounts() {
  if (!Open(db::kAccountsDatabase)) return false;
  scr::ShowMessage(scr::Settings.NormC, "Clearing account database....");
  if (!workbench::FirstRecord(false)) {
    scr::PressAnyKey("No accounts found for posting");
    db::CloseDatabase();
    return false;
  }
  do {
    ClearAccountMonths(db::Loaded.CurrentRecord);
    StoreFigures();
  } while (workbench::NextRecord(false));
  CommitFigures();
  db::CloseDatabase();
  return true;
}

// Adds the used lines of the kept transaction to their accounts. Every
// line's account is found first; when one is missing, each missing line is
// named, nothing is posted and the run stops. False when posting must end.
bool PostToAccounts(Posting& p) {
  if (!Open(db::kAccountsDatabase)) return false;
  db::Loaded.OrderField = kKeyOne;
  const std::uint8_t* tx = p.transaction.data();
  UsedLine lines[T::kLineCount];
  const int count = UsedLines(tx, lines);
  std::int32_t accounts[T::kLineCount] = {};
  bool missing = false;
  for (int i = 0; i < count; ++i) {
    accounts[i] = FindAccount(lines[i].title);
    if (accounts[i] == 0) {
      scr::PressAnyKey(lines[i].account + " not found, add to accounts & reconstruct");
      missing = true;
    }
  }
  if (!missing) {
    const int month = PostingMonth(db::LoadPString(tx + T::kDate, db::kDateBytes - 1));
    for (int i = 0; i < count; ++i) {
      workbench::GoToRecord(accounts[i], false);
      const int n = lines[i].line;
      PostToAccount(db::Loaded.CurrentRecord, month, AmountAt(tx, T::LineDebit(n)),
                    AmountAt(tx, T::LineCredit(n)));
      StoreFigures();
    }
    CommitFigures();
  }
  db::CloseDatabase();
  if (missing) p.stop = true;
  return !missing;
}

// Marks the kept transaction posted and moves to the one before it in key-1
// order. False when posting must end.
bool MarkPostedAndStepBack(Posting& p) {
  if (!Open(db::kLedgerDatabase)) return false;
  db::Loaded.OrderField = kKeyOne;
  workbench::GoToRecord(p.recordNumber, false);
  if (!IsPosted(db::Loaded.CurrentRecord)) {
    db::Loaded.CurrentRecord[T::kPosted] = 1;
    StoreFigures();
    CommitFigures();
  }
  workbench::ShowScreen(1);
  if (!workbench::PreviousRecord(true)) {
    p.stop = true;
  } else {
    TakeTransaction(p);
  }
  db::CloseDatabase();
  return true;
}

}  // namespace

int PostingMonth(const PString& date) {
  int month = 0;
  int day = 0;
  int year = 0;
  scr::TextToDate(date, month, day, year);
  return month >= 1 && month <= 12 ? month : 1;
}

void PostToAccount(std::uint8_t* account, int month, double debit, double credit) {
  SetAmountAt(account, A::MonthDebits(month),
              Plus(AmountAt(account, A::MonthDebits(month)), debit));
  SetAmountAt(account, A::MonthCredits(month),
              Plus(AmountAt(account, A::MonthCredits(month)), credit));
  ComputeAccountRecord(account);
}

void ClearAccountMonths(std::uint8_t* account) {
  for (int m = 1; m <= 12; ++m) {
    SetAmountAt(account, A::MonthDebits(m), 0.0);
    SetAmountAt(account, A::MonthCredits(m), 0.0);
  }
  ComputeAccountRecord(account);
}

// Takes the last transaction in key-1 order as the first one to post.
// False when posting must end.
bool TakeLastTransaction(Posting& p) {
  if (!Open(db::kLedgerDatabase)) return false;
  workbench::ShowScreen(1);
  db::Loaded.OrderField = kKeyOne;
  if (workbench::LastRecord(true)) {
    TakeTransaction(p);
  } else {
    p.stop = true;
  }
  db::CloseDatabase();
  return true;
}

bool ClaimBooks(db::DatabaseClaim& accounts, db::DatabaseClaim& ledger) {
  if (!db::ClaimDatabase(accounts, db::DatabaseBaseName(db::kAccountsDatabase))) return false;
  if (db::ClaimDatabase(ledger, db::DatabaseBaseName(db::kLedgerDatabase))) return true;
  accounts.Release();
  return false;
}

void RunPosting(int mode) {
  // Claimed before the held files are opened: opening them reads the files
  // (and applies a journal left behind).
  db::DatabaseClaim accounts;
  db::DatabaseClaim ledger;
  if (!ClaimBooks(accounts, ledger)) return;
  HeldDataFiles held;
  Posting p;
  p.mode = mode;
  // The whole run is one update over both databases: the lines of every
  // transaction it posts in the accounts and their posted marks (and, for
  // Reconstruction, the clearing first) reach the disk in one commit at its
  // end. After an interruption at any moment the books are as before the
  // run, every transaction of it unposted and unmarked, and the next run
  // posts them all; a run stopped part way could otherwise leave posted
  // transactions at the end of the ledger and unposted ones before them,
  // which New Transactions, stopping at the first posted one, never reaches.
  AsOneUpdate([&] {
    if (mode == kPostReconstruction && !ClearAccounts()) return false;
    if (!TakeLastTransaction(p)) return false;
    if (p.stop) {
      scr::PressAnyKey("No general ledger records available to post");
      return false;
    }
    while (!p.stop) {
      if (!PostToAccounts(p) || !MarkPostedAndStepBack(p)) return false;
    }
    return true;
  });
}

void PostTransactions() {
  const int mode =
      scr::PickFromList("POSTING OPTIONS", {"New Transactions", "Reconstruction"}, 32, 16);
  if (mode != kPostNewTransactions && mode != kPostReconstruction) return;
  if (!scr::AskYesNo("Are your sure you want to post transactions now?")) return;
  RunPosting(mode);
}

}  // namespace koru::accounting
