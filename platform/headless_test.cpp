/*
 * Drives small programs through headless sessions and checks what they leave on the screen, then
 * checks the temporary directory, the memory and disk overrides and the day of the week. With a
 * program thread, the test's thread waits inside the constructor, a key press or Finish while the
 * program runs, so the screen and plain static counters can be read between presses without a
 * lock. A session made without a program runs the code on the test's own thread. Session state is
 * shared by the process, so one session must end before the next is made.
 */
#include "platform/headless.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/system.h"

namespace koru::platform {
namespace {

void Put(int col, int row, const std::string& text, std::uint8_t attr = 0x1F) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A cell is two bytes, character then attribute, in row order: column 3 of row 2 starts at (80
    // + 2) * 2 = 164.
    std::uint8_t* cell = ScreenCells() + ((row - 1) * kScreenCols + (col - 1 + int(i))) * 2;
    cell[0] = static_cast<std::uint8_t>(text[i]);
    cell[1] = attr;
  }
}

// A tiny program: echoes every key it reads on row 2 until Esc, shows the
// clock's minute on row 3, and ends with EndProgram(7) on 'q'.
void EchoProgram() {
  Put(1, 1, "Echo");
  std::string typed;
  for (;;) {
    const KeyCode key = ReadKeyCode();
    // Returning ends the run without an exit code, while EndProgram(7) below leaves by throwing
    // ProgramEnded, which carries the code.
    if (key == kKeyEsc) return;
    if (key == 'q') EndProgram(7);
    if (key == kKeyF1) Bell();
    typed += static_cast<char>(key);
    Put(1, 2, typed);
    // The blanks wipe what a longer number left behind, as when the minute goes from 30 to 5.
    Put(1, 3, std::to_string(Now().minute) + "  ");
  }
}

TEST(HeadlessSession, RunsUntilTheFirstKeyWaitThenOneStepPerPress) {
  HeadlessSession s(EchoProgram);
  EXPECT_EQ(s.RowTrimmed(1), "Echo");
  EXPECT_EQ(s.RowTrimmed(2), "");
  s.Type("Ann");
  EXPECT_EQ(s.RowTrimmed(2), "Ann");
  EXPECT_EQ(s.Attr(1, 2), 0x1F);
  // Row gives UTF-8, so its size is 80 only while the row holds nothing but ASCII.
  EXPECT_EQ(s.Row(2).size(), 80u);
  EXPECT_EQ(s.Text(2, 2, 2), "nn");
  EXPECT_EQ(s.Char(3, 2), 'n');
  EXPECT_EQ(s.PendingKeys(), 0u);
  EXPECT_FALSE(s.Ended());
  s.Press(kKeyEsc);
  EXPECT_TRUE(s.Ended());
  EXPECT_FALSE(s.ExitCode().has_value());
}

TEST(HeadlessSession, PicturesOfWholeRowsAndTheirAttributes) {
  HeadlessSession s;
  // The three trailing blanks vanish from the picture but keep their attribute, so AttrLetters
  // below counts 12 cells, not 9.
  Put(1, 2, "first row   ", 0x1F);
  Put(3, 3, "second", 0x31);
  Put(80, 4, "x", 0x4F);
  EXPECT_EQ(s.Picture(2, 4), "first row\n  second\n" + std::string(79, ' ') + "x");
  EXPECT_EQ(s.Picture(5, 5), "");
  auto letter = [](std::uint8_t a) { return a == 0x31 ? 'I' : a == 0x1F ? 'N' : '.'; };
  // "second" fills columns 3 to 8, which leaves two other cells on each side within columns 1 to
  // 10.
  EXPECT_EQ(s.AttrLetters(3, 1, 10, letter), "..IIIIII..");
  EXPECT_EQ(s.AttrLetters(2, 1, 80, letter), std::string(12, 'N') + std::string(68, '.'));
}

TEST(HeadlessSession, ExhaustedKeysEndTheRunCleanlyAndRunTheExitProcedure) {
  // Being static, the counter can be used by the exit procedure's lambda without a capture. It is
  // set to 0 again because it keeps its value if the test is repeated in one process.
  static int exits = 0;
  exits = 0;
  {
    HeadlessSession s([] {
      SetExitProcedure([] { ++exits; });
      for (;;) ReadKeyCode();
    });
    s.Press('a', 'b');
    EXPECT_EQ(exits, 0);
    // Finish makes the waiting ReadKeyCode throw ProgramEnded with keysExhausted set, so the exit
    // procedure runs but Ended stays false.
    s.Finish();
    EXPECT_FALSE(s.Ended());
    EXPECT_EQ(exits, 1);
  }
  // The destructor calls Finish again, which returns at once, so the exit procedure has not run
  // twice.
  EXPECT_EQ(exits, 1);
}

TEST(HeadlessSession, EndProgramCodeIsCapturedAndExitProcedureRunsOnce) {
  static int exits = 0;
  exits = 0;
  HeadlessSession s([] {
    SetExitProcedure([] { ++exits; });
    EchoProgram();
  });
  s.Press('x', 'q', 'y');
  EXPECT_TRUE(s.Ended());
  ASSERT_TRUE(s.ExitCode().has_value());
  EXPECT_EQ(*s.ExitCode(), 7);
  EXPECT_EQ(exits, 1);
  EXPECT_EQ(s.PendingKeys(), 1u);  // 'y' was never read
}

// An end from inside the exit procedure does not run it again; its code is
// the one the process ends with.
TEST(HeadlessSession, EndProgramInsideTheExitProcedureDoesNotRecurse) {
  static int exits = 0;
  exits = 0;
  HeadlessSession s([] {
    SetExitProcedure([] {
      ++exits;
      EndProgram(99);
    });
    EndProgram(7);
  });
  EXPECT_EQ(exits, 1);
  // RunProgramThread drops the code of a ProgramEnded thrown by its own RunExitProcedure call, so
  // 99 has to arrive in the exception that leaves the program itself.
  EXPECT_EQ(s.ExitCode(), std::optional<int>(99));
}

TEST(HeadlessSession, KeysPressedTogetherAreReadInOrderAsTypeAhead) {
  HeadlessSession s(EchoProgram);
  s.Press(kKeyF1, 'b', kKeyF1);
  EXPECT_EQ(s.Bells(), 2);
  // F1 rings the bell and is echoed as well, so it takes a cell of its own and 'b' lands in column
  // 2.
  EXPECT_EQ(s.Char(1, 2), kKeyF1);
  EXPECT_EQ(s.Char(2, 2), 'b');
}

TEST(HeadlessSession, TypeConvertsUtf8ToCodePage437) {
  HeadlessSession s(EchoProgram);
  s.Type("Zürich ½");
  // Ten UTF-8 bytes become eight keys, as ü and ½ shrink to one byte each. The escape \x81 ends
  // before 'r', which is no hex digit.
  EXPECT_EQ(s.TextBytes(1, 2, 8), "Z\x81rich \xAB");
  EXPECT_EQ(s.RowTrimmed(2), "Zürich ½");
}

TEST(HeadlessSession, ClockIsFixedAndCanBeChangedBetweenKeys) {
  HeadlessSession s(EchoProgram);
  s.Press('a');
  EXPECT_EQ(s.RowTrimmed(3), "30");
  // The day of the week is given as 0 here, yet Now() must report 3, worked out from the date.
  s.SetClock({1988, 12, 21, 0, 21, 5, 0, 0});
  s.Press('b');
  EXPECT_EQ(s.RowTrimmed(3), "5");
  const DateTime now = Now();
  EXPECT_EQ(now.dayOfWeek, 3);  // 12/21/1988 was a Wednesday
}

TEST(HeadlessSession, ProgramExceptionReachesTheTest) {
  HeadlessSession s([] {
    if (ReadKeyCode() == 'x') throw std::runtime_error("boom");
  });
  // The exception is caught on the program thread and rethrown here. Rethrowing clears it,
  // otherwise the destructor's Finish would meet it again and abort.
  EXPECT_THROW(s.Press('x'), std::runtime_error);
}

TEST(HeadlessSession, InlineSessionTakesQueuedKeysAndThenEnds) {
  HeadlessSession s;
  // With no program thread to hand the turn to, this only queues the keys and returns.
  s.Press('a', kKeyEnter);
  EXPECT_TRUE(KeyWaiting());
  EXPECT_EQ(ReadKeyCode(), 'a');
  EXPECT_EQ(ReadKeyCode(), kKeyEnter);
  EXPECT_FALSE(KeyWaiting());
  try {
    ReadKeyCode();
    FAIL() << "a key wait with nothing queued must end the run";
  } catch (const ProgramEnded& end) {
    EXPECT_TRUE(end.keysExhausted);
  }
  EXPECT_THROW(EndProgram(3), ProgramEnded);
}

// A key reader written as "poll until a key is waiting, updating the clock"
// must not spin forever when the script is empty: the poll hands control to
// the test like any key wait.
TEST(HeadlessSession, ClockPollingLoopIsAKeyWait) {
  static int polls = 0;
  polls = 0;
  HeadlessSession s([] {
    for (;;) {
      while (!KeyWaiting()) {
        ++polls;
        Now();
      }
      Put(1, 1, std::string(1, static_cast<char>(ReadKeyCode())));
    }
  });
  s.Press('k');
  EXPECT_EQ(s.Char(1, 1), 'k');
  // The exact count is left open; the bound only shows that an empty queue soon hands the turn
  // back to the test.
  EXPECT_LT(polls, 10);
}

// Work that polls for Esc without reading the clock keeps running.
TEST(HeadlessSession, KeyWaitingDuringWorkDoesNotStopTheProgram) {
  HeadlessSession s([] {
    ReadKeyCode();
    int polls = 0;
    // Enter has been read, so the queue is empty and each of the 5000 polls adds 1. Handing over
    // here would stop the loop before row 1 is written.
    for (int i = 0; i < 5000; ++i) polls += KeyWaiting() ? 0 : 1;
    Put(1, 1, std::to_string(polls));
    ReadKeyCode();
  });
  s.Press(kKeyEnter);
  EXPECT_EQ(s.RowTrimmed(1), "5000");
}

TEST(HeadlessSession, StartsBlankWithUnderlineCursorAndColours) {
  {
    HeadlessSession s([] {
      Put(1, 1, "dirty");
      SetCursorShape(2);
      SetCursorPosition(10, 5);
      ReadKeyCode();
    });
    // The constructor returned at the program's first key wait, so its changes are already in
    // place.
    EXPECT_EQ(s.CursorShape(), 2);
    EXPECT_EQ(s.CursorPosition(), std::make_pair(10, 5));
    EXPECT_TRUE(HasColours());
  }
  HeadlessSession s(HeadlessOptions{.colours = false});
  EXPECT_EQ(s.RowTrimmed(1), "");
  EXPECT_EQ(s.Attr(1, 1), 0x07);
  EXPECT_EQ(s.CursorShape(), 1);
  EXPECT_FALSE(HasColours());
}

TEST(TempDirectory, EntersAFreshDirectoryAndRemovesIt) {
  const std::string before = CurrentDirectory();
  std::string path;
  {
    TempDirectory dir;
    path = dir.path();
    // The system's temporary directory may be reached through a symbolic link, so the path is
    // resolved before comparing.
    EXPECT_EQ(CurrentDirectory(), std::filesystem::canonical(path).string());
    EXPECT_TRUE(std::filesystem::is_empty(path));
    // The unnamed stream closes at the end of the statement, so the file is complete, and the
    // directory must be removed with its contents.
    std::ofstream("KORUPHON.DB") << "x";
    EXPECT_TRUE(std::filesystem::exists(path + "/KORUPHON.DB"));
  }
  EXPECT_EQ(CurrentDirectory(), before);
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(System, TestOverridesOfMemoryAndDiskFigures) {
  HeadlessSession s;
  EXPECT_GT(LargestFreeBlock(), 4004u);
  SetLargestFreeBlockForTest(4004);
  EXPECT_EQ(LargestFreeBlock(), 4004u);
  SetFreeDiskSpaceForTest(1234);
  EXPECT_EQ(FreeDiskSpace(), 1234u);
  // UINT64_MAX lifts the override, as the session's destructor also does.
  SetFreeDiskSpaceForTest(UINT64_MAX);
  EXPECT_GT(FreeDiskSpace(), 0u);
}

TEST(Clock, DayOfWeek) {
  struct Case {
    // Days count from Sunday as 0. The dates around February cover the century rule: 2000 has a
    // 29th, 1900 does not.
    int y, m, d, dow;
  } cases[] = {{1980, 1, 1, 2},  {2000, 2, 29, 2}, {1990, 1, 5, 5},
               {2024, 3, 15, 5}, {1900, 3, 1, 4},  {2100, 12, 31, 5}};
  for (const Case& c : cases) {
    EXPECT_EQ(DayOfWeekOf(c.y, c.m, c.d), c.dow) << c.y << "-" << c.m << "-" << c.d;
  }
}

}  // namespace
}  // namespace koru::platform
