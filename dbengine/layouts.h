// Record layouts of the seven databases.
//
// The definition files (data/*.def, compiled into the .DBD files) decide
// every field of every database, but the accounting, report, label and
// editor code reads some records directly at fixed places. Those places are
// named here, once, as byte offsets in the record as the data file stores it
// (bytes 0-3 are the record status, fields follow from offset 4). Text of n
// characters takes n + 1 bytes (length byte first); amounts are 6-byte
// Real48 numbers; dates are text of 10 (MM/DD/YYYY). The shipped definitions
// are tested against these constants.
#pragma once

namespace koru::dbengine {

constexpr int kAmountBytes = 6;  // one Real48
constexpr int kDateBytes = 11;   // date text of 10

// Database 1: one account of the chart of accounts.
struct AccountRecord {
  static constexpr int kTitle = 4;  // text of 20 ("Account:"), key 1
  static constexpr int kTitleLen = 20;
  static constexpr int kNumber = 25;  // text of 4 ("Account#:"), key 2
  static constexpr int kNumberLen = 4;
  static constexpr int kType = 30;  // one character: A, L, O, R or E
  static constexpr int kSide = 31;  // D/C, one character: D or C
  static constexpr int kBudgetMonth = 32;
  static constexpr int kBudgetYear = 38;
  static constexpr int kDebitsForward = 44;
  static constexpr int kCreditsForward = 50;
  static constexpr int kBalanceForward = 56;
  static constexpr int kMonths = 62;                    // twelve months, January first
  static constexpr int kMonthBytes = 3 * kAmountBytes;  // debits, credits, balance
  static constexpr int kDebitsYtd = 278;
  static constexpr int kCreditsYtd = 284;
  static constexpr int kCurrBalance = 290;
  static constexpr int kLength = 296;
  // Field numbers of the account title, type and D/C.
  static constexpr int kTitleField = 1;
  static constexpr int kNumberField = 2;
  static constexpr int kTypeField = 3;
  static constexpr int kSideField = 4;
  // Offsets of month m's (1-12) debits, credits and balance.
  static constexpr int MonthDebits(int m) { return kMonths + (m - 1) * kMonthBytes; }
  static constexpr int MonthCredits(int m) { return MonthDebits(m) + kAmountBytes; }
  static constexpr int MonthBalance(int m) { return MonthDebits(m) + 2 * kAmountBytes; }
};
static_assert(AccountRecord::MonthDebits(13) == AccountRecord::kDebitsYtd);

// Database 2: one general-ledger transaction of up to five lines.
struct TransactionRecord {
  static constexpr int kEntry = 4;  // text of 6, numbered automatically, key 1
  static constexpr int kEntryLen = 6;
  static constexpr int kDate = 11;
  static constexpr int kReference = 22;  // text of 8
  static constexpr int kReferenceLen = 8;
  static constexpr int kDescription = 31;  // text of 30
  static constexpr int kDescriptionLen = 30;
  static constexpr int kLines = 62;  // five entry lines
  static constexpr int kLineCount = 5;
  static constexpr int kAccountLen = 20;
  static constexpr int kLineBytes = (kAccountLen + 1) + 2 * kAmountBytes;  // 33
  static constexpr int kDebitTotal = 227;
  static constexpr int kCreditTotal = 233;
  static constexpr int kPosted = 239;  // 0 = not posted, 1 = posted
  static constexpr int kLength = 240;
  // Offsets of line n's (1-5) account text, debit and credit.
  static constexpr int LineAccount(int n) { return kLines + (n - 1) * kLineBytes; }
  static constexpr int LineDebit(int n) { return LineAccount(n) + kAccountLen + 1; }
  static constexpr int LineCredit(int n) { return LineDebit(n) + kAmountBytes; }
  // Field numbers: Entry 1, Date 2, Reference 3, Description 4, then
  // Account, Debit, Credit of line n as 3n + 2, 3n + 3, 3n + 4.
  static constexpr int kEntryField = 1;
  static constexpr int AccountField(int n) { return 3 * n + 2; }
  // The entry line (1-5) that form field f (5-19) belongs to.
  static constexpr int LineOfField(int f) { return (f - 2) / 3; }
};
static_assert(TransactionRecord::LineAccount(6) == TransactionRecord::kDebitTotal);

// Database 3: one home maintenance item.
struct HomeItemRecord {
  static constexpr int kPropertyId = 4;  // text of 10
  static constexpr int kDate = 15;
  static constexpr int kDescription = 26;     // text of 40
  static constexpr int kMaterialSource = 67;  // text of 30
  static constexpr int kMaterialCost = 98;
  static constexpr int kLaborSource = 104;  // text of 30
  static constexpr int kLaborCost = 135;
  static constexpr int kTotalCost = 141;  // material + labor, computed
  static constexpr int kLength = 147;
};

// Database 4: one insured possession.
struct InsuranceItemRecord {
  static constexpr int kDescription = 4;  // text of 40
  static constexpr int kLocation = 45;    // text of 30
  static constexpr int kPurchaseDate = 76;
  static constexpr int kPrice = 87;
  static constexpr int kCurrentValue = 93;
  static constexpr int kReplacementCost = 99;
  static constexpr int kLastRev = 105;  // date
  static constexpr int kLength = 116;
};

// Database 5: one name and address of the phonebook.
struct NameRecord {
  static constexpr int kName = 4;  // text of 30, key 1 (sorted by last name)
  static constexpr int kNameLen = 30;
  static constexpr int kAddress1 = 35;  // text of 30
  static constexpr int kAddress2 = 66;  // text of 30
  static constexpr int kAddressLen = 30;
  static constexpr int kCity = 97;  // text of 20
  static constexpr int kCityLen = 20;
  static constexpr int kState = 118;  // text of 2
  static constexpr int kStateLen = 2;
  static constexpr int kZip = 121;  // text of 10
  static constexpr int kZipLen = 10;
  static constexpr int kPhone1 = 132;  // "(000) 000-0000"
  static constexpr int kPhone2 = 147;
  static constexpr int kPhoneLen = 14;
  static constexpr int kBirthday = 162;  // date
  static constexpr int kComment1 = 173;  // comment lines, text of 30 each
  static constexpr int kComment2 = 204;
  static constexpr int kComment3 = 235;
  static constexpr int kComment4 = 266;
  static constexpr int kCommentLen = 30;
  static constexpr int kLength = 297;
};

// Database 6: one important record and where it is kept.
struct ImportantRecord {
  static constexpr int kDescription = 4;  // text of 40
  static constexpr int kLocation = 45;    // text of 30
  static constexpr int kLastRev = 76;     // date
  static constexpr int kLength = 87;
};

// Database 7: one vehicle maintenance item.
struct VehicleItemRecord {
  static constexpr int kVehicleId = 4;  // text of 10
  static constexpr int kDate = 15;
  static constexpr int kMileage = 26;         // text of 10
  static constexpr int kDescription = 37;     // text of 40
  static constexpr int kMaterialSource = 78;  // text of 30
  static constexpr int kMaterialCost = 109;
  static constexpr int kLaborSource = 115;  // text of 30
  static constexpr int kLaborCost = 146;
  static constexpr int kTotalCost = 152;  // material + labor, computed
  static constexpr int kLength = 158;
};

}  // namespace koru::dbengine
