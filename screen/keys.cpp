#include "screen/keys.h"

#include <algorithm>

#include "platform/clock.h"
#include "platform/console.h"
#include "screen/convert.h"
#include "screen/hooks.h"
#include "screen/screen.h"
#include "screen/settings.h"

namespace koru::screen {

namespace {

// Day names, right-aligned in nine columns, indexed by day of week (0 = Sunday).
constexpr const char* kDayNames[7] = {"   Sunday", "   Monday", "  Tuesday", "Wednesday",
                                      " Thursday", "   Friday", " Saturday"};

constexpr int kClockRow = 1;
constexpr int kClockCol = 52;
// How long one idle pass waits for a key before the clock is looked at again:
// short enough that the first second of the hour is never missed.
constexpr int kIdlePollMs = 100;

bool IsAltLetter(KeyCode key) { return key >= kFirstAltLetter && key <= kLastAltLetter; }

}  // namespace

PString ClockLine(int dayOfWeek, const PString& date, const PString& time) {
  PString day = (dayOfWeek >= 0 && dayOfWeek < 7) ? kDayNames[dayOfWeek] : PString(9, ' ');
  return day + " " + PadLeft(StripLeading(date, '0'), ' ', 10) +
         PadLeft(StripLeading(time, '0'), ' ', 8) + "m";
}

void UpdateClock() {
  platform::DateTime now = platform::Now();
  PString date = DateToText(now.month, now.day, now.year);
  PString time = TimeToText(now.hour, now.minute);
  PString text = date + "  " + time;
  if (text == Clock.ClockText) return;
  Clock.ClockText = text;
  Clock.TodayText = date;
  Clock.NowText = time;
  FastWrite(ClockLine(now.dayOfWeek, date, time), kClockRow, kClockCol, Settings.HeadC);
  if (now.second == 0 && now.minute == 0 && Settings.Chime != 0) {
    // The hour chime: two tones.
    platform::Bell();
    platform::Bell();
  }
}

KeyCode WaitKey() {
  do {
    UpdateClock();
  } while (!platform::WaitForKey(kIdlePollMs));
  return platform::ReadKeyCode();
}

KeyCode GetKey(const KeySet& allowed, int shape) {
  int savedShape = Display.CursorShape;
  SetCursor(shape);
  KeyCode key;
  do {
    key = WaitKey();
    if (!allowed[key] && !IsAltLetter(key)) Beep();
    void (*accessory)() = nullptr;
    if (key == kKeyAltC) accessory = Hooks.Calculator;
    if (key == kKeyAltL) accessory = Hooks.Calendar;
    if (accessory != nullptr) {
      accessory();
      SetCursor(shape);  // the prompt goes on waiting as it was
    }
  } while (!allowed[key]);
  SetCursor(savedShape);
  return key;
}

KeySet KeysOf(std::initializer_list<int> codes) {
  KeySet set;
  for (int code : codes) {
    if (code >= 0 && code < static_cast<int>(kKeyCodes)) set.set(static_cast<std::size_t>(code));
  }
  return set;
}

KeySet KeyRange(int first, int last) {
  KeySet set;
  for (int code = std::max(first, 0); code <= last && code < static_cast<int>(kKeyCodes); ++code) {
    set.set(static_cast<std::size_t>(code));
  }
  return set;
}

KeySet PrintableKeys() { return KeyRange(32, 126); }

KeySet TextKeys() { return PrintableKeys() | KeyRange(CharacterKey(0x80), CharacterKey(0xFF)); }

}  // namespace koru::screen
