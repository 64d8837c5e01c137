#include "shell/shell.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dbengine/database.h"
#include "platform/headless.h"
#include "platform/key_codes.h"
#include "platform/system.h"
#include "screen/menus.h"
#include "screen/screen.h"
#include "screen/screen_test_support.h"
#include "screen/settings.h"

namespace koru::shell {
namespace {

using platform::HeadlessOptions;
using platform::HeadlessSession;
using platform::TempDirectory;

// Drops RunProgram's int result to fit the plain void function the session is started with; the
// tests read the exit code from the session instead.
void Program() { RunProgram(); }

// The colour roles of a row (screen_test_support.h), for the delivered
// colours: the start-up screen must wear them whatever Settings holds.
std::string Roles(const HeadlessSession& s, int row) {
  return screen::testing::Roles(s, row, 1, 80, screen::DeliveredSettings());
}
using screen::testing::Span;

// The text of the menu-bar cells shown in InvC (the highlighted item with
// its blank on each side), trimmed.
std::string Highlighted(const HeadlessSession& s, std::uint8_t invAttr = 0x31) {
  // Both menu rows are scanned, because the items from Records on stand on row 23. If two items
  // were highlighted by mistake, their names would run together in the result and the comparison
  // would fail.
  std::string text;
  for (int row = 22; row <= 23; ++row) {
    for (int col = 1; col <= 80; ++col) {
      if (s.Attr(col, row) == invAttr) text += static_cast<char>(s.Char(col, row));
    }
  }
  const auto first = text.find_first_not_of(' ');
  // With no highlighted text the result is empty; going on would call substr with npos, which
  // throws.
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Every character and attribute of the screen.
std::vector<std::uint8_t> Cells(const HeadlessSession& s) {
  // Gives 25 x 80 x 2 = 4000 bytes, row by row, character before attribute, so two snapshots are
  // equal only if the colours match as well as the text.
  std::vector<std::uint8_t> cells;
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      cells.push_back(s.Char(col, row));
      cells.push_back(s.Attr(col, row));
    }
  }
  return cells;
}

// The title and its blanks take 12 + 39 = 51 columns and the clock text the last 29, so the clock
// starts at column 52.
const std::string kTitleRow =
    "TAMARIND 2.0" + std::string(39, ' ') + "   Friday  3/15/2024  10:30am";
// The box characters take three bytes each in UTF-8, so the repeat constructor of std::string,
// which takes a single char, cannot build this row.
const std::string kTop = "╔" + [] {
  std::string s;
  for (int i = 0; i < 78; ++i) s += "═";
  return s;
}() + "╗";

// ---- The start-up screen ----

TEST(StartScreen, IsPaintedCellForCell) {
  // Declared before the session here and in the other tests, so that the session is destroyed
  // first, while its directory still exists.
  TempDirectory dir;
  HeadlessSession s(Program);

  const std::vector<std::string> picture = {
      kTitleRow,
      kTop,
      "║                                                                              ║",
      "║                            T A M A R I N D   2.0                             ║",
      "║                               the home manager                               ║",
      "║                                                                              ║",
      "║     Household books      accounts, general ledger, posting and year-end      ║",
      "║     Seven databases      home, insurance, phonebook, records, vehicles       ║",
      "║     Finance              loan and savings questions, month by month          ║",
      "║     Letters and labels   a small editor, mailing labels, envelopes           ║",
      "║     Desk accessories     a calculator and a calendar over any prompt         ║",
      "║                                                                              ║",
      "║     Everything is kept in the working directory: one data file for each      ║",
      "║     database, and one key file for each of its keys.                         ║",
      "║                                                                              ║",
      "║     Choose an item with its capital letter, or move with the arrow keys,     ║",
      "║     Space and Backspace and press Enter.  Esc ends the program.              ║",
      "║                                                                              ║",
      "╟──────────────────────────────────────────────────────────────────────────────╢",
      "║  Alt- Commands      Calculator    caLendar                                   ║",
      "╚══════════════════════════════════════════════════════════════════════════════╝",
  };
  // Rows 1-21 are the part ShowStartScreen paints; the command area in rows 22-25 has its own test
  // below.
  for (int row = 1; row <= 21; ++row) {
    EXPECT_EQ(s.Row(row), picture[row - 1]) << "row " << row;
  }

  // Title row and clock in HeadC; frame, blank and heading cells in NormC.
  EXPECT_EQ(Roles(s, 1), Span('H', 80));
  // The blank lines of the information text carry no colour code, so their padding keeps the NormC
  // of the left border.
  for (int row : {2, 3, 6, 12, 15, 18, 19, 21}) EXPECT_EQ(Roles(s, row), Span('N', 80)) << row;
  EXPECT_EQ(Roles(s, 4), Span('N', 80));
  // The 16 characters of this line are centred with (78 - 16) / 2 = 31 blanks. With the border
  // that makes 32 cells in NormC, then 16 + 31 = 47 in LowC up to the right border.
  EXPECT_EQ(Roles(s, 5), Span('N', 32) + Span('L', 47) + "N");
  // FeatureLine pads the name to 26 columns, which with the border gives 27 cells in NormC and
  // leaves 78 - 26 = 52 for the description in LowC.
  EXPECT_EQ(Roles(s, 7), Span('N', 27) + Span('L', 52) + "N");
  // A remark line puts its colour code before the indent, so the whole interior is in LowC.
  EXPECT_EQ(Roles(s, 13), "N" + Span('L', 78) + "N");
  // The accessory summary: C (column 23) and L (column 39) in NormC.
  EXPECT_EQ(Roles(s, 20), Span('N', 23) + Span('L', 15) + "N" + Span('L', 40) + "N");
}

TEST(StartScreen, ShowsTheMainMenuWithAccountHighlighted) {
  TempDirectory dir;
  HeadlessSession s(Program);
  EXPECT_EQ(s.RowTrimmed(22),
            " MAIN MENU:  Account  Editor  Finance  Homework  Insurance  Labels  Phonebook");
  EXPECT_EQ(s.RowTrimmed(23), "             Records  Setup   Utility  Vehicle   Quit");
  EXPECT_EQ(s.RowTrimmed(24), "");
  EXPECT_EQ(s.RowTrimmed(25), " ACCOUNT - Work with the accounting system");
  EXPECT_EQ(Roles(s, 25), Span('P', 80));
  // " Account " from column 13 to 21 in InvC.
  EXPECT_EQ(Roles(s, 22).substr(12, 9), Span('I', 9));
  EXPECT_EQ(Highlighted(s), "Account");
  EXPECT_EQ(s.CursorShape(), screen::kCursorHidden);
}

TEST(StartScreen, MonochromeDisplayReplacesTheColours) {
  TempDirectory dir;
  HeadlessOptions mono;
  mono.colours = false;
  HeadlessSession s(Program, mono);
  // Raw attributes are compared because Roles reads cells against the delivered colours, which
  // this run does not use.
  EXPECT_EQ(s.Attr(1, 1), 0x0F);    // HeadC
  EXPECT_EQ(s.Attr(60, 1), 0x0F);   // the clock, HeadC
  EXPECT_EQ(s.Attr(1, 2), 0x0F);    // frame, NormC
  EXPECT_EQ(s.Attr(24, 20), 0x07);  // "alculator", LowC
  EXPECT_EQ(s.Attr(13, 22), 0x70);  // highlight, InvC
  EXPECT_EQ(s.Attr(1, 25), 0x70);   // help line, HelpC
  // The help line wears 0x70 too, but Highlighted looks at rows 22 and 23 only.
  EXPECT_EQ(Highlighted(s, 0x70), "Account");
}

// ---- Start-up and exit ----

TEST(StartUp, StopsWhenAScreenImageDoesNotFit) {
  TempDirectory dir;
  // Created without a program, so that the memory limit can be set before start-up asks for the
  // screen images.
  HeadlessSession s;
  // AllocateScreenImage stops on less than or equal, so exactly kImageBytes is the largest block
  // that still leads to the stop.
  platform::SetLargestFreeBlockForTest(screen::kImageBytes);  // not larger than 4004
  s.Start(Program);
  EXPECT_EQ(s.Text(10, 12, 51), "Insufficient memory to run program....press any key");
  EXPECT_EQ(s.Attr(10, 12), 0x4F);
  EXPECT_EQ(s.RowTrimmed(22), "");  // the main menu never came up
  EXPECT_FALSE(s.Ended());          // waiting for the key
  s.Press('x');
  EXPECT_TRUE(s.Ended());
  EXPECT_EQ(s.ExitCode(), 0);
}

TEST(StartUp, TurnsInsertOnAndKeepsTheStartDirectory) {
  TempDirectory dir;
  screen::SetInsertActive(false);
  HeadlessSession s(Program);
  EXPECT_TRUE(screen::InsertActive());
  EXPECT_EQ(StartDirectory, platform::CurrentDirectory());
  EXPECT_EQ(StartDrive, 'C');
  EXPECT_NE(screen::Display.PopupImage, nullptr);
  EXPECT_NE(screen::Display.AccessoryImage, nullptr);
  EXPECT_NE(screen::Display.PopupImage, screen::Display.AccessoryImage);
}

TEST(StartUp, QuitRestoresTheScreenAndCursor) {
  TempDirectory dir;
  HeadlessSession s(Program);
  s.Press(kKeyEsc);
  ASSERT_TRUE(s.Ended());
  EXPECT_EQ(s.ExitCode(), 0);
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(s.RowTrimmed(row), "") << row;
    for (int col = 1; col <= 80; ++col) ASSERT_EQ(s.Attr(col, row), 0x07) << col << "," << row;
  }
  EXPECT_EQ(s.CursorShape(), screen::kCursorUnderline);
  EXPECT_EQ(screen::Display.PopupImage, nullptr);
  EXPECT_EQ(screen::Display.AccessoryImage, nullptr);
}

TEST(StartUp, ExitClosesTheOpenDatabase) {
  TempDirectory dir;
  std::filesystem::copy_file(std::string(KORU_DEFINITIONS_DIR) + "/KORUPHON.DBD", "KORUPHON.DBD");
  HeadlessSession s(Program);
  s.Press('P');  // Phonebook: its files are missing, so it asks to create them
  ASSERT_NE(s.RowTrimmed(24).find("Ok to create?"), std::string::npos) << s.Screen();
  s.Press('Y');
  ASSERT_TRUE(dbengine::Loaded.DatabaseOpen) << s.Screen();
  ASSERT_GE(dbengine::Loaded.DataFile.handle.fd, 0);
  s.Finish();  // the program ends while the database is open
  EXPECT_EQ(dbengine::Loaded.DataFile.handle.fd, -1);
  EXPECT_FALSE(dbengine::Loaded.DatabaseOpen);
}

// ---- The main menu ----

struct MenuCase {
  const char* what;
  // One char per key, so special keys are narrowed to char and joined with ordinary letters.
  std::string keys;
  const char* highlighted;
  int bells;
};

TEST(MainMenu, KeysMoveAndChoose) {
  const std::string right(1, static_cast<char>(kKeyRight));
  const std::string left(1, static_cast<char>(kKeyLeft));
  const std::string enter(1, static_cast<char>(kKeyEnter));
  const std::string backspace(1, static_cast<char>(kKeyBackspace));
  const std::string esc(1, static_cast<char>(kKeyEsc));  // leaves the menu of Finance
  const MenuCase cases[] = {
      {"Right moves to the next item", right, "Editor", 0},
      {"Space moves to the next item", " ", "Editor", 0},
      {"Backspace moves back", right + backspace, "Account", 0},
      {"Left on Account wraps to Quit", left, "Quit", 0},
      {"Right on Quit wraps to Account", left + right, "Account", 0},
      {"Right from Phonebook reaches Records on row 23",
       std::string(7, static_cast<char>(kKeyRight)), "Records", 0},
      {"Left from Records goes back to Phonebook",
       std::string(7, static_cast<char>(kKeyRight)) + left, "Phonebook", 0},
      {"a letter that starts no item beeps", right + "Z", "Editor", 1},
      {"a lower-case one too", "z", "Account", 1},
      {"punctuation beeps", "!/:~", "Account", 4},
      {"digits do nothing", "0159", "Account", 0},
      {"Enter chooses the highlighted item and comes back on it", right + right + enter + esc,
       "Finance", 0},
      {"a letter chooses its item", "e\x0bq", "Editor", 0},  // ^K Q leaves the editor
      {"the highlight stays on the item last used", "f" + esc + "S" + esc, "Setup", 0},
      {"Alt-letters are refused silently", std::string(1, static_cast<char>(kKeyAltZ)), "Account",
       0},
  };
  for (const MenuCase& c : cases) {
    TempDirectory dir;
    HeadlessSession s(Program);
    s.PressKeys(c.keys);
    EXPECT_FALSE(s.Ended()) << c.what;
    EXPECT_EQ(Highlighted(s), c.highlighted) << c.what;
    EXPECT_EQ(s.Bells(), c.bells) << c.what;
  }
}

TEST(MainMenu, ComingBackRepaintsTheStartScreenAndMenu) {
  TempDirectory dir;
  unsetenv("KORU_LPT1");  // the label goes to LPT1.PRN here
  HeadlessSession s(Program);
  std::vector<std::string> start;
  for (int row = 1; row <= 21; ++row) start.push_back(s.Row(row));
  s.Press('L');  // Labels: the label window over the start-up screen
  ASSERT_NE(s.Row(9).find("║      GENERIC LABEL PRINTER       ║"), std::string::npos) << s.Row(9);
  s.Press(kKeyF4);  // the five blank lines as a label, in the working directory
  {
    std::ifstream printed("LPT1.PRN", std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::string bytes((std::istreambuf_iterator<char>(printed)), std::istreambuf_iterator<char>());
    std::string label;
    for (int line = 1; line <= 5; ++line) label += std::string(30, ' ') + "\r\n";
    // Five lines of 30 blanks plus CR LF, then one empty line: 5 x 32 + 2 = 162 bytes.
    EXPECT_EQ(bytes, label + "\r\n");
  }
  s.Press(kKeyEsc);
  // Moving away and back shows that the menu takes keys again and that its position is still
  // Labels.
  s.Press(kKeyLeft, kKeyRight);
  EXPECT_FALSE(s.Ended());
  EXPECT_EQ(Highlighted(s), "Labels");
  EXPECT_EQ(s.RowTrimmed(25), " LABEL - Print a label or envelope");
  for (int row = 1; row <= 21; ++row) EXPECT_EQ(s.Row(row), start[row - 1]) << "row " << row;
}

TEST(MainMenu, QuitEndsWithCodeZero) {
  // Esc ends here because MainMenu turns it into Q before the selection. The braces give the list
  // a single element type, which the range loop needs.
  for (KeyCode key : {KeyCode{kKeyEsc}, KeyCode{'Q'}, KeyCode{'q'}}) {
    TempDirectory dir;
    HeadlessSession s(Program);
    s.Press(key);
    EXPECT_TRUE(s.Ended()) << int(key);
    EXPECT_EQ(s.ExitCode(), 0) << int(key);
    EXPECT_EQ(s.Bells(), 0) << int(key);
  }
  // Enter on Quit (reached with Left from Account).
  TempDirectory dir;
  HeadlessSession s(Program);
  // Left wraps from the first item to the last, and Enter then chooses what is highlighted.
  s.Press(kKeyLeft, kKeyEnter);
  EXPECT_TRUE(s.Ended());
  EXPECT_EQ(s.ExitCode(), 0);
}

TEST(MainMenu, ClockFollowsTheTimeWhileWaiting) {
  TempDirectory dir;
  HeadlessSession s(Program);
  EXPECT_EQ(s.Text(52, 1, 29), "   Friday  3/15/2024  10:30am");
  // Weekday 6 is Saturday, and hour 13 must come out as 1:05pm. The shorter time and longer day
  // name still have to fill the same 29 columns, or remains of the old clock would show.
  s.SetClock({2024, 3, 16, 6, 13, 5, 0, 0});
  s.Press('7');  // a digit: nothing happens but the next wait
  EXPECT_EQ(s.Text(52, 1, 29), " Saturday  3/16/2024   1:05pm");
  EXPECT_EQ(s.Text(1, 1, 51), kTitleRow.substr(0, 51));
  EXPECT_EQ(Roles(s, 1), Span('H', 80));
}

// ---- The Utility lists ----

TEST(UtilityLists, OpenAtTheirPlacesAndCloseLeavingTheScreen) {
  TempDirectory dir;
  HeadlessSession s(Program);
  s.Press('u');
  // PickFromList takes the column and row of the top left corner. One item makes a box of five
  // rows, 17-21, and the 15-character texts with a blank and a border on each side make it 19
  // wide.
  EXPECT_EQ(s.Text(50, 17, 19), "┌─────────────────┐");
  EXPECT_EQ(s.Text(50, 18, 19), "│ UTILITY OPTIONS │");
  EXPECT_EQ(s.Text(50, 19, 19), "├─────────────────┤");
  EXPECT_EQ(s.Text(50, 20, 19), "│ Fixup Databases │");
  EXPECT_EQ(s.Text(50, 21, 19), "└─────────────────┘");
  // Columns 51 and 67 are the first and last cells inside the borders, so the highlight must fill
  // the full width of the row.
  EXPECT_EQ(s.Attr(51, 20), 0x31);  // the highlighted row
  EXPECT_EQ(s.Attr(67, 20), 0x31);

  s.Press(kKeyEnter);
  EXPECT_EQ(s.Text(40, 11, 32), "┌──────────────────────────────┐");
  EXPECT_NE(s.Text(41, 12, 30).find("DATABASE FIXUP"), std::string::npos);
  EXPECT_EQ(s.Text(40, 13, 32), "├──────────────────────────────┤");
  const char* items[] = {"Account Database",
                         "General Ledger Database",
                         "Home Maintenance Database",
                         "Insurance Database",
                         "Phonebook Database",
                         "Records Database",
                         "Vehicle Maintenance Database"};
  for (int i = 0; i < 7; ++i) {
    // Item i stands on row 14 + i and belongs to database number i + 1; comparing only the name's
    // length ignores the padding after it.
    EXPECT_EQ(s.Text(42, 14 + i, 28).substr(0, std::string(items[i]).size()), items[i]);
  }
  EXPECT_EQ(s.Text(40, 21, 32), "└──────────────────────────────┘");
}

TEST(UtilityLists, EscInEitherListReturnsWithTheScreenAsItWas) {
  TempDirectory dir;
  HeadlessSession s(Program);
  // Utility highlighted, without opening it: the screen the lists open over.
  for (int i = 0; i < 9; ++i) s.Press(kKeyRight);
  ASSERT_EQ(Highlighted(s), "Utility");
  const std::vector<std::uint8_t> menu = Cells(s);

  s.Press(kKeyEnter, kKeyEsc);  // UTILITY OPTIONS, Esc
  EXPECT_FALSE(s.Ended());
  EXPECT_EQ(Cells(s), menu);

  // Enter takes the only item of the first list. Esc in the second gives no valid database number,
  // so UtilityMenu returns before any fixup starts.
  s.Press('U', kKeyEnter, kKeyEsc);  // DATABASE FIXUP, Esc
  EXPECT_EQ(Cells(s), menu);

  EXPECT_EQ(s.Bells(), 0);

  // A database chosen: its fixup starts, here without a definition file.
  s.Press('U', 'f', kKeyDown, kKeyDown, kKeyEnter);
  // F picks the single utility item by its letter, and two moves down from item 1 reach item 3,
  // Home Maintenance, whose definition file is not in the temporary directory.
  EXPECT_EQ(s.RowTrimmed(24), " Database definition file KORUHOME.DBD not found  (press any key)");
  s.Press(kKeyEnter);
  EXPECT_EQ(Cells(s), menu);
  EXPECT_EQ(s.Bells(), 1);
}

// ---- The program file ----

TEST(ProgramFile, ExecutableHoldsTheMarkerAndTheDeliveredBlock) {
  std::ifstream file(KORU_BINARY, std::ios::binary);
  ASSERT_TRUE(file) << KORU_BINARY;
  // Opening a stream and seeking to its end gives the file size for the buffer; the next line
  // rewinds and reads it all at once.
  std::string bytes(static_cast<std::size_t>(file.seekg(0, std::ios::end).tellg()), '\0');
  file.seekg(0).read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(file);

  const std::string marker = std::string("VELD INSTALL") + "ATION AREA";
  std::string area = std::string(1, '\x16') + marker + ' ';
  area += std::string("\x01\x13\x1F\x31\x1E\x4F\x3E\x01\x01\x01\x01", 11);
  for (int line = 0; line < 5; ++line) area += std::string(1, '\x1E') + std::string(30, ' ');
  area += ' ';
  // One leading byte, the 22-character marker and a blank make 24; 11 setting bytes, five lines of
  // 31 and a final blank bring it to 191.
  ASSERT_EQ(area.size(), 191u);

  const std::size_t at = bytes.find(marker);
  ASSERT_NE(at, std::string::npos);
  // The search finds the marker itself, so the comparison steps back one position to include the
  // byte in front of it.
  EXPECT_EQ(bytes.compare(at - 1, area.size(), area), 0);
  // The only copy of the marker: a search of the file finds the block.
  EXPECT_EQ(bytes.find(marker, at + 1), std::string::npos);
}

}  // namespace
}  // namespace koru::shell
