// Switching from the open database to the accounts database and back.
//
// The engine holds one loaded definition and one open database at a time.
// The account lookup and the account check of a transaction, and the choice
// of the account for the activity report, need the accounts database while
// the general ledger is open in the database menu. They keep copies of the
// three record images (current, as read, blank), the form field, the record
// number and the order of the open database, close it, open the accounts
// database on key 1 (the account title), do their work, and put everything
// back: the database reopened, the order and record restored, the three
// images copied back (so a change made to the kept current record shows in
// the form) and the form repainted.
//
// A database that cannot be opened again after the switch cannot be worked
// on any more: the program ends through its exit path with the message
// "Fatal error: database NAME could not be reopened" and exit code
// kReopenFailedExitCode.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/types.h"

namespace koru::accounting {

// The exit code of a run that could not reopen its database.
constexpr int kReopenFailedExitCode = 3;

struct DatabaseSwitch {
  int database = 0;               // the database open before the switch (1-7)
  int screen = 0;                 // the form screen on display
  std::int32_t recordNumber = 0;  // its CurrentRecordNumber
  std::uint8_t order = 0;         // its OrderField
  bool showStatus = false;        // its ShowStatusLine
  bool accountsOpen = false;      // the accounts database is open now
  // Copies of CurrentRecord, SavedRecord and BlankRecord of the database
  // open before the switch. `current` may be changed; it goes back into the
  // form.
  std::vector<std::uint8_t> current;
  std::vector<std::uint8_t> saved;
  std::vector<std::uint8_t> blank;
};

// Keeps the state of the open database `database` in sw, closes it and opens
// the accounts database on key 1. Returns false, with outOfMemory shown and
// nothing changed, when the copies do not fit in memory. Otherwise true;
// sw.accountsOpen tells whether the accounts database could be opened (the
// open has shown its message when not). Either way SwitchBack must follow.
bool SwitchToAccounts(DatabaseSwitch& sw, int database, const PString& outOfMemory);

// Closes the accounts database (when open), reopens the database of sw,
// restores its order, record and images and repaints its form screen.
// Ends the program when the database cannot be reopened.
void SwitchBack(DatabaseSwitch& sw);

// The search key of key 1 of the loaded accounts database (the account
// title) for a title text. REQUIRES: the accounts definition is loaded.
PString AccountTitleKey(const PString& title);

// Text without its leading and trailing blanks.
PString TrimBlanks(const PString& text);

}  // namespace koru::accounting
