#include "accounting/compute.h"

#include "dbengine/definition.h"
#include "dbengine/field_editor.h"
#include "dbengine/layouts.h"
#include "screen/convert.h"
#include "screen/real48.h"

namespace koru::accounting {

namespace {

using dbengine::AccountRecord;
using dbengine::CurrentRecord;
using dbengine::CurrentScreen;
using dbengine::HomeItemRecord;
using dbengine::kAccountsDatabase;
using dbengine::kHomeDatabase;
using dbengine::kLedgerDatabase;
using dbengine::kVehicleDatabase;
using dbengine::ShowFormScreen;
using dbengine::TransactionRecord;
using dbengine::VehicleItemRecord;

double Amount(int offset) { return screen::LoadReal48(CurrentRecord + offset); }

void SetAmount(int offset, double value) { screen::StoreReal48(CurrentRecord + offset, value); }

// Stores value, or exactly 0 when it lies within 1E-7 of zero.
void SetDerivedAmount(int offset, double value) {
  SetAmount(offset, screen::RealsEqual(value, 0.0) ? 0.0 : value);
}

void ComputeAccount() {
  using A = AccountRecord;
  SetAmount(A::kBudgetYear, Amount(A::kBudgetMonth) * 12);
  const char type = static_cast<char>(CurrentRecord[A::kType]);
  const bool balanceSheet = type == 'A' || type == 'L' || type == 'O';
  double debits = balanceSheet ? Amount(A::kDebitsForward) : 0.0;
  double credits = balanceSheet ? Amount(A::kCreditsForward) : 0.0;
  double balance = balanceSheet ? Amount(A::kBalanceForward) : 0.0;
  const bool debitSide = CurrentRecord[A::kSide] == 'D';
  for (int m = 1; m <= 12; ++m) {
    const double monthDebits = Amount(A::MonthDebits(m));
    const double monthCredits = Amount(A::MonthCredits(m));
    const double monthBalance = debitSide ? monthDebits - monthCredits : monthCredits - monthDebits;
    debits += monthDebits;
    credits += monthCredits;
    balance += monthBalance;
    SetDerivedAmount(A::MonthDebits(m), monthDebits);
    SetDerivedAmount(A::MonthCredits(m), monthCredits);
    SetDerivedAmount(A::MonthBalance(m), monthBalance);
  }
  SetDerivedAmount(A::kDebitsYtd, debits);
  SetDerivedAmount(A::kCreditsYtd, credits);
  SetDerivedAmount(A::kCurrBalance, balance);
}

void ComputeTransaction() {
  using T = TransactionRecord;
  double debits = 0.0;
  double credits = 0.0;
  for (int n = 1; n <= T::kLineCount; ++n) {
    debits += Amount(T::LineDebit(n));
    credits += Amount(T::LineCredit(n));
  }
  SetDerivedAmount(T::kDebitTotal, debits);
  SetDerivedAmount(T::kCreditTotal, credits);
}

void ComputeTotalCost(int material, int labor, int total) {
  SetAmount(total, Amount(material) + Amount(labor));
}

}  // namespace

void ComputeRecord(int database, bool redisplay) {
  switch (database) {
    case kAccountsDatabase:
      ComputeAccount();
      break;
    case kLedgerDatabase:
      ComputeTransaction();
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
  if (redisplay) ShowFormScreen(CurrentScreen);
}

}  // namespace koru::accounting
