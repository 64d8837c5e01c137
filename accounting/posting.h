// Posting: general-ledger transactions carried into the accounts.
//
// Every used line of a transaction adds its debit and credit to the debits
// and credits of the named account in the month of the transaction's date,
// and the transaction is marked posted. New Transactions posts the run of
// unposted transactions at the end of the general ledger's key-1 order, from
// the last one backwards, up to the first posted one; Reconstruction first
// clears the monthly figures of every account and then posts the whole
// general ledger again. The two databases are never open together: each
// step opens one, works and closes it. A run is one commit across both
// databases' files at its end: after a kill or a power loss at any moment
// the accounts and the posted flags are as before the run or as after it,
// so each transaction is posted and marked, or neither, and the next New
// Transactions posts what the stopped run did not. (A run whose changes
// outgrow the stored-file layer's memory cap is committed in parts.)
//
// Before any line of a transaction reaches the accounts, every used line's
// account is looked up: when one is missing, its line is named in the
// message "<account> not found, add to accounts & reconstruct", nothing of
// that transaction is posted and posting ends. The accounts therefore never
// hold part of a transaction.
#pragma once

#include <cstdint>

#include "dbengine/database_claim.h"
#include "platform/types.h"

namespace koru::accounting {

// Posting modes of the POSTING OPTIONS list.
constexpr int kPostNewTransactions = 1;
constexpr int kPostReconstruction = 2;

// The ACCOUNTING menu item Posting: asks the mode and the confirmation, then
// posts.
void PostTransactions();

// Posts in `mode` without asking (PostTransactions after its two
// questions). Both databases are claimed for the whole run (ClaimBooks).
void RunPosting(int mode);

// Claims the accounts database and the general ledger for a run that opens
// and closes both on the way (posting, the year-end closing), so no other
// process can take either in between. False, after the message of the one
// that could not be claimed, with neither held.
bool ClaimBooks(dbengine::DatabaseClaim& accounts, dbengine::DatabaseClaim& ledger);

// The month (1-12) a transaction dated `date` (MM/DD/YYYY) posts to: its
// month; the empty date 00/00/0000, and any month outside 1-12 that only a
// damaged record can hold, post to January.
int PostingMonth(const PString& date);

// Adds debit and credit to the figures of `month` of the account record at
// `account` and recomputes its derived fields.
void PostToAccount(std::uint8_t* account, int month, double debit, double credit);

// Sets the debits and credits of all twelve months of the account record to
// 0 and recomputes it: the year-to-date figures fall back to the forward
// values (types A, L, O) or to 0.
void ClearAccountMonths(std::uint8_t* account);

}  // namespace koru::accounting
