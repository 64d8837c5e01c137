// The key reader: every key the program reads comes through WaitKey or
// GetKey.
//
// WaitKey keeps the title-row clock (day, date and time at row 1, column 52)
// current and sounds the hour chime while it waits. GetKey accepts only the
// keys its caller allows, beeps at the others, sets the cursor shape while it
// waits, and opens the calculator (Alt-C) or the calendar (Alt-L) through
// the screen hooks (screen/hooks.h) from whatever prompt is waiting. The module writes the
// clock texts (Clock.ClockText, TodayText and NowText, globals.h), which the
// rest of the program reads as its notion of today and now.
#pragma once

#include <initializer_list>

#include "platform/key_codes.h"
#include "platform/types.h"
#include "screen/globals.h"

namespace koru::screen {

// The Alt-letter codes, refused silently by GetKey.
constexpr KeyCode kFirstAltLetter = 144;
constexpr KeyCode kLastAltLetter = 178;

// The clock texts last shown are Clock (globals.h).

// Returns the next keystroke, keeping the clock current while it waits.
KeyCode WaitKey();
// Returns the first key read that is in allowed, with the cursor in shape
// while waiting; other keys beep (Alt-letters silently). Alt-C and Alt-L open
// their accessory whether allowed or not. The cursor shape is put back.
KeyCode GetKey(const KeySet& allowed, int shape);
// Redraws the clock on row 1 when the date or minute shown has changed, and
// sounds the chime in the first second of the hour when Chime is on.
void UpdateClock();

// The 29-character clock line for a date text and a time text: day name,
// blank, date and time without leading zeros, right-aligned, and "m".
PString ClockLine(int dayOfWeek, const PString& date, const PString& time);

// A key set holding exactly the given codes.
KeySet KeysOf(std::initializer_list<int> codes);
// The printable characters 32-126.
KeySet PrintableKeys();
// Every character that can be typed into a text: the printable characters
// 32-126 and the typed characters 128-255 of the set (platform/key_codes.h).
KeySet TextKeys();
// The codes first..last inclusive.
KeySet KeyRange(int first, int last);

}  // namespace koru::screen
