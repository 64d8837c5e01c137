// The pop-up month calendar (Alt-L over any prompt).
//
// Covers the work area (rows 2-21) with one month as a grid of six weeks,
// Sunday first, the days of the months before and after dimmed. Left and
// Right page by month, Up and Down by year, Esc puts the screen back cell for
// cell. The first opening of a run shows the current month (from the clock
// as last shown); later openings show the month last looked at. The module
// owns that remembered month and year.
//
// MonthGrid is the pure part: the 42 cells of a month, which the tests check
// against an independent calendar.
#pragma once

#include <array>

namespace koru::accessories {

constexpr int kGridCells = 42;  // 6 weeks of 7 days
// The years the calendar pages through: dates of the program carry four
// year digits, and two-digit years would take the clock's century.
constexpr int kFirstCalendarYear = 100;
constexpr int kLastCalendarYear = 9999;

// The month shown (1-12, 0 before the first opening of the run) and its year.
struct CalendarState {
  int month = 0;
  int year = 0;
};
extern CalendarState CalendarMonth;

// One cell of the grid: the day of the month and whether it belongs to the
// neighbouring months (shown dimmed).
struct DayCell {
  int day = 0;
  bool dimmed = false;
};

// The 42 cells of month (1-12) of year, row by row from the first Sunday.
std::array<DayCell, kGridCells> MonthGrid(int month, int year);

// Forgets the month shown: the next opening shows the current month.
void ResetCalendar();

// Opens the calendar over the screen, runs it until Esc and puts the
// screen, the cursor position and the cursor shape back.
// REQUIRES: screen::AccessoryImage is allocated (start-up).
void Calendar();

}  // namespace koru::accessories
