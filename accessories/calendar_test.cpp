#include "accessories/calendar.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/headless.h"
#include "platform/key_codes.h"
#include "screen/keys.h"
#include "screen/screen.h"
#include "screen/settings.h"

namespace koru::accessories {
namespace {

using platform::HeadlessOptions;
using platform::HeadlessSession;

// The 42 cells of a month computed with the standard library's calendar,
// independently of the program's date arithmetic.
std::array<DayCell, kGridCells> ReferenceGrid(int month, int year) {
  using namespace std::chrono;
  const year_month ym{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)}};
  const sys_days first{ym / 1};
  const int lead = static_cast<int>(weekday{first}.c_encoding());  // 0 = Sunday
  std::array<DayCell, kGridCells> cells{};
  for (int i = 0; i < kGridCells; ++i) {
    // The offset is negative for the lead cells: with lead 1, cell 0 is the day before the first.
    // Counting in sys_days crosses month and year ends without special cases.
    const year_month_day day{first + days{i - lead}};
    cells[i] = {static_cast<int>(static_cast<unsigned>(day.day())), day.month() != ym.month()};
  }
  return cells;
}

// Writes dimmed days in brackets, so one string comparison checks both the day and the dimming and
// a failure shows the whole month.
std::string Describe(const std::array<DayCell, kGridCells>& cells) {
  std::string text;
  for (const DayCell& cell : cells) {
    text += (cell.dimmed ? "(" : "") + std::to_string(cell.day) + (cell.dimmed ? ") " : " ");
  }
  return text;
}

TEST(MonthGrid, MatchesTheStandardCalendarForEveryMonthOfTwoCenturies) {
  for (int year = 1900; year <= 2100; ++year) {
    for (int month = 1; month <= 12; ++month) {
      // ASSERT stops at the first wrong month; one error in the date arithmetic could otherwise
      // report up to 2412 of them.
      ASSERT_EQ(Describe(MonthGrid(month, year)), Describe(ReferenceGrid(month, year)))
          << month << "/" << year;
    }
  }
  // Century years test the leap rule: 1600 and 2400 have a 29 February, 1700 and 1800 do not.
  // December 9999 makes MonthGrid take its length from 1 January 10000.
  for (int year : {1583, 1600, 1700, 1800, 2400, 9999}) {
    for (int month = 1; month <= 12; ++month) {
      EXPECT_EQ(Describe(MonthGrid(month, year)), Describe(ReferenceGrid(month, year)))
          << month << "/" << year;
    }
  }
}

TEST(MonthGrid, MonthsWorthLookingAt) {
  // January 1990 begins on a Monday.
  EXPECT_EQ(Describe(MonthGrid(1, 1990)).substr(0, 10), "(31) 1 2 3");
  // February 1987 begins on a Sunday and fills exactly four rows.
  const auto feb87 = MonthGrid(2, 1987);
  EXPECT_EQ(feb87[0].day, 1);
  EXPECT_FALSE(feb87[0].dimmed);
  // Cell 27 ends the fourth row; the two rows left hold 1 to 14 March.
  EXPECT_EQ(feb87[27].day, 28);
  EXPECT_TRUE(feb87[28].dimmed);
  EXPECT_EQ(feb87[41].day, 14);
  // Leap years.
  struct Case {
    int year;
    int days;
  };
  for (const Case& c : {Case{1988, 29}, Case{1900, 28}, Case{2000, 29}, Case{2023, 28}}) {
    int shown = 0;
    // Undimmed cells are the month's own days, so their number is its length.
    for (const DayCell& cell : MonthGrid(2, c.year)) shown += cell.dimmed ? 0 : 1;
    EXPECT_EQ(shown, c.days) << c.year;
  }
}

// The calendar window, opened from a program thread.
class CalendarWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    screen::Settings = screen::DeliveredSettings();
    screen::Display.AccessoryImage = &image_;
    screen::Clock.ClockText.clear();
    ResetCalendar();
  }
  void TearDown() override {
    screen::Display.AccessoryImage = nullptr;
    screen::Clock.ClockText.clear();
    ResetCalendar();
  }
  static HeadlessOptions On(int year, int month, int day) {
    HeadlessOptions options;
    options.clock = {year, month, day, platform::DayOfWeekOf(year, month, day), 9, 5, 0, 0};
    return options;
  }
  static std::vector<std::uint16_t> Cells() {
    std::vector<std::uint16_t> cells;
    for (int row = 1; row <= 25; ++row) {
      for (int col = 1; col <= 80; ++col) cells.push_back(screen::ReadCell(col, row));
    }
    return cells;
  }
  // Something on every row under the calendar, row 21 included.
  static void PaintPattern() {
    for (int row = 1; row <= 25; ++row) {
      screen::FastWrite(PString(80, static_cast<char>('a' + row)), row, 1,
                        static_cast<std::uint8_t>(0x20 + row));
    }
    screen::UpdateClock();
  }

  screen::ScreenImage image_{};
};

TEST_F(CalendarWindow, ShowsTheCurrentMonthAsAPicture) {
  std::vector<std::uint16_t> before;
  HeadlessSession s(
      [&] {
        PaintPattern();
        platform::SetCursorPosition(30, 24);
        screen::SetCursor(screen::kCursorThick);
        // The snapshot is taken after the clock and cursor are set and just before opening, in the
        // program's own thread, so it holds what Esc has to bring back.
        before = Cells();
        Calendar();
      },
      On(1990, 1, 17));
  const std::vector<std::string> picture = {
      "╔══════════════════════════════════════════════════════════════════════════════╗",
      "║                                                                              ║",
      "║    JANUARY      ╔═════╤═════╤═════╤═════╤═════╤═════╤═════╗                  ║",
      "║    1990         ║ Sun │ Mon │ Tue │ Wed │ Thu │ Fri │ Sat ║                  ║",
      "║                 ╠═════╪═════╪═════╪═════╪═════╪═════╪═════╣                  ║",
      "║                 ║  31 │   1 │   2 │   3 │   4 │   5 │   6 ║                  ║",
      "║                 ╟─────┼─────┼─────┼─────┼─────┼─────┼─────╢                  ║",
      "║                 ║   7 │   8 │   9 │  10 │  11 │  12 │  13 ║                  ║",
      "║                 ╟─────┼─────┼─────┼─────┼─────┼─────┼─────╢                  ║",
      "║                 ║  14 │  15 │  16 │  17 │  18 │  19 │  20 ║                  ║",
      "║                 ╟─────┼─────┼─────┼─────┼─────┼─────┼─────╢                  ║",
      "║                 ║  21 │  22 │  23 │  24 │  25 │  26 │  27 ║                  ║",
      "║                 ╟─────┼─────┼─────┼─────┼─────┼─────┼─────╢                  ║",
      "║                 ║  28 │  29 │  30 │  31 │   1 │   2 │   3 ║                  ║",
      "║                 ╟─────┼─────┼─────┼─────┼─────┼─────┼─────╢                  ║",
      "║                 ║   4 │   5 │   6 │   7 │   8 │   9 │  10 ║                  ║",
      "║                 ╚═════╧═════╧═════╧═════╧═════╧═════╧═════╝                  ║",
      "╟──────────────────────────────────────────────────────────────────────────────╢",
      "║   Calendar Commands:    ←→=move by month    ↑↓=move by year    [Esc]=done    ║",
      "╚══════════════════════════════════════════════════════════════════════════════╝",
  };
  for (int row = 2; row <= 21; ++row) EXPECT_EQ(s.Row(row), picture[row - 2]) << "row " << row;

  const std::uint8_t low = 0x13, norm = 0x1F;
  EXPECT_EQ(s.Attr(22, 7), low);   // 31 December, dimmed
  EXPECT_EQ(s.Attr(29, 7), norm);  // 1 January
  EXPECT_EQ(s.Attr(46, 15), low);  // 1 February
  EXPECT_EQ(s.Attr(6, 4), norm);   // the month name
  // The command line: arrows and Esc in NormC, the words in LowC.
  std::string roles;
  // Turns the line's 80 attributes into a string of letters; the first 28 N are the frame, three
  // blanks, the 18-character heading, four blanks and two arrows.
  for (int col = 1; col <= 80; ++col) roles += s.Attr(col, 20) == low ? 'L' : 'N';
  EXPECT_EQ(roles, std::string(28, 'N') + std::string(18, 'L') + "NN" + std::string(18, 'L') +
                       "NNN" + std::string(6, 'L') + std::string(5, 'N'));
  EXPECT_EQ(s.CursorShape(), screen::kCursorHidden);

  // Other keys are ignored without a beep; Esc puts everything back.
  s.Press('x', kKeyEnter, kKeyEsc);
  EXPECT_TRUE(s.Ended());
  EXPECT_EQ(s.Bells(), 0);
  EXPECT_EQ(Cells(), before);
  EXPECT_EQ(s.CursorShape(), screen::kCursorThick);
  EXPECT_EQ(s.CursorPosition(), std::make_pair(30, 24));
}

TEST_F(CalendarWindow, PagesByMonthAndYearAndRemembersTheMonth) {
  HeadlessSession s(
      [] {
        screen::UpdateClock();
        Calendar();
        Calendar();
      },
      On(1989, 1, 10));
  // Reads the screen anew at each call, so it gives the month after the latest Press.
  auto title = [&] { return s.Text(6, 4, 9) + " " + s.Text(6, 5, 4); };
  EXPECT_EQ(title(), "JANUARY   1989");
  s.Press(kKeyLeft);
  EXPECT_EQ(title(), "DECEMBER  1988");
  s.Press(kKeyDown, kKeyRight);
  EXPECT_EQ(title(), "JANUARY   1990");
  s.Press(kKeyLeft);
  EXPECT_EQ(title(), "DECEMBER  1989");
  s.Press(kKeyUp, kKeyUp);
  EXPECT_EQ(title(), "DECEMBER  1987");
  s.Press(kKeyDown, kKeyDown, kKeyRight);
  EXPECT_EQ(title(), "JANUARY   1990");
  // The first cell is 31 December 1989, so the days have followed the title.
  EXPECT_EQ(s.Text(22, 7, 2), "31");

  // Paging from a month of six rows to one of four leaves nothing behind.
  s.Press(kKeyUp, kKeyUp, kKeyUp, kKeyRight);
  EXPECT_EQ(title(), "FEBRUARY  1987");
  EXPECT_EQ(s.RowTrimmed(7),
            "║                 ║   1 │   2 │   3 │   4 │   5 │   6 │   7 ║                  ║");
  EXPECT_EQ(s.RowTrimmed(17),
            "║                 ║   8 │   9 │  10 │  11 │  12 │  13 │  14 ║                  ║");
  EXPECT_EQ(s.Attr(22, 15), 0x13);  // 1 March, dimmed

  // Closed and opened again: the month left last time, not the current one.
  s.Press(kKeyEsc);
  // The first Esc ended the first Calendar call, and the program went straight on to the second.
  EXPECT_EQ(title(), "FEBRUARY  1987");
  s.Press(kKeyEsc);
  EXPECT_TRUE(s.Ended());
  EXPECT_EQ(CalendarMonth.month, 2);
  EXPECT_EQ(CalendarMonth.year, 1987);
}

TEST_F(CalendarWindow, StopsAtTheYearsDatesCanHold) {
  // A month other than 0 keeps Calendar from taking the date of the clock.
  CalendarMonth = {1, kFirstCalendarYear};
  {
    // The block ends this session before CalendarMonth is set again for the second one.
    HeadlessSession s(Calendar);
    s.Press(kKeyUp, kKeyLeft);
    EXPECT_EQ(s.Text(6, 4, 9) + s.Text(6, 5, 4), "JANUARY  100 ");
  }
  CalendarMonth = {12, kLastCalendarYear};
  HeadlessSession t(Calendar);
  t.Press(kKeyDown, kKeyRight);
  EXPECT_EQ(t.Text(6, 4, 9) + t.Text(6, 5, 4), "DECEMBER 9999");
}

}  // namespace
}  // namespace koru::accessories
