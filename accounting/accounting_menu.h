// The ACCOUNTING menu: the household books from the main menu item Account.
//
// The menu bar "ACCOUNTING:  Accounts  Genledger  Posting  Standards
// Yearend  Quit" leads to the chart of accounts and the general ledger in
// the database menu, to posting, to the standard entries editor and to
// year-end closing. After each item the main screen and the menu are
// painted again, with the item used last highlighted.
#pragma once

namespace koru::accounting {

// Items of the ACCOUNTING menu, as MenuChoice numbers them.
enum AccountingMenuItem {
  kItemAccounts = 1,
  kItemGenledger,
  kItemPosting,
  kItemStandards,
  kItemYearend,
  kItemQuit,
};

// Runs the ACCOUNTING menu until Quit (or Esc).
void AccountingMenu();

}  // namespace koru::accounting
