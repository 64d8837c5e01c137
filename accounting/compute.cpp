#include "accounting/compute.h"

#include "accounting/amounts.h"
#include "dbengine/definition.h"
#include "dbengine/field_editor.h"
#include "dbengine/layouts.h"
#include "screen/convert.h"

namespace koru::accounting {

namespace db = koru::dbengine;

namespace {

using dbengine::AccountRecord;
using dbengine::HomeItemRecord;
using dbengine::kAccountsDatabase;
using dbengine::kHomeDatabase;
using dbengine::kLedgerDatabase;
using dbengine::kVehicleDatabase;
using dbengine::ShowFormScreen;
using dbengine::TransactionRecord;
using dbengine::VehicleItemRecord;

// Stores value, or exactly 0 when it lies within 1E-7 of zero.
void SetDerivedAmount(std::uint8_t* record, int offset, double value) {
  SetAmountAt(record, offset, screen::RealsEqual(value, 0.0) ? 0.0 : value);
}

void ComputeTotalCost(int material, int labor, int total) {
  SetAmountAt(db::Loaded.CurrentRecord, total,
              Plus(AmountAt(db::Loaded.CurrentRecord, material),
                   AmountAt(db::Loaded.CurrentRecord, labor)));
}

}  // namespace

void ComputeAccountRecord(std::uint8_t* account) {
  using A = AccountRecord;
  SetAmountAt(account, A::kBudgetYear, AmountAt(account, A::kBudgetMonth) * 12);
  const char type = static_cast<char>(account[A::kType]);
  const bool balanceSheet = type == 'A' || type == 'L' || type == 'O';
  double debits = balanceSheet ? AmountAt(account, A::kDebitsForward) : 0.0;
  double credits = balanceSheet ? AmountAt(account, A::kCreditsForward) : 0.0;
  double balance = balanceSheet ? AmountAt(account, A::kBalanceForward) : 0.0;
  // Any side other than 'D' is treated as a credit account.
  const bool debitSide = account[A::kSide] == 'D';
  for (int m = 1; m <= 12; ++m) {
    const double monthDebits = AmountAt(account, A::MonthDebits(m));
    const double monthCredits = AmountAt(account, A::MonthCredits(m));
    const double monthBalance =
        debitSide ? Minus(monthDebits, monthCredits) : Minus(monthCredits, monthDebits);
    debits = Plus(debits, monthDebits);
    credits = Plus(credits, monthCredits);
    // A 'D' asset with 500 forward, 10 and 25 in January and 5 and 0 in March ends at 500 - 15 + 5
    // = 490.
    balance = Plus(balance, monthBalance);
    // Debits and credits are inputs, yet they are written back so that a tiny entered amount such
    // as 4E-8 also becomes exactly 0.
    SetDerivedAmount(account, A::MonthDebits(m), monthDebits);
    SetDerivedAmount(account, A::MonthCredits(m), monthCredits);
    SetDerivedAmount(account, A::MonthBalance(m), monthBalance);
  }
  SetDerivedAmount(account, A::kDebitsYtd, debits);
  SetDerivedAmount(account, A::kCreditsYtd, credits);
  SetDerivedAmount(account, A::kCurrBalance, balance);
}

void ComputeTransactionRecord(std::uint8_t* transaction) {
  using T = TransactionRecord;
  double debits = 0.0;
  double credits = 0.0;
  // A line counts even when it names no account.
  for (int n = 1; n <= T::kLineCount; ++n) {
    debits = Plus(debits, AmountAt(transaction, T::LineDebit(n)));
    credits = Plus(credits, AmountAt(transaction, T::LineCredit(n)));
  }
  SetDerivedAmount(transaction, T::kDebitTotal, debits);
  SetDerivedAmount(transaction, T::kCreditTotal, credits);
}

void ComputeRecord(int database, bool redisplay) {
  switch (database) {
    case kAccountsDatabase:
      ComputeAccountRecord(db::Loaded.CurrentRecord);
      break;
    case kLedgerDatabase:
      ComputeTransactionRecord(db::Loaded.CurrentRecord);
      break;
    case kHomeDatabase:
      ComputeTotalCost(HomeItemRecord::kMaterialCost, HomeItemRecord::kLaborCost,
                       HomeItemRecord::kTotalCost);
      break;
    case kVehicleDatabase:
      ComputeTotalCost(VehicleItemRecord::kMaterialCost, VehicleItemRecord::kLaborCost,
                       VehicleItemRecord::kTotalCost);
      break;
    default:
      break;
  }
  if (redisplay) ShowFormScreen(db::Loaded.CurrentScreen);
}

}  // namespace koru::accounting
