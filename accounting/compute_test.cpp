#include "accounting/compute.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dbengine/database.h"
#include "dbengine/field_editor.h"
#include "dbengine/layouts.h"
#include "platform/headless.h"
#include "screen/real48.h"

namespace koru::accounting {
namespace {

using namespace koru::dbengine;
using platform::HeadlessSession;
using A = AccountRecord;
using T = TransactionRecord;

double Get(int offset) { return screen::LoadReal48(Loaded.CurrentRecord + offset); }
void Set(int offset, double value) { screen::StoreReal48(Loaded.CurrentRecord + offset, value); }
bool StoredAsZero(int offset) {
  for (int i = 0; i < kAmountBytes; ++i) {
    if (Loaded.CurrentRecord[offset + i] != 0) return false;
  }
  return true;
}

class Compute : public ::testing::Test {
 protected:
  void SetUp() override {
    InitDatabaseLayer();
    std::memset(Loaded.CurrentRecord, 0, kRecordBufferBytes);
  }
};

// One account and its expected results. Months other than January and March have no debits or
// credits.
struct AccountCase {
  const char* what;
  char type;
  char side;
  double forward[3];  // debits, credits, balance forward
  double january[2];  // debits, credits
  double march[2];
  // Expected January balance, and Debits YTD, Credits YTD, Curr Balance.
  double januaryBalance;
  double ytd[3];
};

TEST_F(Compute, AccountBalancesAndYearToDate) {
  const std::vector<AccountCase> cases = {
      {"revenue ignores its forward values",
       'R',
       'C',
       {100, 200, 500},
       {10, 25},
       {0, 40},
       15,
       {10, 65, 55}},
      {"asset starts from its forward values",
       'A',
       'D',
       {100, 200, 500},
       {10, 25},
       {5, 0},
       -15,
       {115, 225, 490}},
      {"credit side is credits minus debits",
       'L',
       'C',
       {0, 0, 0},
       {10, 25},
       {0, 0},
       15,
       {10, 25, 15}},
      {"debit side is debits minus credits",
       'E',
       'D',
       {0, 0, 0},
       {10, 25},
       {0, 0},
       -15,
       {10, 25, -15}},
      {"any other side counts as credit", 'O', 'x', {1, 2, 3}, {10, 25}, {0, 0}, 15, {11, 27, 18}},
      {"any other type starts at zero", '?', 'D', {1, 2, 3}, {10, 25}, {0, 0}, -15, {10, 25, -15}},
  };
  for (const AccountCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::memset(Loaded.CurrentRecord, 0, kRecordBufferBytes);
    Loaded.CurrentRecord[A::kType] = static_cast<std::uint8_t>(c.type);
    Loaded.CurrentRecord[A::kSide] = static_cast<std::uint8_t>(c.side);
    Set(A::kBudgetMonth, 125.5);
    Set(A::kDebitsForward, c.forward[0]);
    Set(A::kCreditsForward, c.forward[1]);
    Set(A::kBalanceForward, c.forward[2]);
    Set(A::MonthDebits(1), c.january[0]);
    Set(A::MonthCredits(1), c.january[1]);
    Set(A::MonthDebits(3), c.march[0]);
    Set(A::MonthCredits(3), c.march[1]);
    Set(A::MonthBalance(7), 999);  // a stale balance of a month without figures
    ComputeRecord(kAccountsDatabase, false);
    EXPECT_DOUBLE_EQ(Get(A::kBudgetYear), 1506);
    EXPECT_NEAR(Get(A::MonthBalance(1)), c.januaryBalance, 1e-9);
    EXPECT_TRUE(StoredAsZero(A::MonthBalance(7)));
    EXPECT_NEAR(Get(A::kDebitsYtd), c.ytd[0], 1e-9);
    EXPECT_NEAR(Get(A::kCreditsYtd), c.ytd[1], 1e-9);
    EXPECT_NEAR(Get(A::kCurrBalance), c.ytd[2], 1e-9);
  }
}

TEST_F(Compute, AmountsWithinOneTenMillionthOfZeroAreStoredAsZero) {
  Loaded.CurrentRecord[A::kType] = 'R';
  Loaded.CurrentRecord[A::kSide] = 'D';
  Set(A::MonthDebits(2), 1.00000004);
  Set(A::MonthCredits(2), 1.0);
  Set(A::MonthDebits(5), 4e-8);  // typed as a tiny amount
  ComputeRecord(kAccountsDatabase, false);
  EXPECT_TRUE(StoredAsZero(A::MonthBalance(2)));  // 4E-8
  EXPECT_TRUE(StoredAsZero(A::MonthDebits(5)));
  EXPECT_NEAR(Get(A::MonthDebits(2)), 1.00000004, 1e-10);
  // Curr Balance adds up to about 8E-8: zero as well.
  EXPECT_TRUE(StoredAsZero(A::kCurrBalance));
  // A difference of 2E-7 is kept.
  Set(A::MonthDebits(2), 1.0000002);
  ComputeRecord(kAccountsDatabase, false);
  EXPECT_FALSE(StoredAsZero(A::MonthBalance(2)));
}

TEST_F(Compute, TransactionTotalsAddAllFiveLines) {
  for (int n = 1; n <= 5; ++n) {
    Set(T::LineDebit(n), 10.0 * n);
    Set(T::LineCredit(n), n == 5 ? 150.0 : 0.0);
  }
  // A line without an account still counts in the totals.
  ComputeRecord(kLedgerDatabase, false);
  EXPECT_DOUBLE_EQ(Get(T::kDebitTotal), 150);
  EXPECT_DOUBLE_EQ(Get(T::kCreditTotal), 150);
  // Clears the first set of figures, since the same buffer is used again within this test.
  for (int n = 1; n <= 5; ++n) {
    Set(T::LineDebit(n), 0);
    Set(T::LineCredit(n), 0);
  }
  Set(T::LineDebit(1), 0.1);
  Set(T::LineDebit(2), 0.2);
  Set(T::LineCredit(2), 0.3);
  Set(T::LineDebit(3), -0.3);
  ComputeRecord(kLedgerDatabase, false);
  EXPECT_TRUE(StoredAsZero(T::kDebitTotal));  // 0.1 + 0.2 - 0.3, not quite 0 in binary
  EXPECT_NEAR(Get(T::kCreditTotal), 0.3, 1e-12);
}

TEST_F(Compute, MaintenanceItemsAddMaterialAndLabor) {
  struct Case {
    int database, material, labor, total;
  };
  const Case cases[] = {
      {kHomeDatabase, HomeItemRecord::kMaterialCost, HomeItemRecord::kLaborCost,
       HomeItemRecord::kTotalCost},
      {kVehicleDatabase, VehicleItemRecord::kMaterialCost, VehicleItemRecord::kLaborCost,
       VehicleItemRecord::kTotalCost},
  };
  for (const Case& c : cases) {
    std::memset(Loaded.CurrentRecord, 0, kRecordBufferBytes);
    Set(c.material, 12.25);
    Set(c.labor, 80.5);
    ComputeRecord(c.database, false);
    EXPECT_DOUBLE_EQ(Get(c.total), 92.75) << c.database;
  }
}

TEST_F(Compute, OtherDatabasesAreLeftAsTheyAre) {
  for (int database : {kInsuranceDatabase, kPhonebookDatabase, kRecordsDatabase}) {
    for (std::size_t i = 0; i < kRecordBufferBytes; ++i) {
      Loaded.CurrentRecord[i] = static_cast<std::uint8_t>(i * 7);
    }
    ComputeRecord(database, false);
    for (std::size_t i = 0; i < kRecordBufferBytes; ++i) {
      ASSERT_EQ(Loaded.CurrentRecord[i], static_cast<std::uint8_t>(i * 7)) << database;
    }
  }
}

TEST_F(Compute, RedisplayRewritesTheFieldsOfTheScreenShown) {
  platform::TempDirectory dir;
  std::filesystem::copy_file(std::string(KORU_DEFINITIONS_DIR) + "/KORUHOME.DBD", "KORUHOME.DBD");
  HeadlessSession session;
  ASSERT_TRUE(LoadDefinition("KORUHOME", false));
  ShowFormScreen(1);
  Set(HomeItemRecord::kMaterialCost, 10);
  Set(HomeItemRecord::kLaborCost, 20.5);
  // The total cost is field 8; find where the form shows it.
  const FieldDef& total = Loaded.FieldList[8];
  ASSERT_EQ(total.Offset, HomeItemRecord::kTotalCost);
  EXPECT_EQ(session.Text(total.Column, total.Row, total.Width), "      0.00");
  ComputeRecord(kHomeDatabase, true);
  EXPECT_EQ(session.Text(total.Column, total.Row, total.Width), "     30.50");
}

}  // namespace
}  // namespace koru::accounting
