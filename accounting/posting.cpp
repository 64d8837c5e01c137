#include "accounting/posting.h"

#include <cstring>
#include <vector>

#include "accounting/account_check.h"
#include "accounting/amounts.h"
#include "accounting/compute.h"
#include "accounting/figures_store.h"
#include "dbengine/database.h"
#include "dbengine/definition.h"
#include "dbengine/layouts.h"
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
  p.recordNumber = db::CurrentRecordNumber;
  p.transaction.assign(db::CurrentRecord, db::CurrentRecord + T::kLength);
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
    ClearAccountMonths(db::CurrentRecord);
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
  db::OrderField = kKeyOne;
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
      PostToAccount(db::CurrentRecord, month, AmountAt(tx, T::LineDebit(n)),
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
  db::OrderField = kKeyOne;
  workbench::GoToRecord(p.recordNumber, false);
  if (!IsPosted(db::CurrentRecord)) {
    db::CurrentRecord[T::kPosted] = 1;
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

void RunPosting(int mode) {
  Posting p;
  p.mode = mode;
  if (mode == kPostReconstruction && !ClearAccounts()) return;

  if (!Open(db::kLedgerDatabase)) return;
  workbench::ShowScreen(1);
  db::OrderField = kKeyOne;
  if (workbench::LastRecord(true)) {
    TakeTransaction(p);
  } else {
    p.stop = true;
  }
  db::CloseDatabase();
  if (p.stop) {
    scr::PressAnyKey("No general ledger records available to post");
    return;
  }
  while (!p.stop) {
    if (!PostToAccounts(p)) return;
    if (!MarkPostedAndStepBack(p)) return;
  }
}

void PostTransactions() {
  scr::OptionTitle = "POSTING OPTIONS";
  scr::OptionItems[1] = "New Transactions";
  scr::OptionItems[2] = "Reconstruction";
  const int mode = scr::PickFromList(32, 16, 2, 1);
  if (mode != kPostNewTransactions && mode != kPostReconstruction) return;
  if (!scr::AskYesNo("Are your sure you want to post transactions now?")) return;
  RunPosting(mode);
}

}  // namespace koru::accounting
