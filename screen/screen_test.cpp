#include "screen/screen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/headless.h"
#include "screen/globals.h"
#include "screen/settings.h"

namespace koru::screen {
namespace {

// Each test starts on a screen of zero bytes with the delivered settings.
class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Zero rather than blank cells, because the writers also produce spaces: a stray space would
    // go unseen on a blank screen.
    std::memset(platform::ScreenCells(), 0, platform::kScreenBytes);
    Settings = DeliveredSettings();
  }
  // Settings is global, so a colour or beeper value changed by one test would otherwise reach
  // tests outside this fixture.
  void TearDown() override { Settings = DeliveredSettings(); }

  static std::uint8_t Char(int col, int row) { return ReadCell(col, row) & 0xFF; }
  static std::uint8_t Attr(int col, int row) { return ReadCell(col, row) >> 8; }
  // Columns col1..col2 of a row as UTF-8.
  static std::string Text(int row, int col1 = 1, int col2 = kCols) {
    std::string bytes;
    for (int col = col1; col <= col2; ++col) bytes += static_cast<char>(Char(col, row));
    return platform::Cp437ToUtf8(bytes);
  }
  // The attributes of columns col1..col2 of a row.
  static std::string Attrs(int row, int col1, int col2) {
    std::string attrs;
    for (int col = col1; col <= col2; ++col) attrs += static_cast<char>(Attr(col, row));
    return attrs;
  }
};

TEST_F(ScreenTest, CellLayoutMatchesTextScreen) {
  FastWrite("AB", 3, 79, 0x1E);
  const std::uint8_t* cells = platform::ScreenCells();
  // (2 * 80 + 78) * 2 = 476; the text fills the last two columns of row 3.
  const std::size_t at = ((3 - 1) * 80 + (79 - 1)) * 2;
  EXPECT_EQ(cells[at], 'A');
  EXPECT_EQ(cells[at + 1], 0x1E);
  EXPECT_EQ(cells[at + 2], 'B');
  EXPECT_EQ(ReadCell(80, 3), 0x1E00 | 'B');
  WriteAt(5, 7, 0x4F, "");
  EXPECT_EQ(ReadCell(5, 7), 0);  // an empty text writes nothing
}

TEST_F(ScreenTest, WritersStopAtTheEndOfTheScreen) {
  // W and X take offsets 3996 and 3998, the last two cells; Y would start at 4000 and is dropped.
  FastWrite("WXYZ", 25, 79, 0x07);
  EXPECT_EQ(Text(25, 79, 80), "WX");
  // Five rows from row 24 would reach row 28; rows 26 to 28 lie past the array.
  WriteDown(1, 24, 5, 0x07, '|');
  EXPECT_EQ(Char(1, 24), '|');
  EXPECT_EQ(Char(1, 25), '|');
  ChangeAttribute(10, 25, 78, 0x70);
  EXPECT_EQ(Attr(80, 25), 0x70);
  // Column 81 of row 25 and column 1 of row 26 both come to offset 4000, and column 0 of row 1 to
  // -2, so both ends of the range are tried.
  EXPECT_EQ(ReadCell(81, 25), 0);
  EXPECT_EQ(ReadCell(1, 26), 0);
  EXPECT_EQ(ReadCell(0, 1), 0);
}

TEST_F(ScreenTest, WriteMarkedSwitchesColoursWithoutTakingColumns) {
  struct Case {
    const char* name;
    std::string text;
    std::string shown;
    std::string attrs;
  };
  const std::string norm(1, static_cast<char>(Settings.NormC));
  const std::string head(1, static_cast<char>(Settings.HeadC));
  const std::string low(1, static_cast<char>(Settings.LowC));
  // Some literals are split because a hex escape takes in as many hex digits as follow: "\x01cd"
  // would be read as one escape, not as the code and the letters c and d.
  const Case cases[] = {
      {"no codes", "Plain", "Plain", norm + norm + norm + norm + norm},
      {"code first", "\xFF\x04TI", "TI", head + head},
      {"code inside",
       "ab\xFF\x01"
       "cd",
       "abcd", norm + norm + low + low},
      {"two codes",
       "\xFF\x04"
       "A\xFF\x02"
       "B",
       "AB", head + norm},
  };
  for (const Case& c : cases) {
    // Clears the screen between cases, as they share the same cells and a longer earlier text
    // would break the check for writing past the end.
    SetUp();
    WriteMarked(10, 5, c.text);
    int n = static_cast<int>(c.shown.size());
    EXPECT_EQ(Text(5, 10, 10 + n - 1), c.shown) << c.name;
    EXPECT_EQ(Attrs(5, 10, 10 + n - 1), c.attrs) << c.name;
    // The column right after the shown text is still zero only if the codes took up no columns.
    EXPECT_EQ(ReadCell(10 + n, 5), 0) << c.name << ": wrote past the text";
  }
}

TEST_F(ScreenTest, WriteMarkedWithoutCodesEqualsFastWriteInNormC) {
  WriteMarked(3, 2, "Same picture");
  FastWrite("Same picture", 3, 3, Settings.NormC);
  // Offsets 160 and 320 are the starts of rows 2 and 3; comparing all 160 bytes also covers the
  // cells around the text.
  EXPECT_EQ(0, std::memcmp(platform::ScreenCells() + 160, platform::ScreenCells() + 320, 160));
  EXPECT_EQ(Text(2, 3, 14), "Same picture");
}

TEST_F(ScreenTest, WriteMarkedIgnoresACodeAtTheEnd) {
  // The first text ends before its role byte and the second right after it, so the two early
  // returns of WriteMarked are both reached.
  WriteMarked(1, 1, "A\xFF");
  WriteMarked(1, 2, "B\xFF\x03");
  EXPECT_EQ(ReadCell(2, 1), 0);
  EXPECT_EQ(ReadCell(2, 2), 0);
  EXPECT_EQ(Text(1, 1, 1) + Text(2, 1, 1), "AB");
}

TEST_F(ScreenTest, WriteMenuRowPaintsCapitalsAndColons) {
  WriteMenuRow(1, 22, 0x13, 0x1F, "MAIN MENU:  Account");
  EXPECT_EQ(Text(22, 1, 19), "MAIN MENU:  Account");
  //                 M A I N _ M E N U : _ _ A c c o u n t
  const char* caps = "1111011111001000000";
  // caps[i] belongs to column i + 1. The blanks between the words must stay in the plain
  // attribute, while the colon counts as a capital.
  for (int i = 0; i < 19; ++i) {
    EXPECT_EQ(Attr(i + 1, 22), caps[i] == '1' ? 0x1F : 0x13) << "column " << i + 1;
  }
  EXPECT_EQ(ReadCell(20, 22), 0);
}

TEST_F(ScreenTest, DrawBoxStyle4WithRuleAndTitle) {
  // Filler right under the box shows that its last row, 9, does not spill into row 10.
  FastWrite(std::string(80, '#'), 10, 1, 0x07);
  // Columns 5 to 24 are 20 cells, so 18 lie between the corners. Rule row 2 falls on row 3 + 2 =
  // 5, below the title on row 4.
  DrawBox(5, 3, 24, 9, 0x1F, 4, 2, "UTILITY OPTIONS");
  EXPECT_EQ(Text(3, 5, 24), "╔══════════════════╗");
  EXPECT_EQ(ReadCell(4, 3), 0);
  EXPECT_EQ(ReadCell(25, 3), 0);
  EXPECT_EQ(Text(4, 5, 24), "║ UTILITY OPTIONS  ║");
  EXPECT_EQ(Text(5, 5, 24), "╟──────────────────╢");
  EXPECT_EQ(Text(6, 5, 24), "║                  ║");
  EXPECT_EQ(Text(8, 5, 24), "║                  ║");
  EXPECT_EQ(Text(9, 5, 24), "╚══════════════════╝");
  EXPECT_EQ(Text(10, 5, 24), std::string(20, '#'));
  EXPECT_EQ(Attrs(6, 5, 24), std::string(20, '\x1F'));
}

TEST_F(ScreenTest, DrawBoxTitlePlacementByStyle) {
  DrawBox(1, 1, 20, 4, 0x31, 1, 0, "LIST");
  // The title's leading blank stands in column 1 + 2 = 3, which leaves one line piece between the
  // corner and the title.
  EXPECT_EQ(Text(1, 1, 20), "┌─ LIST ───────────┐");
  EXPECT_EQ(Text(2, 1, 20), "│                  │");
  EXPECT_EQ(Text(4, 1, 20), "└──────────────────┘");
  DrawBox(1, 6, 20, 9, 0x31, 2, 1, "DBL");
  EXPECT_EQ(Text(6, 1, 20), "╔═ DBL ════════════╗");
  // The rule stays single inside a double frame, with end pieces that join the two kinds of line.
  EXPECT_EQ(Text(7, 1, 20), "╟──────────────────╢");
  DrawBox(1, 11, 20, 13, 0x31, 3, 0, "IN");
  EXPECT_EQ(Text(11, 1, 20), "┌──────────────────┐");
  EXPECT_EQ(Text(12, 1, 20), "│ IN               │");
  DrawBox(1, 15, 10, 16, 0x31, 0, 0, "BARE");
  EXPECT_EQ(Text(15, 1, 10), "BARE      ");
  EXPECT_EQ(Text(16, 1, 10), "          ");
  EXPECT_EQ(Attrs(16, 1, 10), std::string(10, '\x31'));
}

TEST_F(ScreenTest, ScrollWindowMovesOnlyTheRectangle) {
  for (int row = 1; row <= 25; ++row) {
    // Each row gets its own letter, A for row 1 up to Y for row 25, so a letter tells which row
    // the contents came from.
    FastWrite(std::string(80, static_cast<char>('A' + row - 1)), row, 1, 0x07);
  }
  ScrollWindow(11, 4, 30, 20, 0x1F, 1);
  EXPECT_EQ(Text(4, 11, 30), std::string(20, ' '));
  EXPECT_EQ(Attrs(4, 11, 30), std::string(20, '\x1F'));
  EXPECT_EQ(Text(5, 11, 30), std::string(20, 'D'));   // old row 4
  EXPECT_EQ(Text(20, 11, 30), std::string(20, 'S'));  // old row 19; old row 20 is gone
  EXPECT_EQ(Text(21, 11, 30), std::string(20, 'U'));
  // Columns 10 and 31 border the rectangle and must keep the letters of their rows.
  EXPECT_EQ(Text(4, 10, 10) + Text(4, 31, 31), "DD");
  EXPECT_EQ(Text(20, 10, 10) + Text(20, 31, 31), "TT");

  ScrollWindow(11, 4, 30, 20, 0x31, -1);
  // Scrolling back up returns D to row 4 and S to row 19; the T of row 20 was pushed out by the
  // first scroll and does not come back.
  EXPECT_EQ(Text(4, 11, 30), std::string(20, 'D'));
  EXPECT_EQ(Text(19, 11, 30), std::string(20, 'S'));
  EXPECT_EQ(Text(20, 11, 30), std::string(20, ' '));
  EXPECT_EQ(Attrs(20, 11, 30), std::string(20, '\x31'));
  EXPECT_EQ(Text(3, 11, 30), std::string(20, 'C'));

  ScrollWindow(1, 1, 80, 25, 0x1F, 0);
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(Text(row), std::string(80, ' '));
    EXPECT_EQ(Attrs(row, 1, 80), std::string(80, '\x1F'));
  }
}

TEST_F(ScreenTest, SaveRegionLayoutAndExactRestore) {
  // The factor 7 is odd, so byte values repeat only after 256 bytes; a copy shifted by a cell or a
  // row, 160 bytes, would not match.
  for (int i = 0; i < 4000; ++i) platform::ScreenCells()[i] = static_cast<std::uint8_t>(i * 7);
  std::uint8_t before[4000];
  std::memcpy(before, platform::ScreenCells(), 4000);

  // The image starts zeroed so that bytes SaveRegion leaves alone can be told from saved ones.
  ScreenImage image{};
  SaveRegion(30, 5, 45, 12, image);
  EXPECT_EQ(image[4000], 30);
  EXPECT_EQ(image[4001], 5);
  EXPECT_EQ(image[4002], 45);
  EXPECT_EQ(image[4003], 12);
  // Row 7 of the rectangle sits at 6 * 160, its first saved cell first.
  EXPECT_EQ(0, std::memcmp(image.data() + 6 * 160, before + (6 * 80 + 29) * 2, 16 * 2));
  EXPECT_EQ(image[6 * 160 + 32], 0);  // past the saved width

  // The box is larger than the saved rectangle on all four sides, so the restore must bring back
  // the inside and leave the rim.
  DrawBox(28, 4, 50, 14, 0x4F, 2, 3, "OVER");
  RestoreRegion(image);
  for (int row = 5; row <= 12; ++row) {
    for (int col = 30; col <= 45; ++col) {
      const std::size_t at = ((row - 1) * 80 + col - 1) * 2;
      ASSERT_EQ(platform::ScreenCells()[at], before[at]) << col << "," << row;
      ASSERT_EQ(platform::ScreenCells()[at + 1], before[at + 1]) << col << "," << row;
    }
  }
  EXPECT_EQ(Attr(29, 5), 0x4F);  // outside the saved rectangle the box stays
}

TEST_F(ScreenTest, SaveRowsRoundTrip) {
  FastWrite("message line", 24, 1, 0x4F);
  FastWrite("help line", 25, 1, 0x3E);
  // Two rows of 160 bytes, the size SaveRows requires of its caller.
  std::uint8_t rows[320];
  SaveRows(24, 2, rows);
  EXPECT_EQ(rows[0], 'm');
  EXPECT_EQ(rows[1], 0x4F);
  EXPECT_EQ(rows[160], 'h');
  ScrollWindow(1, 24, 80, 25, 0x07, 0);
  RestoreRows(24, 2, rows);
  EXPECT_EQ(Text(24, 1, 12), "message line");
  EXPECT_EQ(Text(25, 1, 9), "help line");
  EXPECT_EQ(Attr(1, 25), 0x3E);
}

TEST_F(ScreenTest, PaintAttributeKeepsCharacters) {
  FastWrite("abcdef", 8, 3, 0x07);
  FastWrite("ghijkl", 9, 3, 0x07);
  // Columns 4 to 6 of texts that start in column 3 cover bcd and hij, leaving unpainted letters on
  // both sides.
  PaintAttribute(4, 8, 6, 9, 0x70);
  EXPECT_EQ(Text(8, 3, 8) + Text(9, 3, 8), "abcdefghijkl");
  EXPECT_EQ(Attrs(8, 3, 8), "\x07\x70\x70\x70\x07\x07");
  EXPECT_EQ(Attrs(9, 3, 8), "\x07\x70\x70\x70\x07\x07");
}

TEST_F(ScreenTest, DetectDisplayReplacesColoursOnlyOnMonochrome) {
  {
    platform::HeadlessSession colour;
    Settings.NormC = 0x2A;
    DetectDisplay();
    EXPECT_FALSE(Display.MonoDisplay);
    EXPECT_EQ(Settings.NormC, 0x2A);
  }
  {
    platform::HeadlessOptions options;
    options.colours = false;
    platform::HeadlessSession mono(options);
    DetectDisplay();
    EXPECT_TRUE(Display.MonoDisplay);
    EXPECT_EQ(Settings.NormC, 0x0F);
    EXPECT_EQ(Settings.HelpC, 0x70);
  }
  Display.MonoDisplay = false;
}

TEST_F(ScreenTest, BeepAndCursorReachTheConsole) {
  platform::HeadlessSession s;
  Beep();
  EXPECT_EQ(s.Bells(), 1);
  Settings.Beeper = 0;
  Beep();
  EXPECT_EQ(s.Bells(), 1);
  SetCursor(kCursorThick);
  EXPECT_EQ(Display.CursorShape, kCursorThick);
  EXPECT_EQ(s.CursorShape(), kCursorThick);
  SetCursor(kCursorHidden);
  EXPECT_EQ(s.CursorShape(), kCursorHidden);
}

TEST(Settings, DeliveredBlockAndMonochromeSet) {
  SettingsBlock s = DeliveredSettings();
  // Reading the block as raw bytes checks its layout as well as its values: 11 single bytes, five
  // lines of 31, then the closing byte at 11 + 155 = 166.
  const std::uint8_t* bytes = reinterpret_cast<const std::uint8_t*>(&s);
  const std::uint8_t head[] = {0x01, 0x13, 0x1F, 0x31, 0x1E, 0x4F, 0x3E, 1, 1, 1, 1};
  EXPECT_EQ(0, std::memcmp(bytes, head, sizeof head));
  for (int line = 0; line < 5; ++line) {
    EXPECT_EQ(bytes[11 + 31 * line], 30);
    for (int i = 1; i <= 30; ++i) EXPECT_EQ(bytes[11 + 31 * line + i], ' ');
  }
  EXPECT_EQ(bytes[166], 0x20);

  Settings = s;
  EXPECT_EQ(RoleAttr(kErrorC), 0x4F);
  ApplyMonochromeColours();
  // Listed in role order 0 to 6, since the loop uses the role number as the index.
  const std::uint8_t mono[] = {0x00, 0x07, 0x0F, 0x70, 0x0F, 0x0F, 0x70};
  for (int role = 0; role < kColourRoles; ++role) EXPECT_EQ(RoleAttr(role), mono[role]);
  EXPECT_EQ(Settings.Beeper, 1);  // only the colours change
  Settings = DeliveredSettings();
}

TEST(Settings, AddressLinesAreCutAndPadded) {
  SettingsBlock s = DeliveredSettings();
  SetAddressLine(s, 2, "12 Elm Street");
  EXPECT_EQ(AddressLine(s, 2), "12 Elm Street");
  // The length byte counts the 13 characters of the text, while the bytes after them up to 30 hold
  // blanks.
  EXPECT_EQ(s.DefRAdd2[0], 13);
  EXPECT_EQ(s.DefRAdd2[30], ' ');
  SetAddressLine(s, 5, std::string(40, 'x'));
  EXPECT_EQ(AddressLine(s, 5), std::string(30, 'x'));
  // The length is cut to 30 on reading, and the line still holds its delivered blanks, so thirty
  // spaces come back.
  s.DefRAdd1[0] = 200;  // a bad length byte read from the program file
  EXPECT_EQ(AddressLine(s, 1), std::string(30, ' '));
}

}  // namespace
}  // namespace koru::screen
