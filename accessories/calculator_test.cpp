#include "accessories/calculator.h"

#include <gtest/gtest.h>

#include <cmath>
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

using platform::HeadlessSession;

// Feeds keys to a fresh calculator; '\b' is Backspace, '\r' Enter.
CalculatorState Keys(const std::string& keys) {
  CalculatorState calc;
  ClearAll(calc);
  for (char c : keys) CalculatorKey(calc, static_cast<std::uint8_t>(c));
  return calc;
}

TEST(Calculator, KeySequencesShowTheirDisplay) {
  struct Case {
    const char* keys;
    const char* display;
  };
  const Case cases[] = {
      {"1/3=", "0.333333333"},
      {"2/3=", "0.666666667"},
      {"99999999999+1=", "   overflow"},
      {"99999999999+0=", "99999999999"},
      {"123456789*1000=", "   overflow"},
      {"123456789012", "12345678901"},  // twelve digits keep the first eleven
      {"007", "7"},
      {"000", "0"},
      {".", "0."},
      {".5", "0.5"},
      {"3.5\b", "3"},
      {"35\b\b\b", "0"},
      {"3.5=\b", "3.5"},  // Backspace on a result does nothing
      {"2+3*4=", "20"},   // left to right, no precedence
      {"5+=", "10"},      // an operation key after another uses the display
      {"2+3=*4\r", "20"},
      {"9=4", "4"},  // a digit after a result starts a new number
      {"10/4=", "2.5"},
      {"0.1+0.2=", "0.3"},
      {"5/0=", "   overflow"},
      {"5/0+", "   overflow"},
      {"5/0=2+3=", "5"},  // the overflow reads as 0, the chain goes on
      {"12+5E3=", "15"},  // E clears the entry only
      {"12+5C3=", "3"},   // C clears everything
      {"12+5c", "0"},
      {"1.5.2+1=", "1"},  // a number with two points reads as 0
      {"1-3=", "-2"},
      {"0-2/3=", "-0.66666667"},
      {"0-9999999999=", "-9999999999"},
      {"0-9999999999-1=", "   overflow"},   // eleven digits and a sign do not fit
      {"1234567890+0.56=", " 1234567891"},  // rounded to the units, right-aligned
  };
  for (const Case& c : cases) {
    std::string keys = c.keys;
    EXPECT_EQ(Keys(keys).display, c.display) << "keys " << keys;
  }
}

TEST(Calculator, AccumulatorKeepsTheRoundedResult) {
  CalculatorState third = Keys("1/3=");
  EXPECT_NEAR(third.accumulator, 0.333333333, 1e-12);
  // The rounded value goes on: times 3 is 0.999999999, not 1.
  CalculatorKey(third, '*');
  CalculatorKey(third, '3');
  CalculatorKey(third, '=');
  EXPECT_EQ(third.display, "0.999999999");

  CalculatorState overflow = Keys("99999999999+1=");
  EXPECT_EQ(overflow.accumulator, 0);
  EXPECT_EQ(overflow.pending, kOpNone);
  EXPECT_TRUE(overflow.newEntry);
}

TEST(Calculator, AcceptsOnlyItsKeys) {
  for (char c : std::string("0123456789.+-*/=CcEe")) EXPECT_TRUE(IsCalculatorKey(c)) << c;
  for (KeyCode key : {kKeyEnter, kKeyBackspace, kKeyEsc}) EXPECT_TRUE(IsCalculatorKey(key));
  for (KeyCode key : {KeyCode{'x'}, KeyCode{' '}, KeyCode{'%'}, kKeyAltC, kKeyAltL, kKeyF1}) {
    EXPECT_FALSE(IsCalculatorKey(key)) << int(key);
  }
}

// The window, drawn over a screen full of a pattern.
class CalculatorWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    screen::Settings = screen::DeliveredSettings();
    screen::Display.AccessoryImage = &image_;
    ClearAll(Calc);
  }
  void TearDown() override { screen::Display.AccessoryImage = nullptr; }

  static void FillScreen() {
    for (int row = 1; row <= 25; ++row) {
      PString text;
      for (int col = 1; col <= 80; ++col) text += static_cast<char>('A' + (row + col) % 26);
      screen::FastWrite(text, row, 1, static_cast<std::uint8_t>(row * 7));
    }
  }
  static std::vector<std::uint16_t> Cells() {
    std::vector<std::uint16_t> cells;
    for (int row = 1; row <= 25; ++row) {
      for (int col = 1; col <= 80; ++col) cells.push_back(screen::ReadCell(col, row));
    }
    return cells;
  }

  screen::ScreenImage image_{};
};

TEST_F(CalculatorWindow, ShowsTheKeyPictureAndPutsTheScreenBack) {
  std::vector<std::uint16_t> before;
  HeadlessSession s([&] {
    FillScreen();
    screen::UpdateClock();  // the title-row clock, as the key reader keeps it
    platform::SetCursorPosition(12, 7);
    screen::SetCursor(screen::kCursorUnderline);
    before = Cells();
    Calculator();
  });
  // The window while the calculator waits after "1/3=".
  s.Press('1', '/', '3', '=');
  std::vector<std::string> picture;
  for (int row = 2; row <= 16; ++row) picture.push_back(s.Text(55, row, 26));
  const std::vector<std::string> expected = {
      "╔════════════════════════╗", "║ ╔════════════════════╗ ║", "║ ║        0.333333333 ║ ║",
      "║ ╚════════════════════╝ ║", "║                        ║", "║   CALCULATOR COMMANDS  ║",
      "║                        ║", "║    ←    =   7 8 9  *   ║", "║                        ║",
      "║   CE   ◄┘   4 5 6  -   ║", "║                        ║", "║    C    /   1 2 3      ║",
      "║                    +   ║", "║    <Esc>    0   .      ║", "╚════════════════════════╝",
  };
  EXPECT_EQ(picture, expected);
  const std::uint8_t low = 0x13, norm = 0x1F, inv = 0x31;
  EXPECT_EQ(s.Attr(58, 3), inv);   // the display's frame
  EXPECT_EQ(s.Attr(66, 4), norm);  // the display itself
  EXPECT_EQ(s.Attr(56, 4), norm);  // the window
  EXPECT_EQ(s.Attr(60, 9), inv);   // the Backspace key
  EXPECT_EQ(s.Attr(61, 9), low);   // blanks between keys
  EXPECT_EQ(s.Attr(59, 11), low);  // the C of CE
  EXPECT_EQ(s.Attr(60, 11), inv);  // its E
  EXPECT_EQ(s.Attr(76, 13), inv);  // the tall + key
  EXPECT_EQ(s.Attr(76, 14), inv);
  EXPECT_EQ(s.Attr(76, 15), inv);
  EXPECT_EQ(s.Attr(71, 15), inv);  // the wide 0 key
  EXPECT_EQ(s.Attr(72, 15), low);
  EXPECT_EQ(s.CursorShape(), screen::kCursorHidden);
  EXPECT_EQ(s.Bells(), 0);

  // A key it does not take beeps; Esc puts everything back.
  s.Press('x', kKeyEsc);
  EXPECT_TRUE(s.Ended());
  EXPECT_EQ(s.Bells(), 1);
  EXPECT_EQ(Cells(), before);
  EXPECT_EQ(s.CursorShape(), screen::kCursorUnderline);
  EXPECT_EQ(s.CursorPosition(), std::make_pair(12, 7));
}

TEST_F(CalculatorWindow, KeepsItsValueBetweenOpenings) {
  HeadlessSession s([] {
    Calculator();
    Calculator();
  });
  s.Press('2', '+', '3', '=', kKeyEsc);
  EXPECT_EQ(s.Text(66, 4, 11), "          5");  // reopened with the last display
  s.Press('*', '2', '=', kKeyEsc);
  EXPECT_TRUE(s.Ended());
  EXPECT_EQ(Calc.display, "10");
}

}  // namespace
}  // namespace koru::accessories
