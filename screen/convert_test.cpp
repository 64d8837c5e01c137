#include "screen/convert.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/files.h"
#include "screen/keys.h"
#include "screen/real48.h"

namespace koru::screen {
namespace {

// Sets the clock text that supplies the century of short years.
class ClockCentury : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = Clock.ClockText;
    Clock.ClockText = "12/21/1988  09:05p";
  }
  void TearDown() override { Clock.ClockText = saved_; }

 private:
  PString saved_;
};

TEST(Convert, PadsStripsAndRepeats) {
  EXPECT_EQ(PadLeft("ab", '*', 5), "***ab");
  EXPECT_EQ(PadLeft("abcdef", '*', 5), "abcdef");
  EXPECT_EQ(PadRight("ab", '.', 4), "ab..");
  EXPECT_EQ(PadRight("ab", '.', -3), "ab");
  EXPECT_EQ(StripLeading("00120", '0'), "120");
  EXPECT_EQ(StripTrailing("  a b  ", ' '), "  a b");
  EXPECT_EQ(StripLeading("000", '0'), "");
  EXPECT_EQ(RepeatChar('-', 3), "---");
  EXPECT_EQ(RepeatChar('-', 0), "");
}

TEST(Convert, CentresWithTheExtraPadAtTheEnd) {
  EXPECT_EQ(CentreText("AB", ' ', 5), " AB  ");
  // Outer blanks are dropped before centring, even with another pad character: AB is left, with
  // two stars on each side.
  EXPECT_EQ(CentreText("  AB ", '*', 6), "**AB**");
  EXPECT_EQ(CentreText("ABC", '*', 2), "ABC");
  EXPECT_EQ(CentreText("", '-', 3), std::string(3, '-'));
}

TEST(Convert, ChangesCaseOfAsciiLettersOnly) {
  EXPECT_EQ(ChangeCase("Ab1\x81z", 'U'), "AB1\x81Z");
  EXPECT_EQ(ChangeCase("Ab1Z", "L"), "ab1z");
  EXPECT_EQ(ChangeCase("Ab", 'X'), "Ab");
}

TEST(Convert, HexadecimalAcceptsUpperCaseDigitsOnly) {
  EXPECT_EQ(ByteToHex(255), "FF");
  EXPECT_EQ(ByteToHex(0x0A), "0A");
  struct Case {
    const char* text;
    int value;
  };
  // One lower-case digit turns the whole result into 0, so 1f gives 0 where 1F gives 31. A single
  // digit is enough, and of FF00 just the first two characters count. Bad text and a true 00 look
  // the same to the caller.
  const Case cases[] = {{"1F", 31}, {"1f", 0}, {"F", 15}, {"FF00", 255},
                        {"G1", 0},  {"", 0},   {"00", 0}, {"A0", 160}};
  for (const Case& c : cases) EXPECT_EQ(HexToByte(c.text), c.value) << c.text;
}

TEST(Convert, DirectoryPathEndsInOneSeparator) {
  EXPECT_EQ(DirectoryPath("/home/user"), "/home/user/");
  EXPECT_EQ(DirectoryPath("/home/user/"), "/home/user/");
}

TEST(Convert, FileExistsRefusesWildcards) {
  const std::string name = ::testing::TempDir() + "CONVTEST.DAT";
  platform::FileHandle file;
  ASSERT_TRUE(platform::FileCreate(file, name));
  platform::FileClose(file);
  EXPECT_TRUE(FileExists(name));
  EXPECT_FALSE(FileExists(name + "?"));
  // CONVTEST.DAT is in this folder, so a pattern search would match; false means the star itself
  // is refused.
  EXPECT_FALSE(FileExists(::testing::TempDir() + "*"));
  EXPECT_FALSE(FileExists(::testing::TempDir() + "NOSUCH.DAT"));
  EXPECT_FALSE(FileExists(""));
  platform::FileDelete(name);
}

TEST(Convert, TextToRealReadsOnlyWholeNumbers) {
  struct Case {
    const char* text;
    double value;
  };
  // The whole text has to form a number, or the result is 0: 12a does not give 12. Blanks are
  // dropped even between digits, a point needs a digit on one side, and an exponent needs digits
  // after the e. Overflow, inf, nan and hexadecimal give 0 as well.
  const Case cases[] = {
      {"12.", 12}, {"1 000", 1000}, {"overflow", 0},  {"", 0},    {"1.2.3", 0}, {"-3.25", -3.25},
      {"+4", 4},   {"1E3", 1000},   {"2.5e-1", 0.25}, {" 7 ", 7}, {"12a", 0},   {".", 0},
      {"-", 0},    {"1e", 0},       {"inf", 0},       {"nan", 0}, {"1e999", 0}, {"0x10", 0},
      {"--1", 0},  {".5", 0.5},     {"-.25", -0.25},  {".e1", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(TextToReal(c.text), c.value) << '"' << c.text << '"';
}

TEST(Convert, FormatFixedRoundsHalfAwayFromZeroOnTheDecimalDigits) {
  struct Case {
    double value;
    int width;
    int decimals;
    const char* text;
  };
  // The doubles for 2.675 and 1.005 lie just below those decimals, so rounding their binary values
  // would give 2.67 and 1.00; the rounding has to work on the decimal digits. A result that rounds
  // to zero loses its minus sign, a negative count of decimals counts as 0, and 0.1 + 0.2 shows no
  // stray 4 at the 17th place.
  const Case cases[] = {
      {50.5, 0, 0, "51"},
      {0.125, 0, 2, "0.13"},
      {2.675, 0, 2, "2.68"},
      {1.005, 0, 2, "1.01"},
      {-0.5, 0, 0, "-1"},
      {-2.5, 0, 0, "-3"},
      {1.5, 0, 0, "2"},
      {2.5, 0, 0, "3"},
      {0.5, 0, 0, "1"},
      {0.49, 0, 0, "0"},
      {9.995, 0, 2, "10.00"},
      {999.9, 0, 0, "1000"},
      {-0.001, 0, 2, "0.00"},
      {0, 0, 2, "0.00"},
      {3, 0, 0, "3"},
      {1234.5, 10, 2, "   1234.50"},
      {-7.25, 8, 1, "    -7.3"},
      {123456.789, 4, 1, "123456.8"},
      {1e15, 0, 0, "1000000000000000"},
      {0.000123, 0, 5, "0.00012"},
      {0.000125, 0, 5, "0.00013"},
      {0.1 + 0.2, 0, 17, "0.30000000000000000"},
      {5, 0, -1, "5"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatFixed(c.value, c.width, c.decimals), c.text)
        << c.value << " " << c.width << " " << c.decimals;
}

TEST(Convert, FormatFixedGivesTheSameTextForAValueReadBackFromAFile) {
  // The stored form of 2.675 lies a little below 2.675; as a double its
  // shortest digits are 2.67499999999..., which would round to 2.67.
  const double stored = FromReal48(ToReal48(2.675));
  ASSERT_LT(stored, 2.675);
  EXPECT_EQ(FormatFixed(stored, 0, 2), "2.68");
  EXPECT_EQ(FormatFixed(FromReal48(ToReal48(0.1)), 0, 1), "0.1");
  EXPECT_EQ(FormatFixed(FromReal48(ToReal48(19.99)), 8, 2), "   19.99");
}

TEST(Convert, RoundRealAndComparisons) {
  EXPECT_EQ(RoundReal(2.675, 2), 2.68);
  EXPECT_EQ(RoundReal(-1234.5, 0), -1235);
  EXPECT_EQ(RoundReal(0.333333, 3), 0.333);
  EXPECT_TRUE(RealsEqual(0.1 + 0.2, 0.3));
  EXPECT_TRUE(RealsEqual(1.0, 1.0 + 0.9e-7));
  EXPECT_FALSE(RealsEqual(1.0, 1.0 + 2e-7));
  EXPECT_EQ(FloorReal(2.5), 2);
  EXPECT_EQ(FloorReal(-2.5), -3);
  EXPECT_EQ(FloorReal(-2), -2);
}

TEST_F(ClockCentury, DateTextWithTheClocksCenturyForShortYears) {
  EXPECT_EQ(DateToText(7, 4, 1990), "07/04/1990");
  EXPECT_EQ(DateToText(7, 4, 90), "07/04/1990");
  EXPECT_EQ(DateToText(7, 4, 5), "07/04/1905");
  EXPECT_EQ(DateToText(12, 31, 2000), "12/31/2000");
  EXPECT_EQ(DateToText(1, 1, 582), "01/01/582");
  Clock.ClockText = "01/01/2024  10:00a";
  EXPECT_EQ(DateToText(7, 4, 5), "07/04/2005");
}

TEST_F(ClockCentury, SplitsDateTexts) {
  struct Case {
    const char* text;
    int month, day, year;
  };
  // Blanks may stand for leading zeros, a part that is not a number gives 0 without spoiling the
  // others, and the year stops after four characters. The one-digit year yields 193: the clock's
  // 19 set in front of the 3, not 1903.
  const Case cases[] = {
      {"07/04/1990", 7, 4, 1990}, {"12/31/1979", 12, 31, 1979}, {" 7/ 4/90", 7, 4, 1990},
      {"00/00/0000", 0, 0, 0},    {"1/2/3", 1, 2, 193},         {"10/15/1582", 10, 15, 1582},
      {"xx/04/1990", 0, 4, 1990}, {"07/04/199012", 7, 4, 1990},
  };
  for (const Case& c : cases) {
    int month = -1, day = -1, year = -1;
    TextToDate(c.text, month, day, year);
    EXPECT_EQ(month, c.month) << c.text;
    EXPECT_EQ(day, c.day) << c.text;
    EXPECT_EQ(year, c.year) << c.text;
  }
}

TEST(Convert, TimeTextsBothWays) {
  EXPECT_EQ(TimeToText(0, 5), "12:05a");
  EXPECT_EQ(TimeToText(0, 0), "12:00a");
  EXPECT_EQ(TimeToText(12, 30), "12:30p");
  EXPECT_EQ(TimeToText(23, 59), "11:59p");
  EXPECT_EQ(TimeToText(9, 7), "09:07a");

  struct Case {
    const char* text;
    int hour, minute;
  };
  // Twelve counts as hour 0 of its half of the day: 12:00a is 0, 12:15p is 12, and 07:45p is 7 +
  // 12 = 19.
  const Case cases[] = {{"12:00a", 0, 0},  {"12:15p", 12, 15}, {"07:45p", 19, 45},
                        {"07:45a", 7, 45}, {"11:59p", 23, 59}, {"00:00a", 0, 0},
                        {"01:00p", 13, 0}};
  for (const Case& c : cases) {
    int hour = -1, minute = -1, second = -1;
    TextToTime(c.text, hour, minute, second);
    EXPECT_EQ(hour, c.hour) << c.text;
    EXPECT_EQ(minute, c.minute) << c.text;
    EXPECT_EQ(second, 0) << c.text;
  }
  EXPECT_EQ(TimeTextToMinutes("07:45p"), 1185);
  EXPECT_EQ(MinutesToTimeText(1185), "07:45p");
  EXPECT_EQ(MinutesToTimeText(0), "12:00a");
  for (int m = 0; m < 1440; ++m) ASSERT_EQ(TimeTextToMinutes(MinutesToTimeText(m)), m) << m;
}

TEST(Convert, DayNumbersOfKnownDates) {
  struct Case {
    const char* text;
    double n;
  };
  // Day 1 is 01/01/1980 and earlier days run through 0 into negative numbers. In the leap year
  // 1980, 03/01 is 31 + 29 + 1 = 61. The two dates of October 1582 are neighbours, as the calendar
  // switch dropped the days between them.
  const Case cases[] = {
      {"01/01/1980", 1},      {"12/31/1979", 0},       {"03/01/1980", 61},
      {"01/01/2000", 7306},   {"02/29/1980", 60},      {"02/28/1900", -29160},
      {"03/01/1900", -29159}, {"10/04/1582", -145079}, {"10/15/1582", -145078},
      {"02/29/2000", 7365},   {"03/01/2000", 7366},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DateTextToDayNumber(c.text), c.n) << c.text;
    EXPECT_EQ(DayNumberToDateText(c.n), c.text) << c.n;
  }
}

TEST(Convert, DayNumbersAreConsecutiveAndInvertible) {
  // Every day from 01/01/1500 to 12/31/2199 (both calendars, the switch in
  // 1582 and every leap-year rule): the next day number is the next date.
  const int daysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Taken from the function under test, so the loop proves the spacing; the known dates above fix
  // the scale.
  double expected = DateTextToDayNumber("01/01/1500");
  for (int year = 1500; year <= 2199; ++year) {
    const bool gregorian = year > 1582;
    const bool leap =
        gregorian ? (year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) : year % 4 == 0;
    for (int month = 1; month <= 12; ++month) {
      const int days = daysInMonth[month - 1] + (month == 2 && leap ? 1 : 0);
      for (int day = 1; day <= days; ++day) {
        // expected is not raised for the skipped days, so 10/15 has to follow 10/04 by exactly 1.
        if (year == 1582 && month == 10 && day > 4 && day < 15) continue;  // never existed
        const PString text = DateToText(month, day, year);
        ASSERT_EQ(DateTextToDayNumber(text), expected) << text;
        ASSERT_EQ(DayNumberToDateText(expected), text) << expected;
        expected += 1;
      }
    }
  }
}

TEST(Convert, DayOfWeek) {
  // Counted from 1 for Sunday to 7 for Saturday, while ClockLine counts from 0.
  EXPECT_EQ(DayOfWeek("01/01/1980"), 3);
  EXPECT_EQ(DayOfWeek("12/19/1988"), 2);
  EXPECT_EQ(DayOfWeek("01/01/2000"), 7);
  EXPECT_EQ(DayOfWeek("07/04/1776"), 5);
  EXPECT_EQ(DayOfWeek("12/31/2099"), 5);
  EXPECT_EQ(DayOfWeek("10/15/1582"), 6);
}

std::vector<std::uint8_t> TextBytes(const std::string& s) {
  std::vector<std::uint8_t> v{static_cast<std::uint8_t>(s.size())};
  v.insert(v.end(), s.begin(), s.end());
  return v;
}

TEST(Convert, FormatsFieldValuesByType) {
  struct Case {
    std::vector<std::uint8_t> value;
    int width;
    int decimals;
    char type;
    const char* text;
  };
  std::vector<std::uint8_t> amount(6);
  StoreReal48(amount.data(), -1234.565);
  const Case cases[] = {
      {TextBytes("Smith"), 8, 0, 'A', "Smith   "},
      {TextBytes("000042"), 6, 0, 'E', "000042"},
      {{'x'}, 3, 0, 'C', "x  "},
      {{200}, 5, 0, 'B', "  200"},
      {{0xFB, 0xFF}, 4, 0, 'I', "  -5"},
      {{0xFB, 0xFF}, 0, 0, 'I', "-5"},
      {{0xFB, 0xFF}, 6, 0, 'W', " 65531"},
      {{0x00, 0x80}, 0, 0, 'I', "-32768"},
      {{0x15, 0xCD, 0x5B, 0x07}, 12, 0, 'L', "   123456789"},
      {{0xFF, 0xFF, 0xFF, 0xFF}, 0, 0, 'L', "-1"},
      {amount, 10, 2, 'R', "  -1234.57"},
      {amount, 0, 0, 'R', "-1235"},
      {TextBytes("00/00/0000"), 10, 0, 'D', "00/00/0000"},
      {TextBytes("02/30/1989"), 10, 0, 'D', "03/02/1989"},
      {TextBytes("12/19/1988"), 10, 0, 'D', "12/19/1988"},
      {TextBytes("00:00a"), 6, 0, 'T', "00:00a"},
      {TextBytes("12:00a"), 6, 0, 'T', "12:00a"},
      {TextBytes("13:75p"), 6, 0, 'T', "01:15p"},
      {{0x3C}, 4, 0, 'H', "  3C"},
      {{0x3C}, 0, 0, 'H', "3C"},
      {{1}, 3, 0, 'Y', "  Y"},
      {{0}, 0, 0, 'Y', "N"},
      {{0}, 4, 0, 'Q', "    "},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatFieldValue(c.value.data(), c.width, c.decimals, c.type), c.text)
        << c.type << " width " << c.width;
}

TEST(Convert, FieldTextIsCutToTheReadableBytes) {
  // A length byte of 200 in an 11-byte field reads only the 10 characters there.
  std::vector<std::uint8_t> field = TextBytes("ABCDEFGHIJ");
  field[0] = 200;
  // The last argument counts the length byte too: 11 - 1 leaves 10 characters.
  EXPECT_EQ(FormatFieldValue(field.data(), 10, 0, 'A', field.size()), "ABCDEFGHIJ");
}

}  // namespace
}  // namespace koru::screen
