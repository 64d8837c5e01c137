#include "finance/scenario_solver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "screen/convert.h"
#include "screen/real48.h"

namespace koru::finance {
namespace {

// ---------------------------------------------------------------------------
// Closed-form annuity values, computed here without the solver's code
// ---------------------------------------------------------------------------

double Monthly(double apr) { return apr / 1200; }

// The level payment that repays principal in n months at the monthly
// fraction r.
double AnnuityPayment(double principal, double r, double n) {
  return principal * r / (1 - std::pow(1 + r, -n));
}

// What n monthly payments of payment are worth today at r.
double AnnuityValue(double payment, double r, double n) {
  return payment * (1 - std::pow(1 + r, -n)) / r;
}

// The smallest whole number of payments whose present value reaches target
// (n = -ln(1 - target * r / payment) / ln(1 + r), rounded up).
double PaymentsNeeded(double target, double r, double payment) {
  double n = std::ceil(-std::log(1 - target * r / payment) / std::log1p(r));
  // Guard the rounding of the logarithms at a whole number.
  while (n > 1 && AnnuityValue(payment, r, n - 1) >= target) n -= 1;
  while (AnnuityValue(payment, r, n) < target) n += 1;
  return n;
}

// The smallest multiple of 0.000001 at which the payment on principal over n
// months is at least payment, found by bisection on the exact rate.
double GridRate(double principal, double n, double payment) {
  double lo = 1e-12;
  double hi = 1;
  for (int i = 0; i < 200; ++i) {
    const double mid = (lo + hi) / 2;
    (AnnuityPayment(principal, mid, n) < payment ? lo : hi) = mid;
  }
  double k = std::floor(hi * 1e6);
  while (k > 1 && AnnuityPayment(principal, (k - 1) / 1e6, n) >= payment) k -= 1;
  while (AnnuityPayment(principal, k / 1e6, n) < payment) k += 1;
  return k / 1e6;
}

ScenarioRecord Inputs(const std::string& d1, double f1, double f2, double f3, double f4 = 0) {
  ScenarioRecord v;
  v.D1 = d1;
  v.F[1] = f1;
  v.F[2] = f2;
  v.F[3] = f3;
  v.F[4] = f4;
  return v;
}

std::string Shown(double x, int width, int decimals) {
  return screen::FormatFixed(x, width, decimals);
}

void ExpectClose(double actual, double expected, const std::string& what) {
  EXPECT_NEAR(actual, expected, 1e-9 * std::fmax(1.0, std::fabs(expected))) << what;
}

// ---------------------------------------------------------------------------
// Solved scenarios against the closed forms
// ---------------------------------------------------------------------------

struct SolvedCase {
  int scenario;
  const char* d1;
  double f1, f2, f3, f4;
  const char* d2;
};

// The expected results of a solved case, by the closed forms: F[n] for the
// fields the scenario computes.
ScenarioRecord Expected(const SolvedCase& c) {
  ScenarioRecord e = Inputs(c.d1, c.f1, c.f2, c.f3, c.f4);
  auto& f = e.F;
  switch (c.scenario) {
    case 1: {
      const double r = Monthly(c.f2);
      f[5] = c.f2 / 12;
      f[4] = AnnuityPayment(c.f1, r, c.f3);
      f[6] = f[4] * c.f3;
      f[7] = f[6] - c.f1;
      break;
    }
    case 2: {
      const double r = Monthly(c.f1);
      f[5] = c.f1 / 12;
      f[4] = AnnuityValue(c.f3, r, c.f2);
      f[6] = c.f3 * c.f2;
      f[7] = f[6] - f[4];
      break;
    }
    case 3: {
      const double r = Monthly(c.f2);
      f[5] = c.f2 / 12;
      f[4] = PaymentsNeeded(c.f1, r, c.f3);
      f[6] = c.f3 * f[4];
      f[7] = f[6] - c.f1;
      break;
    }
    case 4: {
      const double r = GridRate(c.f1, c.f2, c.f3);
      f[5] = r * 100;
      f[4] = r * 1200;
      f[6] = c.f3 * c.f2;
      f[7] = f[6] - c.f1;
      break;
    }
    case 5: {
      const double r = Monthly(c.f2);
      const double growth = std::pow(1 + r, c.f3);
      f[6] = c.f2 / 12;
      f[5] = c.f1 * growth + c.f4 * (growth - 1) / r;
      f[7] = c.f3 * c.f4 + c.f1;
      f[8] = f[5] - f[7];
      break;
    }
    case 6: {
      const double r = Monthly(c.f2);
      f[4] = c.f2 / 12;
      f[5] = PaymentsNeeded(c.f1, r, c.f3);
      f[6] = c.f3 * f[5];
      f[7] = f[6] - c.f1;
      break;
    }
    case 7: {
      const double r = Monthly(c.f2);
      f[4] = c.f2 / 12;
      f[5] = AnnuityPayment(c.f1, r, c.f3);
      f[6] = f[5] * c.f3;
      f[7] = f[6] - c.f1;
      break;
    }
    case 8: {
      const double r = Monthly(c.f2);
      f[4] = c.f2 / 12;
      f[5] = c.f1 * r / (std::pow(1 + r, c.f3) - 1);
      f[6] = f[5] * c.f3;
      f[7] = c.f1 - f[6];  // interest earned: the goal less the deposits
      break;
    }
  }
  e.D2 = c.d2;
  return e;
}

TEST(SolveScenario, EveryScenarioAgreesWithTheClosedForms) {
  const SolvedCase cases[] = {
      {1, "12/15/1988", 10000, 12, 12, 0, "12/15/1989"},
      {1, "01/31/1988", 10000, 12, 1, 0, "02/31/1988"},  // the day is carried over
      {1, "06/01/2024", 25000, 7.5, 60, 0, "06/01/2029"},
      {2, "03/10/2024", 9.5, 48, 350, 0, "03/10/2028"},
      {3, "12/15/1988", 10000, 12, 888.49, 0, "12/15/1989"},  // 12 payments
      {3, "12/15/1988", 10000, 12, 888.48, 0, "01/15/1990"},  // 13 payments
      {3, "02/28/2023", 15000, 8, 400, 0, ""},
      {4, "12/15/1988", 10000, 12, 888.49, 0, "12/15/1989"},
      {4, "05/05/2020", 20000, 60, 420, 0, "05/05/2025"},
      {5, "01/01/2024", 1000, 5, 24, 100, "01/01/2026"},
      {5, "01/01/2024", 0, 5, 24, 100, "01/01/2026"},   // a zero balance is complete
      {5, "01/01/2024", 1000, 5, 24, 0, "01/01/2026"},  // and so is a zero deposit
      {6, "07/04/2024", 50000, 6, 600, 0, ""},
      {7, "09/30/2024", 100000, 6, 240, 0, "09/30/2044"},
      {8, "11/11/2024", 20000, 4.5, 60, 0, "11/11/2029"},
  };
  for (const SolvedCase& c : cases) {
    const std::string name = "scenario " + std::to_string(c.scenario) + " from " + c.d1 + " with " +
                             std::to_string(c.f1) + ", " + std::to_string(c.f2) + ", " +
                             std::to_string(c.f3);
    ScenarioRecord v = Inputs(c.d1, c.f1, c.f2, c.f3, c.f4);
    ASSERT_EQ(SolveScenario(c.scenario, v), ScenarioOutcome::kSolved) << name;
    ScenarioRecord e = Expected(c);
    for (int n = 1; n <= 8; ++n) ExpectClose(v.F[n], e.F[n], name + ", F" + std::to_string(n));
    // The end date is the start date plus the number of periods.
    const double periods = c.scenario == 3                      ? e.F[4]
                           : c.scenario == 6                    ? e.F[5]
                           : c.scenario == 2 || c.scenario == 4 ? c.f2
                                                                : c.f3;
    EXPECT_EQ(v.D2, *c.d2 ? std::string(c.d2) : AdvanceDate(c.d1, periods)) << name;
  }
}

TEST(SolveScenario, TheTenThousandLoanShowsTheFiguresUsersCheck) {
  ScenarioRecord loan = Inputs("12/15/1988", 10000, 12, 12);
  ASSERT_EQ(SolveScenario(1, loan), ScenarioOutcome::kSolved);
  EXPECT_EQ(Shown(loan.F[4], 10, 2), "    888.49");
  EXPECT_EQ(Shown(loan.F[5], 7, 4), " 1.0000");
  EXPECT_EQ(Shown(loan.F[6], 12, 2), "    10661.85");
  EXPECT_EQ(Shown(loan.F[7], 12, 2), "      661.85");

  // The payment at exactly 1 % a month (888.4879) is below 888.49, so the
  // rate found is one grid step above it.
  ScenarioRecord rate = Inputs("12/15/1988", 10000, 12, 888.49);
  ASSERT_EQ(SolveScenario(4, rate), ScenarioOutcome::kSolved);
  EXPECT_EQ(Shown(rate.F[4], 6, 3), "12.001");
  EXPECT_EQ(Shown(rate.F[5], 7, 4), " 1.0001");
  ExpectClose(rate.F[5] / 100, 0.010001, "monthly fraction");

  for (auto [payment, count] : {std::pair{888.49, 12.0}, std::pair{888.48, 13.0}}) {
    ScenarioRecord payments = Inputs("12/15/1988", 10000, 12, payment);
    ASSERT_EQ(SolveScenario(3, payments), ScenarioOutcome::kSolved);
    EXPECT_EQ(payments.F[4], count) << payment;
  }
}

TEST(SolveScenario, RateSearchStopsEveryPassAtItsFirstStepForASmallPayment) {
  // A payment no more than the amount divided by the count is reached at
  // once in every pass: one evaluation each.
  ScenarioRecord v = Inputs("01/01/2024", 10000, 12, 800);
  int evaluations = 0;
  ASSERT_EQ(SolveScenario(4, v, &evaluations), ScenarioOutcome::kSolved);
  EXPECT_EQ(evaluations, 6);
  EXPECT_EQ(Shown(v.F[5], 7, 4), " 0.0001");
  EXPECT_EQ(Shown(v.F[4], 6, 3), " 0.001");
  ExpectClose(v.F[4], 0.0012, "annual rate");
}

// ---------------------------------------------------------------------------
// Failing paths: the message and what each leaves in the fields
// ---------------------------------------------------------------------------

constexpr double kMark = 4321.5;  // an earlier value that a failing path must keep

struct FailingCase {
  const char* what;
  int scenario;
  const char* d1;
  double f1, f2, f3, f4;
  ScenarioOutcome outcome;
  // Fields the path sets, with their values; every other field keeps kMark
  // (results) or its input.
  std::vector<std::pair<int, double>> set;
};

TEST(SolveScenario, FailingPathsShowTheirMessageAndKeepTheFieldsNotReached) {
  const FailingCase cases[] = {
      {"start date missing", 1, kNoDate, 10000, 12, 12, 0, ScenarioOutcome::kIncomplete, {}},
      {"no amount", 1, "01/01/2024", 0, 12, 12, 0, ScenarioOutcome::kIncomplete, {}},
      {"negative rate", 2, "01/01/2024", -5, 12, 100, 0, ScenarioOutcome::kIncomplete, {}},
      {"no payment", 3, "01/01/2024", 1000, 12, 0, 0, ScenarioOutcome::kIncomplete, {}},
      {"no count", 4, "01/01/2024", 1000, 0, 100, 0, ScenarioOutcome::kIncomplete, {}},
      {"savings: no balance and no deposit",
       5,
       "01/01/2024",
       0,
       5,
       24,
       0,
       ScenarioOutcome::kIncomplete,
       {}},
      {"savings: no months", 5, "01/01/2024", 1000, 5, 0, 100, ScenarioOutcome::kIncomplete, {}},
      {"no withdrawal", 6, "01/01/2024", 1000, 5, 0, 0, ScenarioOutcome::kIncomplete, {}},
      {"no rate", 7, "01/01/2024", 1000, 0, 12, 0, ScenarioOutcome::kIncomplete, {}},
      {"no goal", 8, "01/01/2024", 0, 5, 12, 0, ScenarioOutcome::kIncomplete, {}},
      // The first month's interest, 100.00, equals the payment.
      {"loan never repaid",
       3,
       "01/01/2024",
       10000,
       12,
       100,
       0,
       ScenarioOutcome::kNeverRepaid,
       {{5, 1.0}}},
      // Payments of 100.001 need about 1157 months.
      {"too many payments",
       3,
       "01/01/2024",
       10000,
       12,
       100.001,
       0,
       ScenarioOutcome::kTooManyPayments,
       {{5, 1.0}, {4, 999}}},
      {"rate above 99 %",
       4,
       "01/01/2024",
       10000,
       12,
       2000,
       0,
       ScenarioOutcome::kRateTooHigh,
       {{4, 0}, {5, 0}}},
      // The first month's interest, 120.00, equals the withdrawal.
      {"balance grows forever",
       6,
       "01/01/2024",
       12000,
       12,
       120,
       0,
       ScenarioOutcome::kGrowsForever,
       {{4, 1.0}}},
      {"too many withdrawals",
       6,
       "01/01/2024",
       12000,
       12,
       120.001,
       0,
       ScenarioOutcome::kTooManyWithdrawals,
       {{4, 1.0}, {5, 999}}},
  };
  for (const FailingCase& c : cases) {
    ScenarioRecord v = Inputs(c.d1, c.f1, c.f2, c.f3, c.f4);
    const int firstResult = c.scenario == 5 ? 5 : 4;
    for (int n = firstResult; n <= 8; ++n) v.F[n] = kMark;
    v.D2 = "09/09/1999";
    ASSERT_EQ(SolveScenario(c.scenario, v), c.outcome) << c.what;
    for (int n = 1; n <= 8; ++n) {
      double expected = n < firstResult ? Inputs(c.d1, c.f1, c.f2, c.f3, c.f4).F[n] : kMark;
      for (auto [field, value] : c.set) {
        if (field == n) expected = value;
      }
      ExpectClose(v.F[n], expected, std::string(c.what) + ", F" + std::to_string(n));
    }
    EXPECT_EQ(v.D2, "09/09/1999") << c.what;
  }
}

TEST(SolveScenario, SearchesCountTheirEvaluations) {
  // A count search that runs past 999: 100 steps of ten, then ten of one.
  ScenarioRecord payments = Inputs("01/01/2024", 10000, 12, 100.001);
  int evaluations = 0;
  ASSERT_EQ(SolveScenario(3, payments, &evaluations), ScenarioOutcome::kTooManyPayments);
  EXPECT_EQ(evaluations, 110);

  // Twelve payments: two steps of ten (the second taken back), then two of one.
  ScenarioRecord twelve = Inputs("01/01/2024", 10000, 12, 888.49);
  ASSERT_EQ(SolveScenario(3, twelve, &evaluations), ScenarioOutcome::kSolved);
  EXPECT_EQ(evaluations, 4);

  ScenarioRecord rate = Inputs("01/01/2024", 10000, 12, 2000);
  ASSERT_EQ(SolveScenario(4, rate, &evaluations), ScenarioOutcome::kRateTooHigh);
  EXPECT_GT(evaluations, 6);
  EXPECT_LE(evaluations, 50);
}

TEST(OutcomeMessage, EveryFailureHasItsText) {
  EXPECT_EQ(OutcomeMessage(ScenarioOutcome::kSolved), "");
  EXPECT_EQ(OutcomeMessage(ScenarioOutcome::kIncomplete), "Data values are incomplete");
  EXPECT_EQ(OutcomeMessage(ScenarioOutcome::kTooManyPayments),
            "Number of payments exceeds program maximum of 999");
  EXPECT_EQ(OutcomeMessage(ScenarioOutcome::kNeverRepaid),
            "Period interest higher than payment - loan never repaid");
  EXPECT_EQ(OutcomeMessage(ScenarioOutcome::kRateTooHigh),
            "Calculated interest rate exceeds program maximum of 99%");
  EXPECT_EQ(OutcomeMessage(ScenarioOutcome::kTooManyWithdrawals),
            "Number of withdrawals exceeds program maximum of 999");
  EXPECT_EQ(OutcomeMessage(ScenarioOutcome::kGrowsForever),
            "Earned interest > withdrawal - balance grows forever");
}

// ---------------------------------------------------------------------------
// GrowthFactor, AdvanceDate and the record bytes
// ---------------------------------------------------------------------------

TEST(GrowthFactor, IsOnePlusTheRateToThePower) {
  for (double rate : {0.0, 0.000001, 0.01, 0.0083333, 0.083251}) {
    for (double periods : {0.0, 1.0, 12.0, 360.0, 999.0}) {
      ExpectClose(GrowthFactor(rate, periods), std::pow(1 + rate, periods),
                  std::to_string(rate) + "^" + std::to_string(periods));
    }
  }
}

TEST(AdvanceDate, StepsWholeMonthsAndKeepsTheDay) {
  struct Case {
    const char* date;
    double months;
    const char* expected;
  } cases[] = {
      {"12/15/1988", 12, "12/15/1989"},   {"01/31/1988", 1, "02/31/1988"},
      {"11/30/1988", 1, "12/30/1988"},    {"12/15/1988", 13, "01/15/1990"},
      {"12/15/1988", 999, "03/15/2072"},  {"06/10/2024", 0.5, "07/10/2024"},  // halves round up
      {"06/10/2024", 0.49, "06/10/2024"}, {"06/10/2024", 0, "06/10/2024"},
      {"06/10/2024", -3, "06/10/2024"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AdvanceDate(c.date, c.months), c.expected) << c.date << " + " << c.months;
  }
}

TEST(ScenarioRecord, FieldsLieAtTheirOffsets) {
  std::uint8_t bytes[kScenarioRecordBytes];
  std::memset(bytes, 0xEE, sizeof bytes);
  ScenarioRecord v;
  v.D1 = "12/15/1988";
  v.D2 = kNoDate;
  for (int n = 1; n <= 8; ++n) v.F[n] = n * 1.5;
  StoreScenarioRecord(v, bytes);
  EXPECT_EQ(bytes[0], 10);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes + 1), 10), "12/15/1988");
  EXPECT_EQ(bytes[11], 10);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes + 12), 10), "00/00/0000");
  EXPECT_EQ(screen::LoadReal48(bytes + 22), 1.5);
  EXPECT_EQ(screen::LoadReal48(bytes + 64), 12.0);
  ScenarioRecord back = LoadScenarioRecord(bytes);
  EXPECT_EQ(back.D1, v.D1);
  EXPECT_EQ(back.D2, v.D2);
  EXPECT_EQ(back.F, v.F);
}

}  // namespace
}  // namespace koru::finance
