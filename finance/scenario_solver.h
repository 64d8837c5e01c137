// The scenario solver of the financial calculator.
//
// The calculator answers eight fixed questions about a loan or a savings
// account, each a *scenario*: the user types the known values of one
// scenario and the solver computes the unknown ones with monthly
// compounding. Every scenario keeps its values in the same ten fields, whose
// meaning depends on the scenario:
//
//   #  QUESTION                       INPUTS                          RESULTS
//   1  payment on a loan              F1 amount, F2 APR %, F3 count   F4 payment
//   2  amount that can be borrowed    F1 APR %, F2 count, F3 payment  F4 amount
//   3  number of payments             F1 amount, F2 APR %, F3 payment F4 count
//   4  interest rate of a loan        F1 amount, F2 count, F3 payment F4 APR %
//   5  value of savings with deposits F1 balance, F2 APR %,           F5 balance at the end
//                                     F3 months, F4 deposit
//   6  how long savings last          F1 balance, F2 APR %,           F5 count
//                                     F3 withdrawal
//   7  withdrawal savings allow       F1 balance, F2 APR %, F3 count  F5 withdrawal
//   8  deposit that reaches a goal    F1 goal, F2 APR %, F3 count     F5 deposit
//
// Every scenario also gives the monthly rate % (F5 in 1-4, F6 in 5, F4 in
// 6-8), the total paid or withdrawn and the interest (F6 and F7; F7 and F8
// in 5) and the end date D2.
// D1 is the start date in every scenario. Rates are in percent (9.5 means
// 9.5 %), counts are whole numbers. The solver is pure: SolveScenario works
// on a ScenarioRecord value and reports its outcome; the screens
// (scenario_screens.h) move the record to and from the engine's record
// buffer, show the outcome's message and redisplay the fields.
//
// The record in the engine's record buffer (numbers are six-byte reals):
//
//   OFFSET  SIZE  DESCRIPTION
//        0    11  D1: length byte + "MM/DD/YYYY"; "00/00/0000" = no date
//       11    11  D2: the same
//       22     6  F1
//       28     6  F2
//       34     6  F3
//       40     6  F4
//       46     6  F5
//       52     6  F6
//       58     6  F7
//       64     6  F8 (scenario 5 only)
#pragma once

#include <array>
#include <cstdint>

#include "platform/types.h"

namespace koru::finance {

constexpr int kScenarioCount = 8;
constexpr int kScenarioFields = 10;  // D1, D2, F1 .. F8
constexpr int kDateBytes = 11;       // length byte + 10 characters
constexpr int kD1Offset = 0;
constexpr int kD2Offset = kD1Offset + kDateBytes;        // 11
constexpr int kF1Offset = kD2Offset + kDateBytes;        // 22; F(n) at 22 + 6 * (n - 1)
constexpr int kScenarioRecordBytes = kF1Offset + 8 * 6;  // 70
constexpr const char* kNoDate = "00/00/0000";
// The largest count of payments, months or withdrawals, and the largest
// annual rate in percent, that the calculator answers with.
constexpr double kMaxCount = 999;
constexpr double kMaxAnnualRate = 99;

// The values of the scenario on screen. F[0] is unused: F[1] .. F[8] are the
// fields F1 .. F8.
struct ScenarioRecord {
  PString D1 = kNoDate;
  PString D2 = kNoDate;
  std::array<double, 9> F{};
};

// How a calculation ended.
enum class ScenarioOutcome {
  kSolved,
  kIncomplete,          // "Data values are incomplete"
  kTooManyPayments,     // scenario 3: the count search passed 999
  kNeverRepaid,         // scenario 3: the first month's interest is at least the payment
  kRateTooHigh,         // scenario 4: the annual rate found is above 99 %
  kTooManyWithdrawals,  // scenario 6: the count search passed 999
  kGrowsForever,        // scenario 6: the first month's interest is at least the withdrawal
};

// The message shown for an outcome; empty for kSolved.
PString OutcomeMessage(ScenarioOutcome outcome);

// (1 + rate) raised to periods, as exp(periods * ln(1 + rate)); rate is a
// fraction (0.01 for 1 %).
double GrowthFactor(double rate, double periods);

// The date that lies months (rounded to the nearest whole number, halves
// away from zero) after date: the month steps on, the year with it, the day
// is carried over unchanged (02/31 is possible). Zero or fewer months leave
// the date as it is, written again as MM/DD/YYYY.
PString AdvanceDate(const PString& date, double months);

// Solves scenario 1-8 in place: checks that its inputs are complete,
// computes the results and returns kSolved, or stops with another outcome.
// A stopped calculation leaves the fields it did not reach as they were;
// the fields set on the failing paths are the monthly rate of scenarios 3
// and 6, the count 999 of scenarios 3 and 6 and the rates 0 of scenario 4.
// When evaluations is given it receives the number of GrowthFactor calls
// made (at most 110 for a count search, 50 for the rate search).
// REQUIRES: 1 <= scenario <= 8.
ScenarioOutcome SolveScenario(int scenario, ScenarioRecord& record, int* evaluations = nullptr);

// Reads / writes the ten fields at their offsets in a record buffer of at
// least kScenarioRecordBytes bytes. Numbers are kept as six-byte reals, so a
// value written and read back is rounded to that precision.
ScenarioRecord LoadScenarioRecord(const std::uint8_t* bytes);
void StoreScenarioRecord(const ScenarioRecord& record, std::uint8_t* bytes);

// The offset of field F(n), 1 <= n <= 8.
constexpr int FieldOffset(int n) { return kF1Offset + 6 * (n - 1); }

}  // namespace koru::finance
