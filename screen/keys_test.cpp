#include "screen/keys.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/clock.h"
#include "platform/headless.h"
#include "platform/system.h"
#include "screen/hooks.h"
#include "screen/screen.h"
#include "screen/settings.h"

namespace koru::screen {
namespace {

using platform::DateTime;
using platform::HeadlessSession;

// Each test starts with the delivered settings and no clock shown yet.
class KeysTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    Settings = DeliveredSettings();
    Clock.ClockText.clear();
    Clock.TodayText.clear();
    Clock.NowText.clear();
    Hooks.Calculator = nullptr;
    Hooks.Calendar = nullptr;
  }
  static DateTime At(int year, int month, int day, int hour, int minute, int second = 0) {
    DateTime t;
    t.year = year;
    t.month = month;
    t.day = day;
    t.dayOfWeek = platform::DayOfWeekOf(year, month, day);
    t.hour = hour;
    t.minute = minute;
    t.second = second;
    return t;
  }
};

TEST_F(KeysTest, ClockLineExamples) {
  struct Case {
    int dayOfWeek;
    const char* date;
    const char* time;
    const char* line;
  };
  const Case cases[] = {
      {3, "12/21/1988", "09:05p", "Wednesday 12/21/1988   9:05pm"},
      {5, "01/05/1990", "10:30a", "   Friday  1/05/1990  10:30am"},
      {0, "10/10/2000", "12:00a", "   Sunday 10/10/2000  12:00am"},
      {2, "03/01/2022", "01:05p", "  Tuesday  3/01/2022   1:05pm"},
  };
  for (const Case& c : cases) {
    PString line = ClockLine(c.dayOfWeek, c.date, c.time);
    EXPECT_EQ(line, c.line);
    // Nine columns of day name, a blank, ten of date, eight of time and the m.
    EXPECT_EQ(line.size(), 29u);
  }
}

TEST_F(KeysTest, UpdateClockShowsDayDateAndTimeOnRowOne) {
  struct Case {
    DateTime moment;
    const char* line;
    const char* now;
  };
  const Case cases[] = {
      {At(1988, 12, 21, 21, 5), "Wednesday 12/21/1988   9:05pm", "09:05p"},
      {At(1990, 1, 5, 10, 30), "   Friday  1/05/1990  10:30am", "10:30a"},
      {At(2024, 3, 16, 0, 0, 30), " Saturday  3/16/2024  12:00am", "12:00a"},
      {At(2024, 3, 16, 12, 0, 30), " Saturday  3/16/2024  12:00pm", "12:00p"},
      {At(2024, 3, 16, 13, 5), " Saturday  3/16/2024   1:05pm", "01:05p"},
  };
  for (const Case& c : cases) {
    HeadlessSession s;
    s.SetClock(c.moment);
    Clock.ClockText.clear();
    UpdateClock();
    EXPECT_EQ(s.Text(52, 1, 29), c.line);
    EXPECT_EQ(s.Attr(52, 1), Settings.HeadC);
    EXPECT_EQ(s.Attr(80, 1), Settings.HeadC);
    EXPECT_EQ(s.Attr(51, 1), 0x07);  // nothing left of column 52
    EXPECT_EQ(Clock.NowText, c.now);
    EXPECT_EQ(Clock.ClockText, Clock.TodayText + "  " + Clock.NowText);
  }
}

TEST_F(KeysTest, UpdateClockRedrawsOnlyWhenTheMinuteOrDateChanges) {
  HeadlessSession s;
  s.SetClock(At(2024, 3, 15, 23, 59, 10));
  UpdateClock();
  EXPECT_EQ(Clock.TodayText, "03/15/2024");
  EXPECT_EQ(Clock.ClockText, "03/15/2024  11:59p");

  FastWrite("painted over", 1, 52, 0x07);
  s.SetClock(At(2024, 3, 15, 23, 59, 50));
  UpdateClock();
  EXPECT_EQ(s.Text(52, 1, 12), "painted over");

  s.SetClock(At(2024, 3, 16, 0, 0, 5));
  UpdateClock();
  EXPECT_EQ(Clock.TodayText, "03/16/2024");
  EXPECT_EQ(Clock.NowText, "12:00a");
  EXPECT_EQ(s.Text(52, 1, 29), " Saturday  3/16/2024  12:00am");

  // Emptying ClockText forces the next call to draw again.
  FastWrite("painted over", 1, 52, 0x07);
  Clock.ClockText.clear();
  UpdateClock();
  EXPECT_EQ(s.Text(52, 1, 29), " Saturday  3/16/2024  12:00am");
}

TEST_F(KeysTest, ChimeOnlyInTheFirstSecondOfTheHourAndOnlyOnce) {
  struct Case {
    const char* name;
    DateTime moment;
    std::uint8_t chime;
    int bells;
  };
  const Case cases[] = {
      {"first second of the hour", At(2024, 3, 15, 10, 0, 0), 1, 2},
      {"chime off", At(2024, 3, 15, 10, 0, 0), 0, 0},
      {"second 1", At(2024, 3, 15, 10, 0, 1), 1, 0},
      {"minute 1, second 0", At(2024, 3, 15, 10, 1, 0), 1, 0},
  };
  for (const Case& c : cases) {
    HeadlessSession s;
    Settings.Chime = c.chime;
    // UpdateClock returns before the chime when its text is unchanged, so 9:59 is shown first and
    // the moment under test brings a new minute.
    s.SetClock(At(2024, 3, 15, 9, 59, 30));
    UpdateClock();
    s.SetClock(c.moment);
    UpdateClock();
    EXPECT_EQ(s.Bells(), c.bells) << c.name;
    UpdateClock();  // the same text again: never twice for one hour
    EXPECT_EQ(s.Bells(), c.bells) << c.name;
  }
}

TEST_F(KeysTest, ChimeDoesNotDependOnTheBeeper) {
  HeadlessSession s;
  // The chime rings platform::Bell directly and asks just Settings.Chime, which the delivered
  // settings have on.
  Settings.Beeper = 0;
  s.SetClock(At(2024, 3, 15, 10, 0, 0));
  UpdateClock();
  EXPECT_EQ(s.Bells(), 2);
}

TEST_F(KeysTest, WaitKeyUpdatesTheClockEvenWithAKeyWaiting) {
  HeadlessSession s;
  s.SetClock(At(1990, 1, 5, 10, 30));
  // WaitKey draws the clock before it first polls for a key, so a queued key does not suppress it.
  s.Press('q');
  EXPECT_EQ(WaitKey(), 'q');
  EXPECT_EQ(s.Text(52, 1, 29), "   Friday  1/05/1990  10:30am");
}

TEST_F(KeysTest, GetKeyBeepsAtRefusedKeysAndSkipsAltLettersSilently) {
  HeadlessSession s;
  s.Press('X', 'x', kKeyAltZ, kKeyAltQ, kKeyAltM, kKeyF1, 'Y');
  EXPECT_EQ(GetKey(KeysOf({'Y', 'N', kKeyEsc}), kCursorUnderline), 'Y');
  EXPECT_EQ(s.Bells(), 3);  // X, x and F1; the Alt-letters are silent
  // Refused keys are used up, not left in the queue.
  EXPECT_EQ(s.PendingKeys(), 0u);
}

TEST_F(KeysTest, GetKeyIsSilentWithTheBeeperOff) {
  HeadlessSession s;
  Settings.Beeper = 0;
  s.Press('X', kKeyF1, 'N');
  EXPECT_EQ(GetKey(KeysOf({'Y', 'N'}), kCursorHidden), 'N');
  EXPECT_EQ(s.Bells(), 0);
}

TEST_F(KeysTest, GetKeySetsTheCursorWhileWaitingAndPutsItBack) {
  int shapeDuringWait = -1;
  KeyCode got = 0;
  SetCursor(kCursorHidden);
  HeadlessSession s([&] { got = GetKey(PrintableKeys(), kCursorThick); });
  shapeDuringWait = s.CursorShape();
  s.Press('a');
  s.Finish();
  EXPECT_EQ(shapeDuringWait, kCursorThick);
  EXPECT_EQ(got, 'a');
  EXPECT_EQ(Display.CursorShape, kCursorHidden);
  EXPECT_EQ(s.CursorShape(), kCursorHidden);
}

// A stand-in accessory that draws over the screen and puts it back, as the
// calculator and calendar do.
int accessoryRuns = 0;
// A hook is a plain function pointer and carries no captured state, so the runs are counted in a
// variable outside.
void FakeAccessory() {
  ++accessoryRuns;
  ScreenImage image;
  SaveRegion(1, 1, 80, 25, image);
  // Left hidden on return, so the test can tell that GetKey sets its own shape again.
  SetCursor(kCursorHidden);
  DrawBox(10, 5, 30, 15, 0x4F, 2, 0, "ACCESSORY");
  RestoreRegion(image);
}

TEST_F(KeysTest, HotKeysOpenTheirAccessoryAndTheReaderGoesOnWaiting) {
  accessoryRuns = 0;
  {
    HeadlessSession s;
    Hooks.Calculator = &FakeAccessory;
    FastWrite("prompt", 24, 1, 0x4F);
    s.Press(kKeyAltC, kKeyAltL, 'n');
    EXPECT_EQ(GetKey(KeysOf({'y', 'n'}), kCursorUnderline), 'n');
    EXPECT_EQ(accessoryRuns, 1);  // Alt-L has no calendar yet: refused silently
    EXPECT_EQ(s.Bells(), 0);
    EXPECT_EQ(s.Text(1, 24, 6), "prompt");
  }
  {
    // The calculator's run is still counted, so one more makes 2.
    Hooks.Calendar = &FakeAccessory;
    HeadlessSession s([] { GetKey(KeysOf({'y'}), kCursorThick); });
    s.Press(kKeyAltL);
    int shape = s.CursorShape();  // waiting at the same prompt again
    s.Press('y');
    s.Finish();
    EXPECT_EQ(accessoryRuns, 2);
    EXPECT_EQ(shape, kCursorThick);
  }
}

// A typed character whose byte is the code of a command key (« and Alt-C,
// ╚ and Up) is a character: it opens nothing and only a text takes it. A
// character the set lacks is taken by no text and beeps.
TEST_F(KeysTest, TypedCharactersAreNeverCommandKeys) {
  accessoryRuns = 0;
  Hooks.Calculator = &FakeAccessory;
  HeadlessSession s;
  s.Type("«╚€");
  s.Press(kKeyAltC, kKeyUp);
  EXPECT_EQ(GetKey(TextKeys() | KeysOf({kKeyUp}), kCursorUnderline), CharacterKey(0xAE));
  EXPECT_EQ(GetKey(TextKeys() | KeysOf({kKeyUp}), kCursorUnderline), CharacterKey(0xC8));
  EXPECT_EQ(accessoryRuns, 0);
  EXPECT_EQ(s.Bells(), 0);
  // The euro sign beeps; Alt-C opens the calculator; Up is Up.
  EXPECT_EQ(GetKey(TextKeys() | KeysOf({kKeyUp}), kCursorUnderline), kKeyUp);
  EXPECT_EQ(s.Bells(), 1);
  EXPECT_EQ(accessoryRuns, 1);
  // Where only printable ASCII is allowed (a menu), « beeps.
  s.Type("«a");
  EXPECT_EQ(GetKey(PrintableKeys(), kCursorHidden), 'a');
  EXPECT_EQ(s.Bells(), 2);
}

TEST_F(KeysTest, KeySetHelpers) {
  KeySet printable = PrintableKeys();
  EXPECT_EQ(printable.count(), 95u);
  EXPECT_TRUE(printable[32] && printable[126]);
  EXPECT_FALSE(printable[31] || printable[127]);
  KeySet some = KeysOf({kKeyEnter, kKeyEsc, static_cast<int>(kKeyCodes), -1});
  EXPECT_EQ(some.count(), 2u);
  EXPECT_TRUE(some[kKeyEnter] && some[kKeyEsc]);
  EXPECT_EQ(KeyRange(187, 196).count(), 10u);
  KeySet text = TextKeys();
  EXPECT_EQ(text.count(), 95u + 128u);
  EXPECT_TRUE(text[' '] && text[CharacterKey(0x81)] && text[CharacterKey(0xFF)]);
  EXPECT_FALSE(text[kKeyF1] || text[kKeyAltC] || text[kKeyUntypeable] || text[0x81]);
}

}  // namespace
}  // namespace koru::screen
