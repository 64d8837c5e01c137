// Shared pieces of the accounting tests: the two shipped definitions in the
// working directory, a chart of accounts and a general ledger written
// through the engine, and an independent reader of their records on disk.
//
// The writers run where the program's services are up (StartServices of the
// workbench fixture, or a HeadlessSession program); they leave no database
// open. The reader decodes the six-byte amounts itself, without the
// program's conversion code, so tests can check the figures independently.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "accounting/compute.h"
#include "dbengine/database.h"
#include "dbengine/definition.h"
#include "dbengine/layouts.h"
#include "screen/real48.h"
#include "workbench/disk_image_reader.h"
#include "workbench/store_record.h"

namespace koru::accounting::testing {

namespace db = koru::dbengine;
using A = db::AccountRecord;
using T = db::TransactionRecord;

// Copies KORUACCT.DBD and KORUGL.DBD of the build into the current directory.
inline void CopyAccountingDefinitions() {
  for (const char* name : {"KORUACCT.DBD", "KORUGL.DBD"}) {
    std::filesystem::copy_file(std::string(KORU_DEFINITIONS_DIR) + "/" + name, name,
                               std::filesystem::copy_options::overwrite_existing);
  }
}

struct AccountSpec {
  std::string title;
  std::string number;
  char type = 'A';
  char side = 'D';
  double balanceForward = 0;
  double budgetMonth = 0;
  double debitsForward = 0;
  double creditsForward = 0;
  // Monthly debits and credits, January first.
  std::vector<std::pair<double, double>> months = {};
};

struct LineSpec {
  std::string account;
  double debit = 0;
  double credit = 0;
};

struct TransactionSpec {
  std::string entry;
  std::string date;
  std::string reference;
  std::string description;
  std::vector<LineSpec> lines;
  bool posted = false;
};

inline void PutText(int offset, const std::string& text, int width) {
  std::string padded = text;
  padded.resize(static_cast<std::size_t>(width), ' ');
  db::StorePString(db::Loaded.CurrentRecord + offset, padded, width);
}

inline void PutAmount(int offset, double value) {
  screen::StoreReal48(db::Loaded.CurrentRecord + offset, value);
}

// Opens (creating when missing) the database with base name `base`.
inline void OpenOrCreate(const char* base) {
  ASSERT_TRUE(db::LoadDefinition(base, false));
  if (!std::filesystem::exists(std::string(base) + ".DB")) {
    ASSERT_TRUE(db::CreateDatabase());
  }
  ASSERT_TRUE(db::OpenDatabase());
}

// Adds the accounts to KORUACCT (created when missing).
inline void AddAccounts(const std::vector<AccountSpec>& accounts) {
  OpenOrCreate("KORUACCT");
  for (const AccountSpec& a : accounts) {
    std::memcpy(db::Loaded.CurrentRecord, db::Loaded.BlankRecord, db::kRecordBufferBytes);
    PutText(A::kTitle, a.title, A::kTitleLen);
    PutText(A::kNumber, a.number, A::kNumberLen);
    db::Loaded.CurrentRecord[A::kType] = static_cast<std::uint8_t>(a.type);
    db::Loaded.CurrentRecord[A::kSide] = static_cast<std::uint8_t>(a.side);
    PutAmount(A::kBudgetMonth, a.budgetMonth);
    PutAmount(A::kDebitsForward, a.debitsForward);
    PutAmount(A::kCreditsForward, a.creditsForward);
    PutAmount(A::kBalanceForward, a.balanceForward);
    for (std::size_t m = 0; m < a.months.size() && m < 12; ++m) {
      PutAmount(A::MonthDebits(static_cast<int>(m) + 1), a.months[m].first);
      PutAmount(A::MonthCredits(static_cast<int>(m) + 1), a.months[m].second);
    }
    ComputeAccountRecord(db::Loaded.CurrentRecord);
    workbench::StoreRecord(true, false);
  }
  db::CloseDatabase();
}

// Adds the transactions to KORUGL (created when missing).
inline void AddTransactions(const std::vector<TransactionSpec>& transactions) {
  OpenOrCreate("KORUGL");
  for (const TransactionSpec& t : transactions) {
    std::memcpy(db::Loaded.CurrentRecord, db::Loaded.BlankRecord, db::kRecordBufferBytes);
    PutText(T::kEntry, t.entry, T::kEntryLen);
    PutText(T::kDate, t.date, 10);
    PutText(T::kReference, t.reference, T::kReferenceLen);
    PutText(T::kDescription, t.description, T::kDescriptionLen);
    for (std::size_t i = 0; i < t.lines.size() && i < 5; ++i) {
      const int n = static_cast<int>(i) + 1;
      PutText(T::LineAccount(n), t.lines[i].account, T::kAccountLen);
      PutAmount(T::LineDebit(n), t.lines[i].debit);
      PutAmount(T::LineCredit(n), t.lines[i].credit);
    }
    db::Loaded.CurrentRecord[T::kPosted] = t.posted ? 1 : 0;
    ComputeTransactionRecord(db::Loaded.CurrentRecord);
    workbench::StoreRecord(true, false);
  }
  db::CloseDatabase();
}

// ---- The independent reader ----

// The value of the six-byte number at bytes: exponent byte biased by 129
// (0 = zero), 39 fraction bits little endian, sign in the top bit.
inline double DecodeAmount(const std::uint8_t* bytes) {
  if (bytes[0] == 0) return 0.0;
  double fraction = 0.0;
  for (int i = 5; i >= 1; --i) {
    const int b = i == 5 ? (bytes[i] & 0x7F) : bytes[i];
    fraction = fraction * 256.0 + b;
  }
  const double value = std::ldexp(1.0 + fraction / std::ldexp(1.0, 39), bytes[0] - 129);
  return (bytes[5] & 0x80) != 0 ? -value : value;
}

// One account as found in KORUACCT.DB.
struct StoredAccount {
  std::string title;
  char type = 0;
  char side = 0;
  double forward[3] = {};  // debits, credits, balance
  double months[12][3] = {};
  double ytd[3] = {};  // debits, credits, current balance
};

// The accounts in use in KORUACCT.DB, in record order; fails the test when
// the file is not sound.
inline std::vector<StoredAccount> ReadStoredAccounts() {
  using workbench::testing::ReadRecordFileImage;
  auto image = ReadRecordFileImage("KORUACCT.DB", A::kLength);
  EXPECT_EQ(image.error, "");
  std::vector<StoredAccount> out;
  for (std::int32_t n : workbench::testing::RecordsInUse(image)) {
    const std::vector<std::uint8_t>& r = image.records[static_cast<std::size_t>(n)];
    StoredAccount a;
    a.title = workbench::testing::TextAt(r, A::kTitle);
    a.type = static_cast<char>(r[A::kType]);
    a.side = static_cast<char>(r[A::kSide]);
    a.forward[0] = DecodeAmount(&r[A::kDebitsForward]);
    a.forward[1] = DecodeAmount(&r[A::kCreditsForward]);
    a.forward[2] = DecodeAmount(&r[A::kBalanceForward]);
    for (int m = 1; m <= 12; ++m) {
      a.months[m - 1][0] = DecodeAmount(&r[A::MonthDebits(m)]);
      a.months[m - 1][1] = DecodeAmount(&r[A::MonthCredits(m)]);
      a.months[m - 1][2] = DecodeAmount(&r[A::MonthBalance(m)]);
    }
    a.ytd[0] = DecodeAmount(&r[A::kDebitsYtd]);
    a.ytd[1] = DecodeAmount(&r[A::kCreditsYtd]);
    a.ytd[2] = DecodeAmount(&r[A::kCurrBalance]);
    out.push_back(a);
  }
  return out;
}

// The posted flags of the transactions in use in KORUGL.DB, in record order.
inline std::vector<bool> ReadPostedFlags() {
  auto image = workbench::testing::ReadRecordFileImage("KORUGL.DB", T::kLength);
  EXPECT_EQ(image.error, "");
  std::vector<bool> out;
  for (std::int32_t n : workbench::testing::RecordsInUse(image)) {
    out.push_back(image.records[static_cast<std::size_t>(n)][T::kPosted] != 0);
  }
  return out;
}

}  // namespace koru::accounting::testing
