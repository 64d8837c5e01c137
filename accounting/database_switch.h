// Switching from the open database to the accounts database and back.
//
// The account lookup and the account check of a transaction, and the choice
// of the account for the activity report, need the accounts database while
// the general ledger is open in the database menu. They keep the state of
// the open database (workbench/database_switch.h), open the accounts
// database on key 1 (the account title), do their work, and put everything
// back: the database reopened, the order and record restored, the three
// record images copied back (so a change made to the kept current record
// shows in the form) and the form screen repainted.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/types.h"
#include "workbench/database_switch.h"

namespace koru::accounting {

struct DatabaseSwitch {
  std::unique_ptr<workbench::SavedDatabase> kept;  // the database open before
  bool accountsOpen = false;                       // the accounts database is open now
  // The kept copy of CurrentRecord; a change to it goes back into the form.
  std::uint8_t* Current() { return kept->current.data(); }
};

// Keeps the state of the open database in sw, closes it and opens the
// accounts database on key 1. Returns false, with outOfMemory shown and
// nothing changed, when the copies do not fit in memory. Otherwise true;
// sw.accountsOpen tells whether the accounts database could be opened (the
// open has shown its message when not). Either way SwitchBack must follow.
bool SwitchToAccounts(DatabaseSwitch& sw, const PString& outOfMemory);

// Closes the accounts database, reopens the database kept in sw with its
// order, record and images and repaints its form screen. Ends the program
// when it cannot be reopened.
void SwitchBack(DatabaseSwitch& sw);

// The search key of key 1 of the loaded accounts database (the account
// title) for a title text. REQUIRES: the accounts definition is loaded.
PString AccountTitleKey(const PString& title);

// Text without its leading and trailing blanks.
PString TrimBlanks(const PString& text);

}  // namespace koru::accounting
