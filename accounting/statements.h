// The accounting statements: balance sheet, income statement, trial balance
// and the activity of one account.
//
// The first three read the chart of accounts in the order of its key 2 (the
// account number) while the accounts database is open in the database menu,
// and leave it on key 2; the activity report reads the general ledger in
// its current order while that database is open, after the user has chosen
// the account from the chart of accounts and a date range. They print
// through the report printer (printing/print_output.h) and stop at the first
// text that cannot be printed. Signs and roundings a statement applies are
// never stored.
//
// Layouts (FMT(x, w, d) = x right-aligned in w places with d decimals; CB =
// Curr Balance):
//   balance sheet, 57 columns: 15 blanks + title + FMT(CB, 22, 2), or for a
//     contra account "                  Less:  " + title + FMT(-CB, 12, 2);
//     per section a "Total: " line, then TOTAL ASSETS-LIABILITIES;
//   income statement, 129 columns, condensed: acct# + " " + title, then
//     twelve months and the year as FMT(x, 8, 0);
//   trial balance: 10 blanks + acct# + 2 blanks + title + CB in the debit
//     column (ending at column 50) or the credit column (ending at 63);
//   account activity, 114 columns, condensed: entry, date, reference,
//     description, debit, credit, line balance and running net total.
#pragma once

#include <array>
#include <cstdint>

#include "dbengine/layouts.h"
#include "platform/types.h"

namespace koru::accounting {

// Kinds of the income statement, as the INCOME STATEMENT list numbers them.
constexpr int kActualsOnly = 1;
constexpr int kBudgetOnly = 2;
constexpr int kBudgetMinusActual = 3;

// The ACCOUNT REPORTS items (the accounts database is open).
void PrintBalanceSheet();
void PrintIncomeStatement();
void PrintTrialBalance();
// The income statement of `kind` without the list (PrintIncomeStatement
// after its question).
void PrintIncomeStatementOf(int kind);

// The GENERAL LEDGER REPORTS item Single Account Activity (the general
// ledger is open).
void PrintAccountActivity();

// Lets the user choose an account from the chart of accounts as a table
// while the general ledger is open. True, with the whole account record in
// account, after Enter; false after Esc, on an empty chart ("No records in
// KORUACCT database to lookup") or when memory is short ("Insufficient
// memory for account lookup"). The general ledger is open again afterwards
// with its order, record and form, and the menu bar is painted again.
bool ChooseActivityAccount(std::array<std::uint8_t, dbengine::AccountRecord::kLength>& account);

// FMT: x right-aligned in width places with decimals places, as a stored
// amount shows. Pure.
PString FormatAmount(double x, int width, int decimals);

// The 13 income-statement columns of the account record at `account` for
// report kind `kind`: January to December and the year, rounded to whole
// numbers and signed so that income and expenses print positive on their
// normal side. Pure.
std::array<double, 13> IncomeStatementColumns(const std::uint8_t* account, int kind);

}  // namespace koru::accounting
