// The account lookup and the account check of a general-ledger transaction.
//
// A transaction line names its account by the account title. F3 on a line's
// Account field of the record form opens the accounts database as a table
// positioned at the typed text and copies the chosen title into the line
// (LookupAccount); before a transaction is stored every used line must name
// an existing account (CheckTransactionAccounts). Both switch to the
// accounts database and back (database_switch.h); the record form reaches
// them through the workbench hooks.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace koru::accounting {

// True when every used line (account text not blank) of the transaction in
// CurrentRecord names an account of the accounts database; the general
// ledger `database` is open and is open again afterwards. Otherwise shows
// "Account "<text as stored> not found" for the first unknown line, "No
// records in KORUACCT database to update" for an empty chart of accounts, or
// the open's or the memory message, and returns false.
bool CheckTransactionAccounts(int database);

// F3 on the Account field `field` (5-19) of a transaction line: the accounts
// database as a table, starting at the first title from the line's text on.
// Enter copies the chosen title into that line of the transaction in
// CurrentRecord and returns true; Esc returns false. An empty chart of
// accounts shows "No records in KORUACCT database to lookup".
bool LookupAccount(int database, int field);

// The lines (1-5) of the transaction at `transaction` whose account text is
// not blank, and their trimmed titles, in line order. Pure.
struct UsedLine {
  int line;
  PString title;    // trimmed
  PString account;  // as stored
};
int UsedLines(const std::uint8_t* transaction, UsedLine (&lines)[5]);

// The record number of the account titled `title` (compared after the key
// formatting of the title field), or 0 when there is none. REQUIRES: the
// accounts database is open.
std::int32_t FindAccount(const PString& title);

}  // namespace koru::accounting
