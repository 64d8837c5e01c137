#include "finance/scenario_solver.h"

#include <cassert>
#include <cmath>

#include "dbengine/definition.h"
#include "screen/convert.h"
#include "screen/real48.h"

namespace koru::finance {

namespace {

// The two searches step in fixed passes: the count search in tens and then
// ones, the rate search through six decades of the monthly fraction. The
// steps are listed rather than computed by repeated multiplication by 0.1,
// so that binary rounding can neither add nor drop a pass.
constexpr double kCountSteps[] = {10, 1};
constexpr double kRateSteps[] = {0.1, 0.01, 0.001, 0.0001, 0.00001, 0.000001};
// The rate search stops a pass once the annual fraction passes this.
constexpr double kRateSearchLimit = 0.999;

// A field value as the record keeps it: rounded to a six-byte real.
double Kept(double x) { return screen::FromReal48(screen::ToReal48(x)); }

// The present value of count equal monthly payments of payment at the
// monthly fraction r, A being GrowthFactor(r, count).
double PresentValue(double a, double r, double payment) { return ((a - 1) / (r * a)) * payment; }

struct Counter {
  int* evaluations;
  double Growth(double rate, double periods) {
    if (evaluations != nullptr) ++*evaluations;
    return GrowthFactor(rate, periods);
  }
};

// The smallest whole number of monthly payments of payment whose present
// value at r reaches target: a pass in tens taken back by one step, then a
// pass in ones. Ends at 1000 (above the maximum) when the value is not
// reached by 999.
double CountSearch(double r, double payment, double target, Counter& counter) {
  double n = 0;
  for (std::size_t pass = 0; pass < std::size(kCountSteps); ++pass) {
    const double step = kCountSteps[pass];
    double pv;
    do {
      n += step;
      pv = PresentValue(counter.Growth(r, n), r, payment);
    } while (!(n > kMaxCount || pv >= target));
    if (pass + 1 < std::size(kCountSteps)) n -= step;
  }
  return n;
}

// The smallest monthly fraction on a grid of 0.000001 at which the payment
// on principal over count months reaches payment. Every pass but the last
// is taken back by one step; a pass also stops when the annual fraction
// passes 0.999, which the caller then rejects.
double RateSearch(double principal, double count, double payment, Counter& counter) {
  double r = 0;
  for (std::size_t pass = 0; pass < std::size(kRateSteps); ++pass) {
    const double step = kRateSteps[pass];
    double pay;
    do {
      r = Kept(r + step);
      const double a = counter.Growth(r, count);
      pay = principal * (r * a) / (a - 1);
    } while (!(r * 12 > kRateSearchLimit || pay >= payment));
    if (pass + 1 < std::size(kRateSteps)) r = Kept(r - step);
  }
  return r;
}

bool Complete(int scenario, const ScenarioRecord& v) {
  const auto& f = v.F;
  const bool amount = scenario == 5 ? (f[4] > 0 || f[1] > 0) : f[1] > 0;
  return f[3] > 0 && f[2] > 0 && amount && v.D1 != kNoDate;
}

}  // namespace

PString OutcomeMessage(ScenarioOutcome outcome) {
  switch (outcome) {
    case ScenarioOutcome::kSolved:
      return "";
    case ScenarioOutcome::kIncomplete:
      return "Data values are incomplete";
    case ScenarioOutcome::kTooManyPayments:
      return "Number of payments exceeds program maximum of 999";
    case ScenarioOutcome::kNeverRepaid:
      return "Period interest higher than payment - loan never repaid";
    case ScenarioOutcome::kRateTooHigh:
      return "Calculated interest rate exceeds program maximum of 99%";
    case ScenarioOutcome::kTooManyWithdrawals:
      return "Number of withdrawals exceeds program maximum of 999";
    case ScenarioOutcome::kGrowsForever:
      return "Earned interest > withdrawal - balance grows forever";
  }
  return "";
}

double GrowthFactor(double rate, double periods) { return std::exp(periods * std::log(1 + rate)); }

PString AdvanceDate(const PString& date, double months) {
  int month = 0;
  int day = 0;
  int year = 0;
  screen::TextToDate(date, month, day, year);
  // Far more months than any scenario counts would only run the year past
  // what a date text holds; they are cut to ten thousand years.
  const double wanted = months > 120000.0 ? 120000.0 : months;
  const long long steps = wanted > 0 ? std::llround(wanted) : 0;
  for (long long k = 0; k < steps; ++k) {
    if (++month > 12) {
      month = 1;
      ++year;
    }
  }
  return screen::DateToText(month, day, year);
}

ScenarioOutcome SolveScenario(int scenario, ScenarioRecord& v, int* evaluations) {
  assert(scenario >= 1 && scenario <= 8);
  if (evaluations != nullptr) *evaluations = 0;
  Counter counter{evaluations};
  if (!Complete(scenario, v)) return ScenarioOutcome::kIncomplete;
  auto& f = v.F;
  // Every result is kept as the record keeps it, so later steps compute
  // from the values the record holds.
  auto set = [&f](int n, double x) { f[n] = Kept(x); };

  switch (scenario) {
    case 1: {  // the payment on a loan
      const double principal = f[1];
      const double n = f[3];
      set(5, f[2] / 12);
      const double r = f[5] / 100;
      const double a = counter.Growth(r, n);
      set(4, principal * (r * a) / (a - 1));
      set(6, f[4] * n);
      set(7, f[6] - principal);
      v.D2 = AdvanceDate(v.D1, n);
      return ScenarioOutcome::kSolved;
    }
    case 2: {  // the amount that can be borrowed
      const double n = f[2];
      const double payment = f[3];
      set(5, f[1] / 12);
      const double r = f[5] / 100;
      const double a = counter.Growth(r, n);
      set(4, ((a - 1) / (r * a)) * payment);
      set(6, payment * n);
      set(7, f[6] - f[4]);
      v.D2 = AdvanceDate(v.D1, n);
      return ScenarioOutcome::kSolved;
    }
    case 3: {  // the number of payments
      const double principal = f[1];
      const double payment = f[3];
      set(5, f[2] / 12);
      const double r = f[5] / 100;
      if (principal * f[5] / 100 >= payment) return ScenarioOutcome::kNeverRepaid;
      set(4, CountSearch(r, payment, principal, counter));
      if (f[4] > kMaxCount) {
        set(4, kMaxCount);
        return ScenarioOutcome::kTooManyPayments;
      }
      set(6, payment * f[4]);
      set(7, f[6] - principal);
      v.D2 = AdvanceDate(v.D1, f[4]);
      return ScenarioOutcome::kSolved;
    }
    case 4: {  // the interest rate
      const double principal = f[1];
      const double n = f[2];
      const double payment = f[3];
      const double r = RateSearch(principal, n, payment, counter);
      set(5, r * 100);
      set(4, f[5] * 12);
      if (f[4] > kMaxAnnualRate) {
        set(5, 0);
        set(4, 0);
        return ScenarioOutcome::kRateTooHigh;
      }
      set(6, payment * n);
      set(7, f[6] - principal);
      v.D2 = AdvanceDate(v.D1, n);
      return ScenarioOutcome::kSolved;
    }
    case 5: {  // the value of savings with monthly deposits
      const double balance = f[1];
      const double n = f[3];
      const double deposit = f[4];
      set(6, f[2] / 12);
      const double r = f[6] / 100;
      const double a = counter.Growth(r, n);
      set(5, a * balance + ((a - 1) / r) * deposit);
      set(7, n * deposit + balance);
      set(8, f[5] - f[7]);
      v.D2 = AdvanceDate(v.D1, n);
      return ScenarioOutcome::kSolved;
    }
    case 6: {  // how long savings last
      const double balance = f[1];
      const double withdrawal = f[3];
      set(4, f[2] / 12);
      const double r = f[4] / 100;
      if (balance * f[4] / 100 >= withdrawal) return ScenarioOutcome::kGrowsForever;
      set(5, CountSearch(r, withdrawal, balance, counter));
      if (f[5] > kMaxCount) {
        set(5, kMaxCount);
        return ScenarioOutcome::kTooManyWithdrawals;
      }
      set(6, withdrawal * f[5]);
      set(7, f[6] - balance);
      v.D2 = AdvanceDate(v.D1, f[5]);
      return ScenarioOutcome::kSolved;
    }
    case 7: {  // the withdrawal savings allow
      const double balance = f[1];
      const double n = f[3];
      set(4, f[2] / 12);
      const double r = f[4] / 100;
      const double a = counter.Growth(r, n);
      set(5, balance * (r * a) / (a - 1));
      set(6, f[5] * n);
      set(7, f[6] - balance);
      v.D2 = AdvanceDate(v.D1, n);
      return ScenarioOutcome::kSolved;
    }
    case 8: {  // the deposit that reaches a goal
      const double goal = f[1];
      const double n = f[3];
      set(4, f[2] / 12);
      const double r = f[4] / 100;
      const double a = counter.Growth(r, n);
      set(5, goal * r / (a - 1));
      set(6, f[5] * n);
      set(7, goal - f[6]);
      v.D2 = AdvanceDate(v.D1, n);
      return ScenarioOutcome::kSolved;
    }
    default:
      return ScenarioOutcome::kIncomplete;
  }
}

ScenarioRecord LoadScenarioRecord(const std::uint8_t* bytes) {
  ScenarioRecord v;
  v.D1 = dbengine::LoadPString(bytes + kD1Offset, kDateBytes - 1);
  v.D2 = dbengine::LoadPString(bytes + kD2Offset, kDateBytes - 1);
  for (int n = 1; n <= 8; ++n) v.F[n] = screen::LoadReal48(bytes + FieldOffset(n));
  return v;
}

void StoreScenarioRecord(const ScenarioRecord& v, std::uint8_t* bytes) {
  dbengine::StorePString(bytes + kD1Offset, v.D1, kDateBytes - 1);
  dbengine::StorePString(bytes + kD2Offset, v.D2, kDateBytes - 1);
  for (int n = 1; n <= 8; ++n) screen::StoreReal48(bytes + FieldOffset(n), v.F[n]);
}

}  // namespace koru::finance
