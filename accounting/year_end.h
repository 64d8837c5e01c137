// Year-end closing: the start of a new accounting year.
//
// Every account's year-to-date figures become its forward figures and its
// monthly figures are cleared; the general ledger of the old year (its data
// file and every key file) is deleted, so the next time it is opened it is
// offered to be created empty. Closing refuses to run while the revenue and
// expense accounts do not net to zero (rounded to cents): the year's net
// income has to be posted to an owner-equity account first. The closing of
// the accounts and the emptying of the general ledger reach the disk as one
// update across both databases, before the ledger's files are deleted: after
// a crash the accounts are closed and the ledger has no transaction, or
// neither.
#pragma once

#include <cstdint>

namespace koru::accounting {

// The ACCOUNTING menu item Yearend: three questions, the net-income check,
// the closing pass and the deletion of the general ledger's files.
void CloseYear();

// What the account record at `account` adds to the income-statement sum:
// for type R or E its debits minus its credits for the year (+ Curr Balance
// on the debit side, - Curr Balance on the credit side; an R account counts
// as credit-side unless its D/C is "D", an E account as debit-side unless
// its D/C is "C"); 0 for every other type. Pure.
double IncomeStatementAmount(const std::uint8_t* account);

// True when an income-statement sum rounds to zero at 2 decimals. Pure.
bool NetIncomeIsZero(double sum);

// Closes one account record: forward figures := year-to-date figures,
// months cleared, derived fields recomputed. Pure.
void CloseAccountRecord(std::uint8_t* account);

}  // namespace koru::accounting
