#include "accessories/calendar.h"

#include <cassert>
#include <cmath>

#include "platform/console.h"
#include "platform/key_codes.h"
#include "screen/convert.h"
#include "screen/keys.h"
#include "screen/screen.h"
#include "screen/settings.h"

namespace koru::accessories {

CalendarState CalendarMonth;

namespace {

using screen::ColourCode;
using screen::Settings;

// The saved region spans these rows, while PaintWindow writes rows 2 to 21 as literals; the two
// have to agree, or painted rows would stay after Esc.
constexpr int kFirstRow = 2, kLastRow = 21;
constexpr int kNameCol = 6, kNameRow = 4, kYearRow = 5;
constexpr int kYearWidth = 4;  // a shorter year is padded so no old digit stays
// Grid cells are five positions and a separator, hence the step of 6. The grid's left edge is in
// column 19, so the first cell covers 20-24 and its two-digit day stands in 22-23.
constexpr int kFirstCellCol = 22, kLastCellCol = 58, kCellStep = 6;
constexpr int kFirstWeekRow = 7, kWeekStep = 2;

// All names are nine characters, the length of SEPTEMBER, so a short name wipes out a longer one.
constexpr const char* kMonthNames[12] = {"JANUARY  ", "FEBRUARY ", "MARCH    ", "APRIL    ",
                                         "MAY      ", "JUNE     ", "JULY     ", "AUGUST   ",
                                         "SEPTEMBER", "OCTOBER  ", "NOVEMBER ", "DECEMBER "};

// Code page 437 frame characters.
constexpr char kDTopLeft = '\xC9', kDTopRight = '\xBB', kDBottomLeft = '\xC8',
               kDBottomRight = '\xBC', kDHorizontal = '\xCD', kDVertical = '\xBA';
constexpr char kRuleLeft = '\xC7', kRuleRight = '\xB6', kSHorizontal = '\xC4';

// The day of the month of a date text MM/DD/YYYY.
int DayOf(const PString& date) {
  int month = 0, day = 0, year = 0;
  screen::TextToDate(date, month, day, year);
  return day;
}

// One row of the window: the frame, 17 blanks, the grid's row and blanks.
PString GridRow(const PString& grid) {
  PString row = PString(1, kDVertical) + PString(17, ' ') + grid;
  // The grid part is 43 characters (1 + 7 * 6), so frame, blanks and grid make 61; filling to 79
  // puts the right frame edge in column 80.
  row.resize(79, ' ');
  return row + kDVertical;
}

// A grid line of seven cells: left edge, five fill characters per cell with
// a separator between cells, right edge.
PString GridLine(char left, char fill, char separator, char right) {
  PString line(1, left);
  for (int cell = 0; cell < 7; ++cell) {
    line += PString(5, fill);
    line += cell < 6 ? separator : right;
  }
  return line;
}

void PaintWindow() {
  const std::uint8_t norm = Settings.NormC;
  const PString horizontal(78, kDHorizontal);
  screen::WriteAt(1, 2, norm, kDTopLeft + horizontal + kDTopRight);
  screen::WriteAt(1, 3, norm, PString(1, kDVertical) + PString(78, ' ') + kDVertical);
  screen::WriteAt(1, 4, norm, GridRow(GridLine('\xC9', '\xCD', '\xD1', '\xBB')));
  screen::WriteAt(1, 5, norm,
                  GridRow("\xBA Sun \xB3 Mon \xB3 Tue \xB3 Wed \xB3 Thu \xB3 Fri \xB3 Sat \xBA"));
  screen::WriteAt(1, 6, norm, GridRow(GridLine('\xCC', '\xCD', '\xD8', '\xB9')));
  // Odd rows hold the six weeks, even rows the five rules between them.
  for (int row = 7; row <= 17; ++row) {
    const PString line = row % 2 == 1 ? GridLine('\xBA', ' ', '\xB3', '\xBA')
                                      : GridLine('\xC7', '\xC4', '\xC5', '\xB6');
    screen::WriteAt(1, row, norm, GridRow(line));
  }
  screen::WriteAt(1, 18, norm, GridRow(GridLine('\xC8', '\xCD', '\xCF', '\xBC')));
  screen::WriteAt(1, 19, norm, kRuleLeft + PString(78, kSHorizontal) + kRuleRight);
  const PString low = ColourCode(screen::kLowC);
  const PString normal = ColourCode(screen::kNormC);
  screen::WriteMarked(1, 20,
                      PString(1, kDVertical) + "   Calendar Commands:    \x1B\x1A" + low +
                          "=move by month    " + normal + "\x18\x19" + low + "=move by year    [" +
                          normal + "Esc" + low + "]=done" + normal + "    " + kDVertical);
  screen::WriteAt(1, 21, norm, kDBottomLeft + horizontal + kDBottomRight);
}

void ShowMonth(int month, int year) {
  screen::WriteAt(kNameCol, kNameRow, Settings.NormC, kMonthNames[month - 1]);
  screen::WriteAt(kNameCol, kYearRow, Settings.NormC,
                  screen::PadRight(std::to_string(year), ' ', kYearWidth));
  const std::array<DayCell, kGridCells> cells = MonthGrid(month, year);
  int col = kFirstCellCol;
  int row = kFirstWeekRow;
  for (const DayCell& cell : cells) {
    screen::WriteAt(col, row, cell.dimmed ? Settings.LowC : Settings.NormC,
                    screen::PadLeft(std::to_string(cell.day), ' ', 2));
    col += kCellStep;
    if (col > kLastCellCol) {
      col = kFirstCellCol;
      row += kWeekStep;
    }
  }
}

}  // namespace

std::array<DayCell, kGridCells> MonthGrid(int month, int year) {
  std::array<DayCell, kGridCells> cells{};
  const PString first = screen::DateToText(month, 1, year);
  const double firstDay = screen::DateTextToDayNumber(first);
  // DayOfWeek counts from 1 for Sunday, so lead is the number of cells before the first: a month
  // starting on Monday gives 2 - 1 = 1.
  const int lead = screen::DayOfWeek(first) - 1;
  const PString nextFirst =
      month == 12 ? screen::DateToText(1, 1, year + 1) : screen::DateToText(month + 1, 1, year);
  // The day before the next month's first gives the length, so leap years need no rule here: the
  // day before 03/01/1988 is the 29th.
  const int length = DayOf(screen::DayNumberToDateText(screen::DateTextToDayNumber(nextFirst) - 1));
  int at = 0;
  for (int i = lead; i >= 1 && at < kGridCells; --i) {
    cells[at++] = {DayOf(screen::DayNumberToDateText(firstDay - i)), true};
  }
  for (int day = 1; day <= length && at < kGridCells; ++day) cells[at++] = {day, false};
  // At most 6 leading and 31 own days fill 37 cells, so this part always runs; January 1990 leaves
  // 42 - 1 - 31 = 10 days.
  for (int day = 1; at < kGridCells; ++day) cells[at++] = {day, true};
  return cells;
}

void ResetCalendar() { CalendarMonth = CalendarState{}; }

void Calendar() {
  assert(screen::Display.AccessoryImage != nullptr);
  if (screen::Display.AccessoryImage == nullptr) return;
  int cursorCol = 1, cursorRow = 1;
  platform::GetCursorPosition(&cursorCol, &cursorRow);
  const int cursorShape = screen::Display.CursorShape;
  screen::SetCursor(screen::kCursorHidden);
  screen::SaveRegion(1, kFirstRow, 80, kLastRow, *screen::Display.AccessoryImage);
  PaintWindow();

  CalendarState& shown = CalendarMonth;
  if (shown.month == 0) {
    int day = 0;
    screen::TextToDate(screen::Clock.TodayText, shown.month, day, shown.year);
  }
  if (shown.month < 1 || shown.month > 12) shown.month = 1;
  if (shown.year < kFirstCalendarYear) shown.year = kFirstCalendarYear;
  if (shown.year > kLastCalendarYear) shown.year = kLastCalendarYear;

  for (;;) {
    ShowMonth(shown.month, shown.year);
    KeyCode key = screen::WaitKey();
    if (key == kKeyEsc) break;
    switch (key) {
      case kKeyUp:
        if (shown.year > kFirstCalendarYear) --shown.year;
        break;
      case kKeyDown:
        if (shown.year < kLastCalendarYear) ++shown.year;
        break;
      case kKeyLeft:
        if (shown.month > 1) {
          --shown.month;
        } else if (shown.year > kFirstCalendarYear) {
          shown.month = 12;
          --shown.year;
        }
        break;
      case kKeyRight:
        if (shown.month < 12) {
          ++shown.month;
        } else if (shown.year < kLastCalendarYear) {
          shown.month = 1;
          ++shown.year;
        }
        break;
      default:
        break;  // other keys are ignored without a beep
    }
  }

  screen::RestoreRegion(*screen::Display.AccessoryImage);
  platform::SetCursorPosition(cursorCol, cursorRow);
  screen::SetCursor(cursorShape);
}

}  // namespace koru::accessories
