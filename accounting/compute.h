// The derived fields of the seven databases.
//
// Some fields are never typed by the user but computed from the others
// whenever a record is edited, posted or closed: an account's yearly budget,
// its monthly balances, year-to-date totals and current balance; a
// transaction's debit and credit totals; the total cost of a home or vehicle
// maintenance item. This module computes them in CurrentRecord, at the
// places that dbengine/layouts.h names. The record form of the workbench
// reaches it through its hooks (workbench/hooks.h).
#pragma once

#include <cstdint>

namespace koru::accounting {

// Recomputes the derived fields of the record in CurrentRecord for database
// 1-7 (nothing is computed for 4, 5 and 6); with redisplay, rewrites the
// fields of the form screen on display.
//   1 account: Budget/Year := 12 x Budget/Month; each month's balance :=
//     debits - credits on a 'D' account, else credits - debits; Debits YTD,
//     Credits YTD and Curr Balance := the forward values (types A, L, O; 0
//     for any other type) plus the twelve months.
//   2 transaction: debit and credit totals of all five lines.
//   3, 7 maintenance item: total cost := material cost + labor cost.
// Amounts that come out within 1E-7 of zero are stored as exactly 0.
void ComputeRecord(int database, bool redisplay);

// The same computations on an account record or a transaction record held
// anywhere (a record image with its 4 status bytes first).
void ComputeAccountRecord(std::uint8_t* account);
void ComputeTransactionRecord(std::uint8_t* transaction);

}  // namespace koru::accounting
