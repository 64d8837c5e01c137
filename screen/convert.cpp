// Text, number, date and time conversions.
#include "screen/convert.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "platform/cp437.h"
#include "platform/files.h"
#include "screen/keys.h"
#include "screen/real48.h"

namespace koru::screen {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr char kDirectorySeparator = '/';
constexpr char kEmptyDate[] = "00/00/0000";
constexpr char kEmptyTime[] = "00:00a";

// Day-number constants: the offset that makes 01/01/1980 day 1, the Julian
// count of 10/15/1582 (before the Gregorian correction is applied) and the
// day number of 10/15/1582 (after it).
constexpr double kDayNumberOffset = 723244;
constexpr double kGregorianStartJulianCount = -145068;
constexpr double kGregorianStartDayNumber = -145078;
constexpr double kJulianDayOfDayZero = 2444239;
// 4000 weeks: the reduction step for the weekday.
constexpr double kWeekdayCycle = 28000;

int ClampWidth(int width) { return width > static_cast<int>(kMaxPString) ? kMaxPString : width; }

// A whole double as int; values beyond int (and NaN) are cut to its range
// so that no conversion is undefined.
int ToInt(double x) {
  if (!(x > -2147483648.0)) return x < 0 ? INT32_MIN : 0;
  if (x >= 2147483647.0) return INT32_MAX;
  return static_cast<int>(x);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// text without any blank.
PString RemoveBlanks(const PString& text) {
  PString out;
  for (char c : text)
    if (c != ' ') out += c;
  return out;
}

// A whole text read as a decimal integer (optional sign, then digits); 0 for
// anything else, the empty text, or a number of more than nine digits.
int WholeNumber(const PString& text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size() || text.size() - i > 9) return 0;
  int n = 0;
  for (; i < text.size(); ++i) {
    if (!IsDigit(text[i])) return 0;
    n = n * 10 + (text[i] - '0');
  }
  return negative ? -n : n;
}

// n in decimal with as few digits as it needs.
PString DecimalText(long long n) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, n);
  return PString(buffer, result.ptr);
}

// Right-aligned in width positions when width >= 1, else as it is.
PString RightAligned(const PString& text, int width) {
  return width >= 1 ? PadLeft(text, ' ', width) : text;
}

// The century of the clock: characters 7 and 8 of ClockText.
PString ClockCentury() {
  return Clock.ClockText.size() > 6 ? Clock.ClockText.substr(6, 2) : PString();
}

// Adds one to the last digit of a string of decimal digits, carrying left;
// a carry out of the first digit prefixes "1".
void IncrementDigits(PString& digits) {
  for (std::size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return;
    }
    digits[i] = '0';
  }
  digits.insert(digits.begin(), '1');
}

bool SameReal48(double a, double b) {
  const Real48 x = ToReal48(a), y = ToReal48(b);
  return std::memcmp(x.bytes, y.bytes, kReal48Bytes) == 0;
}

// The significant decimal digits of |x| and the decimal exponent of the
// first one (|x| = 0.d1d2d3... * 10^(exponent)): the shortest digits that
// give x back as a stored six-byte number, or, outside that number's range,
// the shortest digits that give back the double.
void SignificantDigits(double x, PString& digits, int& exponent) {
  char buffer[64];
  std::to_chars_result result{};
  const double magnitude = std::fabs(x);
  const bool storable = magnitude >= 0x1p-128 && magnitude < 0x1p127;
  bool found = false;
  if (storable) {
    for (int precision = 0; precision <= 16 && !found; ++precision) {
      result = std::to_chars(buffer, buffer + sizeof buffer, magnitude,
                             std::chars_format::scientific, precision);
      double back = 0;
      std::from_chars(buffer, result.ptr, back);
      found = SameReal48(back, magnitude);
    }
  }
  if (!found)
    result =
        std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific);
  // buffer holds d[.ddd]e(+|-)xx
  digits.clear();
  const char* p = buffer;
  for (; p < result.ptr && *p != 'e'; ++p)
    if (IsDigit(*p)) digits += *p;
  int e = 0;
  if (p < result.ptr) std::from_chars(p + (p[1] == '+' ? 2 : 1), result.ptr, e);
  exponent = e + 1;
}

}  // namespace

// ---- Text utilities ----

PString PadLeft(const PString& text, char ch, int width) {
  width = ClampWidth(width);
  if (static_cast<int>(text.size()) >= width) return text;
  return PString(width - text.size(), ch) + text;
}

PString PadRight(const PString& text, char ch, int width) {
  width = ClampWidth(width);
  if (static_cast<int>(text.size()) >= width) return text;
  return text + PString(width - text.size(), ch);
}

PString StripLeading(const PString& text, char ch) {
  const std::size_t first = text.find_first_not_of(ch);
  return first == PString::npos ? PString() : text.substr(first);
}

PString StripTrailing(const PString& text, char ch) {
  const std::size_t last = text.find_last_not_of(ch);
  return last == PString::npos ? PString() : text.substr(0, last + 1);
}

PString CentreText(const PString& text, char ch, int width) {
  PString out = StripTrailing(StripLeading(text, ' '), ' ');
  width = ClampWidth(width);
  bool atEnd = true;
  while (static_cast<int>(out.size()) < width) {
    if (atEnd)
      out += ch;
    else
      out.insert(out.begin(), ch);
    atEnd = !atEnd;
  }
  return out;
}

PString RepeatChar(char ch, int n) { return n > 0 ? PString(ClampWidth(n), ch) : PString(); }

PString ChangeCase(const PString& text, char mode) {
  PString out = text;
  if (mode == 'L') {
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  } else if (mode == 'U') {
    for (char& c : out)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

PString ChangeCase(const PString& text, const PString& mode) {
  return mode.size() == 1 ? ChangeCase(text, mode[0]) : text;
}

PString UpperCaseText(PString text) {
  for (char& c : text) c = static_cast<char>(platform::Cp437Upper(static_cast<std::uint8_t>(c)));
  return text;
}

PString ByteToHex(std::uint8_t b) { return PString{kHexDigits[b >> 4], kHexDigits[b & 0x0F]}; }

std::uint8_t HexToByte(const PString& text) {
  if (text.empty()) return 0;
  const PString pair = text.size() == 1 ? PString("0") + text : text.substr(0, 2);
  const char* high = std::strchr(kHexDigits, pair[0]);
  const char* low = std::strchr(kHexDigits, pair[1]);
  if (pair[0] == '\0' || pair[1] == '\0' || high == nullptr || low == nullptr) return 0;
  return static_cast<std::uint8_t>((high - kHexDigits) * 16 + (low - kHexDigits));
}

PString DirectoryPath(const PString& text) {
  if (!text.empty() && text.back() == kDirectorySeparator) return text;
  return text + kDirectorySeparator;
}

bool FileExists(const PString& name) {
  if (name.empty() || name.find_first_of("*?") != PString::npos) return false;
  return platform::PathExists(name);
}

// ---- Numbers ----

double TextToReal(const PString& text) {
  PString s = RemoveBlanks(text);
  if (!s.empty() && s.back() == '.') s += '0';
  // Check the whole text against: [sign] digits [. digits] [(e|E) [sign] digits]
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  // A fraction typed without its leading zero (".5") means 0.5, as a user
  // writing an amount expects.
  if (i < s.size() && s[i] == '.') s.insert(i, 1, '0');
  const std::size_t start = i;
  std::size_t digits = 0;
  while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
  if (digits == 0) return 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    digits = 0;
    while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
    if (digits == 0) return 0;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    digits = 0;
    while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
    if (digits == 0) return 0;
  }
  if (i != s.size()) return 0;
  // The sign was taken off above: from_chars reads none in front.
  double value = 0;
  const auto result = std::from_chars(s.data() + start, s.data() + s.size(), value);
  if (result.ec != std::errc() || result.ptr != s.data() + s.size()) return 0;
  return negative ? -value : value;
}

PString FormatFixed(double x, int width, int decimals) {
  if (decimals < 0) decimals = 0;
  if (std::isnan(x)) return RightAligned("NAN", width);
  if (std::isinf(x)) return RightAligned(x < 0 ? "-INF" : "INF", width);

  PString whole = "0";
  PString fraction;
  if (x != 0) {
    PString digits;
    int point = 0;  // digits before the decimal point
    SignificantDigits(x, digits, point);
    if (point >= static_cast<int>(digits.size())) {
      whole = digits + PString(point - digits.size(), '0');
    } else if (point <= 0) {
      fraction = PString(-point, '0') + digits;
    } else {
      whole = digits.substr(0, point);
      fraction = digits.substr(point);
    }
  }
  if (static_cast<int>(fraction.size()) > decimals) {
    // Half away from zero: the digits are those of |x|, so a first dropped
    // digit of 5 or more rounds the kept digits up.
    const bool up = fraction[decimals] >= '5';
    fraction.resize(decimals);
    if (up) {
      PString all = whole + fraction;
      IncrementDigits(all);
      whole = all.substr(0, all.size() - decimals);
      fraction = all.substr(all.size() - decimals);
    }
  } else {
    fraction += PString(decimals - fraction.size(), '0');
  }
  const bool zero = whole.find_first_not_of('0') == PString::npos &&
                    fraction.find_first_not_of('0') == PString::npos;
  PString text = (x < 0 && !zero) ? "-" + whole : whole;
  if (decimals > 0) text += "." + fraction;
  return RightAligned(text, width);
}

double RoundReal(double x, int decimals) { return TextToReal(FormatFixed(x, 12, decimals)); }

bool RealsEqual(double a, double b) { return std::fabs(a - b) < 1E-7; }

double FloorReal(double x) { return std::floor(x); }

// ---- Dates and times ----

PString DateToText(int month, int day, int year) {
  PString m = DecimalText(month);
  PString d = DecimalText(day);
  PString y = DecimalText(year);
  if (m.size() == 1) m = "0" + m;
  if (d.size() == 1) d = "0" + d;
  if (y.size() == 1) y = "0" + y;
  if (y.size() < 3) y = ClockCentury() + y;
  return m + "/" + d + "/" + y;
}

void TextToDate(const PString& text, int& month, int& day, int& year) {
  PString s = RemoveBlanks(text);
  if (!s.empty() && s[0] == '0') s.erase(0, 1);
  std::size_t slash = s.find('/');
  month = WholeNumber(s.substr(0, slash == PString::npos ? 0 : slash));
  if (slash != PString::npos) s.erase(0, slash + 1);
  slash = s.find('/');
  day = WholeNumber(s.substr(0, slash == PString::npos ? 0 : slash));
  if (slash != PString::npos) s.erase(0, slash + 1);
  if (s.size() < 3) s = ClockCentury() + s;
  year = WholeNumber(s.substr(0, 4));
}

PString TimeToText(int hour, int minute) {
  const bool pm = hour >= 12;
  if (hour >= 13) hour -= 12;
  if (hour == 0) hour = 12;
  PString h = DecimalText(hour);
  PString m = DecimalText(minute);
  if (h.size() == 1) h = "0" + h;
  if (m.size() == 1) m = "0" + m;
  return h + ":" + m + (pm ? "p" : "a");
}

void TextToTime(const PString& text, int& hour, int& minute, int& second) {
  PString s = RemoveBlanks(text);
  if (!s.empty() && s[0] == '0') s.erase(0, 1);
  const bool pm = s.find('p') != PString::npos;
  PString rest;
  for (char c : s)
    if (c != 'a' && c != 'p') rest += c;
  const std::size_t colon = rest.find(':');
  hour = WholeNumber(rest.substr(0, colon == PString::npos ? 0 : std::min<std::size_t>(colon, 2)));
  if (hour > 11) hour = 0;
  if (pm) hour += 12;
  if (colon != PString::npos) rest.erase(0, colon + 1);
  minute = WholeNumber(rest);
  second = 0;
}

double DateTextToDayNumber(const PString& text) {
  int month = 0, day = 0, year = 0;
  TextToDate(text, month, day, year);
  double y = year;
  double m = month;
  if (month < 3) {
    m += 12;
    y -= 1;
  }
  double n = std::trunc(30.6001 * (m + 1)) + FloorReal(365.25 * y) + day - kDayNumberOffset;
  if (n >= kGregorianStartJulianCount) {
    const double a = FloorReal(y / 100);
    n = n + 2 - a + FloorReal(a / 4);
  }
  return n;
}

PString DayNumberToDateText(double n) {
  const double z = std::trunc(n + kJulianDayOfDayZero);
  double a = z;
  if (n >= kGregorianStartDayNumber) {
    const double alpha = FloorReal((z - 1867216.25) / 36524.25);
    a = z + 1 + alpha - FloorReal(alpha / 4);
  }
  const double b = a + 1524;
  const double c = std::trunc((b - 122.1) / 365.25);
  const double d = std::trunc(365.25 * c);
  const double e = std::trunc((b - d) / 30.6001);
  const double day = std::trunc(b - d - std::trunc(30.6001 * e));
  const double month = e <= 13.5 ? e - 1 : e - 13;
  const double year = month > 2 ? c - 4716 : c - 4715;
  return DateToText(ToInt(month), ToInt(day), ToInt(year));
}

int DayOfWeek(const PString& text) {
  double n = DateTextToDayNumber(text);
  // Whole 4000-week steps, as many as bring n into 0..28000.
  if (n > kWeekdayCycle) n -= kWeekdayCycle * std::ceil((n - kWeekdayCycle) / kWeekdayCycle);
  if (n < 0) n += kWeekdayCycle * std::ceil(-n / kWeekdayCycle);
  return (ToInt(std::trunc(n)) + 1) % 7 + 1;
}

double TimeTextToMinutes(const PString& text) {
  int hour = 0, minute = 0, second = 0;
  TextToTime(text, hour, minute, second);
  return minute + 60.0 * hour;
}

PString MinutesToTimeText(double minutes) {
  const double hour = std::trunc(minutes / 60);
  const double minute = std::trunc(minutes - 60 * hour);
  return TimeToText(ToInt(hour), ToInt(minute));
}

// ---- Field values ----

PString FormatFieldValue(const std::uint8_t* value, int width, int decimals, char type,
                         std::size_t size) {
  // The text of a length-byte value, cut to the bytes readable at value.
  auto text = [&]() {
    if (size == 0) return PString();
    const std::size_t length = std::min<std::size_t>(value[0], size - 1);
    return PString(reinterpret_cast<const char*>(value + 1), length);
  };
  switch (type) {
    case 'A':
    case 'E':
    case 'N':
    case 'P':
    case 'S':
      return PadRight(text(), ' ', width);
    case 'C':
      return PadRight(PString(1, static_cast<char>(value[0])), ' ', width);
    case 'B':
      return RightAligned(DecimalText(value[0]), width);
    case 'I':
      return RightAligned(DecimalText(static_cast<std::int16_t>(value[0] | (value[1] << 8))),
                          width);
    case 'W':
      return RightAligned(DecimalText(static_cast<std::uint16_t>(value[0] | (value[1] << 8))),
                          width);
    case 'L':
      return RightAligned(
          DecimalText(static_cast<std::int32_t>(static_cast<std::uint32_t>(value[0]) |
                                                (static_cast<std::uint32_t>(value[1]) << 8) |
                                                (static_cast<std::uint32_t>(value[2]) << 16) |
                                                (static_cast<std::uint32_t>(value[3]) << 24))),
          width);
    case 'R':
      return FormatFixed(LoadReal48(value), width, decimals);
    case 'D': {
      PString date = text();
      if (date == kEmptyDate) return date;
      return DayNumberToDateText(DateTextToDayNumber(date));
    }
    case 'T': {
      PString time = text();
      if (time == kEmptyTime) return time;
      return MinutesToTimeText(TimeTextToMinutes(time));
    }
    case 'H':
      return width >= 1 ? PadLeft(ByteToHex(value[0]), ' ', width) : ByteToHex(value[0]);
    case 'Y':
      return PadLeft(value[0] != 0 ? "Y" : "N", ' ', width);
    default:
      return RepeatChar(' ', width);
  }
}

}  // namespace koru::screen
