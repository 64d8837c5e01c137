// The date and the time of day.
//
// Now() is local time. Under the headless backend a test fixes the clock
// (HeadlessSession::SetClock), so every screen with a date or time is
// reproducible.
#pragma once

namespace koru::platform {

// A moment of local time, as the program's clock shows it.
struct DateTime {
  int year = 0;
  int month = 0;      // 1-12
  int day = 0;        // 1-31
  int dayOfWeek = 0;  // 0 = Sunday
  int hour = 0;       // 0-23
  int minute = 0;
  int second = 0;
  int hundredths = 0;  // 0-99
};

// The current date and time (the fixed clock when one is set).
DateTime Now();

// Fixes the clock at *moment, or puts the real clock back when moment is
// null. The day of the week is worked out from the date.
void SetFixedClock(const DateTime* moment);

// The day of the week (0 = Sunday) of a date in the Gregorian calendar.
int DayOfWeekOf(int year, int month, int day);

}  // namespace koru::platform
