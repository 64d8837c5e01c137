/*
 * Supplies the date and time from the system's real-time clock, or from a stored moment that stays
 * put until it is replaced or cleared. Every reading first notes itself with the console, fixed
 * clock or not, because idle-wait detection counts clock reads.
 */
#include "platform/clock.h"

#include <ctime>
#include <optional>

#include "platform/console_internal.h"

namespace koru::platform {

namespace {

std::optional<DateTime>& FixedClock() {
  static std::optional<DateTime> fixed;
  return fixed;
}

}  // namespace

int DayOfWeekOf(int year, int month, int day) {
  // Days from a Sunday, counting March as the first month of the year.
  static constexpr int kMonthOffset[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  if (month < 1 || month > 12) return 0;
  // January and February count as the end of the previous year, which puts the leap day last: 29
  // February 2024 gives 2023 + 505 - 20 + 5 + 3 + 29 = 2545, remainder 4, Thursday.
  if (month < 3) year -= 1;
  const int days = year + year / 4 - year / 100 + year / 400 + kMonthOffset[month - 1] + day;
  return ((days % 7) + 7) % 7;
}

DateTime Now() {
  internal::NoteClockRead();
  if (FixedClock()) return *FixedClock();
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  localtime_r(&now.tv_sec, &local);
  DateTime dt;
  dt.year = local.tm_year + 1900;
  dt.month = local.tm_mon + 1;
  dt.day = local.tm_mday;
  dt.dayOfWeek = local.tm_wday;
  dt.hour = local.tm_hour;
  dt.minute = local.tm_min;
  dt.second = local.tm_sec > 59 ? 59 : local.tm_sec;  // a leap second reads as :59
  dt.hundredths = static_cast<int>(now.tv_nsec / 10000000);
  return dt;
}

void SetFixedClock(const DateTime* moment) {
  if (!moment) {
    FixedClock().reset();
    return;
  }
  DateTime dt = *moment;
  dt.dayOfWeek = DayOfWeekOf(dt.year, dt.month, dt.day);
  FixedClock() = dt;
}

}  // namespace koru::platform
