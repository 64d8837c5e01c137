// The books as a plain-text accounting journal.
//
// The journal holds, in this order:
//   - one `account NAME  ; type: T, number: N` declaration per account of the
//     chart, in account-number order, T being A (asset), L (liability), E
//     (the owner's equity), R (revenue) or X (expense);
//   - an opening-balances transaction dated with the first posted
//     transaction (today when there is none): for every account, what its
//     current balance holds beyond the posted transactions of the ledger, so
//     the balances carried from before the ledger's entries;
//   - every posted transaction of the ledger in entry order: its date, the
//     entry number as the code, its reference and description, and one
//     posting per used line (debit - credit), marked cleared; one without a
//     date is dated with the opening balances;
//   - every transaction not yet posted, as comment lines: the accounts do
//     not hold it yet, so the journal's balances are those of the books.
//
// Account names are the account titles with runs of blanks made one and ':'
// and ';' (which the journal reads as a sub-account and a comment) written
// as '-' and ','. Amounts are plain decimals with two places, debits
// positive and credits negative; an account on the credit side (D/C = C)
// therefore has the negative of its current balance. The sum of every
// account so equals the program's trial balance account by account, and the
// balance sheet's totals (assets, liabilities, their difference) follow.
#pragma once

#include <string>

namespace koru::exchange {

// Writes the journal of the accounts and ledger databases into *out.
// Returns the exit code: 0, or 1 after an error was reported; a missing
// accounts database is reported as not created (exit 0, nothing written to
// *out). REQUIRES: inside RunWithoutScreen.
int JournalOfBooks(std::string* out);

}  // namespace koru::exchange
