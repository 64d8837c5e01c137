// Text, number, date and time conversions used by every screen and file.
//
// The program keeps dates and times as text in fixed forms and turns them
// into numbers only to compute with them:
//   date text   MM/DD/YYYY, the empty date "00/00/0000";
//   time text   hh:mm then "a" (before noon) or "p" (noon and after), hours
//               01-12, the empty time "00:00a";
//   day number  whole days with 01/01/1980 = 1 (12/31/1979 = 0, earlier dates
//               negative); dates from 10/15/1582 on are Gregorian, earlier
//               ones Julian;
//   minutes     minutes after midnight, 0-1439.
// The module also formats a raw field value for display, formats and rounds
// amounts in fixed-point decimal (half away from zero on the decimal digits,
// as a user reads them), and holds the small text utilities for filling,
// trimming, centring, case and hexadecimal. Nothing is changed in place:
// every routine returns a new value. It owns no state; the century of
// two-digit years comes from the clock text of the key reader (ClockText).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/types.h"

namespace koru::screen {

// ---- Text utilities ----

// text with ch added in front until it is at least width long.
PString PadLeft(const PString& text, char ch, int width);
// text with ch added at the end until it is at least width long.
PString PadRight(const PString& text, char ch, int width);
// text without its leading copies of ch.
PString StripLeading(const PString& text, char ch);
// text without its trailing copies of ch.
PString StripTrailing(const PString& text, char ch);
// text trimmed of blanks at both ends, then padded with ch alternately at
// the end and the front (end first) until it is at least width long.
PString CentreText(const PString& text, char ch, int width);
// n copies of ch (none for n <= 0).
PString RepeatChar(char ch, int n);
// Mode 'L' turns A-Z into a-z, mode 'U' a-z into A-Z; any other mode leaves
// the text as it is.
PString ChangeCase(const PString& text, char mode);
// The same with the mode given as text ("L" or "U").
PString ChangeCase(const PString& text, const PString& mode);
// text with every letter the character set holds in both cases in capitals:
// a-z and the pairs beyond ASCII (ü to Ü, é to É ...). For comparing texts
// whatever their case; key files keep ChangeCase's A-Z only.
PString UpperCaseText(PString text);
// Two upper-case hexadecimal digits, high nibble first.
PString ByteToHex(std::uint8_t b);
// The first two characters read as upper-case hexadecimal digits (a single
// character c reads as "0" + c); 0 when either is not one of
// "0123456789ABCDEF" or the text is empty.
std::uint8_t HexToByte(const PString& text);
// text with the directory separator "/" appended unless it already ends in one.
PString DirectoryPath(const PString& text);
// True when name holds no '*' or '?' and a file or directory of that name
// exists. A device fault during the look-up stays pending for CheckIOError.
bool FileExists(const PString& name);

// ---- Numbers ----

// Blanks removed, a trailing "." completed with "0", then read as a decimal
// number: optional sign, digits, optional fraction, optional exponent. Any
// text that is not such a number as a whole (including the empty text, and
// numbers beyond the range of double) gives 0.
double TextToReal(const PString& text);
// x in fixed-point form with decimals places (0 and below mean none),
// rounded half away from zero on the decimal digits, right-aligned with
// blanks in width positions (as short as possible when width is smaller).
// The decimal digits are the shortest that identify x as a stored six-byte
// number, so 2.675 and 0.125 round up as written and a value read back from
// a file formats the same as when it was entered. A result that rounds to
// zero carries no minus sign.
PString FormatFixed(double x, int width, int decimals);
// x rounded to decimals places: FormatFixed in 12 positions, read back.
double RoundReal(double x, int decimals);
// True when |a - b| < 1E-7.
bool RealsEqual(double a, double b);
// The largest whole number not above x.
double FloorReal(double x);

// ---- Dates and times ----

// The date text of three numbers; a year below 100 gets the century of the
// clock (characters 7-8 of ClockText) in front.
PString DateToText(int month, int day, int year);
// Splits a date text into its three numbers (a short year gets the clock's
// century). Parts that are not numbers read as 0.
void TextToDate(const PString& text, int& month, int& day, int& year);
// The time text of an hour 0-23 and a minute.
PString TimeToText(int hour, int minute);
// Splits a time text into hour 0-23 and minute; second is always 0.
void TextToTime(const PString& text, int& hour, int& minute, int& second);
// The day number of a date text.
double DateTextToDayNumber(const PString& text);
// The date text of a day number; the inverse of DateTextToDayNumber.
PString DayNumberToDateText(double n);
// The weekday of a date text, 1 = Sunday .. 7 = Saturday.
int DayOfWeek(const PString& text);
// Minutes after midnight of a time text.
double TimeTextToMinutes(const PString& text);
// The time text of a count of minutes after midnight.
PString MinutesToTimeText(double minutes);

// ---- Field values ----

// The display text of a raw field value of type letter type:
//   A E N P S  the text (length byte + characters), padded right to width
//   C          the character, padded right to width
//   B I W L    byte, int16, uint16, int32 (little endian) right-aligned
//   R          six-byte number with decimals places, right-aligned
//   D          the date normalised through its day number ("00/00/0000" kept)
//   T          the time normalised through its minutes ("00:00a" kept)
//   H          two hexadecimal digits, padded left to width
//   Y          "Y" for a non-zero byte, else "N", padded left to width
//   other      width blanks
// Right-aligned means in width positions with leading blanks when width >= 1
// and as short as possible otherwise. size is the number of bytes readable at
// value; a text whose length byte claims more is cut to what is there.
PString FormatFieldValue(const std::uint8_t* value, int width, int decimals, char type,
                         std::size_t size = kMaxPString + 1);

}  // namespace koru::screen
