#include "screen/menus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/headless.h"
#include "screen/hooks.h"
#include "screen/keys.h"
#include "screen/screen.h"
#include "screen/screen_test_support.h"
#include "screen/settings.h"

namespace koru::screen {
namespace {

using platform::HeadlessSession;

class MenusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings = DeliveredSettings();
    InitMenuState();
    Display.PopupImage = &popup_;
    Hooks.Calculator = nullptr;
    Hooks.Calendar = nullptr;
  }
  void TearDown() override { Display.PopupImage = nullptr; }

  // The role letters of cells col1..col2 of a row (screen_test_support.h).
  static std::string Roles(const HeadlessSession& s, int row, int col1, int col2) {
    return testing::Roles(s, row, col1, col2);
  }
  // Every character and attribute of the screen.
  static std::string Cells(const HeadlessSession& s) {
    std::string out;
    for (int row = 1; row <= kRows; ++row) {
      out += s.RowBytes(row);
      for (int col = 1; col <= kCols; ++col) out += static_cast<char>(s.Attr(col, row));
    }
    return out;
  }
  // Covers the screen with a pattern of characters and attributes.
  static void PaintBackground() {
    for (int row = 1; row <= kRows; ++row) {
      std::string text;
      for (int col = 1; col <= kCols; ++col) text += static_cast<char>('a' + (row + col) % 26);
      FastWrite(text, row, 1, static_cast<std::uint8_t>(0x10 + row));
    }
  }
  static std::string Padded(const std::string& text) {
    return text + std::string(80 - text.size(), ' ');
  }
  // A menu loop as the program's menus run it; returns the choice.
  static int RunMenu(int context) {
    ShowCommandArea(context);
    MenuMove(0);
    while (Menu.MenuChoice == 0) MenuKeyPressed(GetKey(MenuKeys(), kCursorHidden));
    return Menu.MenuChoice;
  }

 private:
  ScreenImage popup_{};
};

TEST_F(MenusTest, MainMenuShowsBothRowsAndHighlightsTheFirstItem) {
  // No key is pressed, so the loop is still waiting while the checks run. Account stands in
  // columns 14-20, which puts its highlight on 13-21.
  HeadlessSession s([] { RunMenu(kMainMenu); });
  EXPECT_EQ(
      s.Row(22),
      Padded(" MAIN MENU:  Account  Editor  Finance  Homework  Insurance  Labels  Phonebook"));
  EXPECT_EQ(s.Row(23), Padded("             Records  Setup   Utility  Vehicle   Quit"));
  // Title and capitals in NormC, the rest in LowC; Account with one blank
  // each side in InvC.
  EXPECT_EQ(Roles(s, 22, 1, 24), "LNNNNLNNNNNLIIIIIIIIILNL");
  EXPECT_EQ(s.Row(25), Padded(" ACCOUNT - Work with the accounting system"));
  EXPECT_EQ(Roles(s, 25, 1, 80), std::string(80, 'P'));
  EXPECT_EQ(s.Bells(), 0);
}

TEST_F(MenusTest, RightAndLeftCrossBetweenTheRowsAndWrap) {
  HeadlessSession s([] { RunMenu(kMainMenu); });
  // Six steps from item 1 reach item 7, Phonebook, the last word on row 22; the next Right has to
  // go on to row 23.
  s.Press(kKeyRight, kKeyRight, kKeyRight, kKeyRight, kKeyRight, kKeyRight);
  EXPECT_EQ(s.Row(25), Padded(" PHONEBOOK - Name and address database"));
  // " Phonebook" ends at column 77; the highlight runs 68-78.
  EXPECT_EQ(Roles(s, 22, 66, 80), "LLIIIIIIIIIIINN");

  s.Press(kKeyRight);
  EXPECT_EQ(s.Row(25), Padded(" RECORDS - Database of important records and their locations"));
  // Leaving an item repaints its whole highlight: the capital at column 69 returns to NormC and
  // the cells around it, including the blank at 78, to LowC.
  EXPECT_EQ(Roles(s, 22, 66, 80), "LLLNLLLLLLLLLNN");
  EXPECT_EQ(Roles(s, 23, 13, 23), "IIIIIIIIILN");

  s.Press(kKeyLeft);
  EXPECT_EQ(s.Row(25), Padded(" PHONEBOOK - Name and address database"));
  EXPECT_EQ(Roles(s, 23, 13, 23), "LNLLLLLLLLN");

  // Back to Account, then Left wraps to Quit: the last word of row 23 with
  // the blank added after the row as its right-hand cell.
  s.Press(kKeyBackspace, kKeyBackspace, kKeyBackspace, kKeyBackspace, kKeyBackspace, kKeyBackspace,
          kKeyLeft);
  EXPECT_EQ(s.Row(25), Padded(" QUIT - Quit this program"));
  EXPECT_EQ(Roles(s, 23, 47, 56), "LLIIIIIINN");
  s.Press(' ');
  EXPECT_EQ(s.Row(25), Padded(" ACCOUNT - Work with the accounting system"));
  EXPECT_FALSE(s.Ended());
  EXPECT_EQ(s.Bells(), 0);
}

TEST_F(MenusTest, LettersChooseAndOtherKeysBeep) {
  struct Case {
    std::string keys;
    int choice;
    int bells;
  };
  const Case cases[] = {
      {"u", 10, 0},
      {"q", 12, 0},
      {"Q", 12, 0},
      {std::string(1, static_cast<char>(kKeyEsc)), 12, 0},
      {"z\r", 1, 1},  // z beeps and chooses nothing; Enter takes the highlighted item
      {"5:P", 7, 2},
      {std::string{static_cast<char>(kKeyRight), static_cast<char>(kKeyRight), '\r'}, 3, 0},
      {std::string{static_cast<char>(kKeyF1), 'h'}, 4, 1},  // GetKey refuses F1 with a beep
  };
  for (const Case& c : cases) {
    InitMenuState();
    HeadlessSession s;
    s.PressKeys(c.keys);
    EXPECT_EQ(RunMenu(kMainMenu), c.choice) << c.keys;
    EXPECT_EQ(s.Bells(), c.bells) << c.keys;
    EXPECT_EQ(Menu.MenuItem[kMainMenu], c.choice) << c.keys;
  }
}

TEST_F(MenusTest, MenuReopensOnTheItemUsedLast) {
  HeadlessSession s;
  s.Press('v');
  EXPECT_EQ(RunMenu(kMainMenu), 11);
  ShowCommandArea(kDatabaseMenu);
  EXPECT_EQ(Menu.MenuChoice, 0);
  EXPECT_EQ(Menu.MenuContext, kDatabaseMenu);
  MenuMove(0);
  EXPECT_EQ(s.Row(25), Padded(" BROWSE - Show database records in tabular format"));
  ShowCommandArea(kMainMenu);
  EXPECT_EQ(Menu.MenuChoice, 0);
  MenuMove(0);
  EXPECT_EQ(s.Row(25), Padded(" VEHICLE - Vehicle maintenance database"));
  // Vehicle at row 23 from column 40, highlighted 39-47.
  EXPECT_EQ(Roles(s, 23, 37, 48), "LLIIIIIIIIIL");
  EXPECT_FALSE(MenuMove('X'));  // no item: nothing changes
  EXPECT_EQ(Menu.MenuItem[kMainMenu], 11);
  EXPECT_EQ(s.Row(25), Padded(" VEHICLE - Vehicle maintenance database"));
}

TEST_F(MenusTest, AccountingMenuWrapsOverItsBlankSecondRow) {
  HeadlessSession s([] { RunMenu(kAccountingMenu); });
  EXPECT_EQ(s.Row(22),
            Padded(" ACCOUNTING:  Accounts  Genledger  Posting  Standards  Yearend  Quit"));
  EXPECT_EQ(s.Row(23), std::string(80, ' '));
  s.Press(kKeyLeft);
  EXPECT_EQ(s.Row(25), Padded(" QUIT - Quit this menu"));
  EXPECT_EQ(Roles(s, 22, 63, 70), "LIIIIIIN");
  s.Press(kKeyRight);
  EXPECT_EQ(s.Row(25), Padded(" ACCOUNTS - Chart of accounts for accounting system"));
  EXPECT_EQ(Roles(s, 22, 13, 25), "LIIIIIIIIIILN");
  // Wrapping goes straight between Quit and Accounts, both on row 22; no highlight may land on the
  // empty row.
  EXPECT_EQ(Roles(s, 23, 1, 80).find('I'), std::string::npos);
}

TEST_F(MenusTest, FinanceMenuShowsThePageHint) {
  HeadlessSession s;
  // Fills the message line first, so that its being blank afterwards proves it was cleared.
  FastWrite(std::string(80, 'x'), 24, 1, 0x07);
  ShowCommandArea(kFinanceMenu);
  MenuMove(0);
  // The hint takes columns 67-78 and leaves two blanks: 66 + 12 + 2 = 80.
  EXPECT_EQ(s.Row(22), Padded(" FINANCE:  Report  Update  Quit").substr(0, 66) + "[PgUp][PgDn]  ");
  EXPECT_EQ(Roles(s, 22, 67, 78), "LNNNNLLNNNNL");
  EXPECT_EQ(s.Row(24), std::string(80, ' '));  // the message line is cleared
  EXPECT_EQ(Roles(s, 24, 1, 80), std::string(80, 'N'));
  EXPECT_EQ(s.Row(25), Padded(" REPORT - Print a report based on the current scenario"));
  MenuMove('u');
  // Moving the highlight repaints the menu rows only: the hint stays.
  EXPECT_EQ(s.Text(67, 22, 12), "[PgUp][PgDn]");
  EXPECT_EQ(Roles(s, 22, 18, 27), "LIIIIIIIIL");
}

TEST_F(MenusTest, DatabaseMenuHasQuitAloneOnTheSecondRow) {
  HeadlessSession s;
  // The keys are queued before the loop starts. Left from the first item wraps to the last, so the
  // choice of 10 also fixes the number of items in this menu.
  s.Press(kKeyLeft, kKeyEnter);
  EXPECT_EQ(RunMenu(kDatabaseMenu), 10);
  EXPECT_EQ(s.Row(23), Padded("            Quit"));
  EXPECT_EQ(Roles(s, 23, 11, 18), "LIIIIIIN");
  EXPECT_EQ(s.Row(25), Padded(" QUIT - Quit from this database"));
}

TEST_F(MenusTest, CommandLinesUseTheSlotGrid) {
  HeadlessSession s;
  ShowCommandArea(kDatabaseMenu);
  ShowCommandArea(kUpdateWithLookupsContext);
  EXPECT_EQ(s.Row(22), Padded(" F1=Date     F3=Lookup           F5=Prev Record"));
  EXPECT_EQ(s.Row(23), " " + std::string(12, ' ') + "F4=Standard Entry   " +
                           "F6=Next Record    F8=Blank Field    F10=Accept ");
  EXPECT_EQ(Roles(s, 22, 1, 20), "NNNLLLLLLLLLLNNLLLLL");
  EXPECT_EQ(Roles(s, 23, 70, 80), "NNNLLLLLLLL");
  EXPECT_EQ(s.Row(25),
            Padded(" Use the commands shown to update the database record, <Esc> to abort"));
  // A command context leaves the menu state alone.
  EXPECT_EQ(Menu.MenuContext, kDatabaseMenu);

  struct Case {
    int context;
    const char* row22;
    const char* row23;
    const char* help;
  };
  const Case cases[] = {
      {kEnterWithLookupsContext, " F1=Date     F3=Lookup",
       "             F4=Standard Entry   F6=Next Record    F8=Blank Field    "
       "F10=Accept",
       " Use the commands shown to enter a new record, <Esc> to abort"},
      {kScreenFieldsContext, " F1=Date",
       "                                                   F8=Blank Field    F10=Accept",
       " Use the commands shown to update the screen fields, <Esc> to abort"},
      {kUpdateRecordContext, " F1=Date                         F5=Prev Record",
       "                                 F6=Next Record    F8=Blank Field    F10=Accept",
       " Use the commands shown to update the database record, <Esc> to abort"},
      {kEnterRecordContext, " F1=Date",
       "                                 F6=Next Record    F8=Blank Field    F10=Accept",
       " Use the commands shown to enter a new record, <Esc> to abort"},
  };
  for (const Case& c : cases) {
    ShowCommandArea(c.context);
    EXPECT_EQ(s.RowTrimmed(22), c.row22) << c.context;
    EXPECT_EQ(s.RowTrimmed(23), c.row23) << c.context;
    EXPECT_EQ(s.RowTrimmed(25), c.help) << c.context;
  }
}

TEST_F(MenusTest, ColourSelectionLinesAreAllNormalAndKeepTheHelpLine) {
  HeadlessSession s;
  FastWrite(" old help", 25, 1, Settings.HelpC);
  ShowCommandArea(kColourSelectionContext);
  // RowBytes compares raw character codes, which the arrow characters need here. The blank after
  // \x1A also ends the escape, since a hex escape takes in any hex digits that follow it.
  EXPECT_EQ(s.RowBytes(22), Padded(" Color Selection:   \x1B\x1A Selects new color"));
  EXPECT_EQ(s.RowBytes(23), Padded(std::string(20, ' ') + "\x18\x19 Moves to new line"));
  EXPECT_EQ(Roles(s, 22, 1, 80), std::string(80, 'N'));
  EXPECT_EQ(Roles(s, 23, 1, 80), std::string(80, 'N'));
  EXPECT_EQ(s.RowTrimmed(25), " old help");
}

// ---- PickFromList ----

TEST_F(MenusTest, PickFromListDrawsTheWindowAndChoosesByLetter) {
  int chosen = -1;
  std::string before;
  SetCursor(kCursorUnderline);
  HeadlessSession s([&] {
    PaintBackground();
    chosen = PickFromList("Report", {"Summary", "Detail list", "Labels"}, 10, 5, 2);
  });
  // w = 11 ("Detail list"): the window spans columns 10-24, rows 5-11.
  EXPECT_EQ(s.Text(10, 5, 15), "┌─────────────┐");
  EXPECT_EQ(s.Text(10, 6, 15), "│   Report    │");
  EXPECT_EQ(s.Text(10, 7, 15), "├─────────────┤");
  EXPECT_EQ(s.Text(10, 8, 15), "│ Summary     │");
  EXPECT_EQ(s.Text(10, 9, 15), "│ Detail list │");
  EXPECT_EQ(s.Text(10, 10, 15), "│ Labels      │");
  EXPECT_EQ(s.Text(10, 11, 15), "└─────────────┘");
  // First letters in NormC, the rest of the item in LowC, the window's
  // blanks in NormC; the initial item lit from frame to frame.
  EXPECT_EQ(Roles(s, 8, 10, 24), "NNNLLLLLLNNNNNN");
  EXPECT_EQ(Roles(s, 9, 10, 24), "NIIIIIIIIIIIIIN");
  EXPECT_EQ(s.CursorShape(), kCursorHidden);

  s.Press(kKeyF1, 'x', kKeyAltC);  // ignored, silently
  EXPECT_FALSE(s.Ended());
  EXPECT_EQ(s.Bells(), 0);
  s.Press(kKeyDown);
  EXPECT_EQ(Roles(s, 9, 10, 24), "NLNLLLLLLLLLLLN");  // painted back in LowC
  EXPECT_EQ(Roles(s, 10, 10, 24), "NIIIIIIIIIIIIIN");
  s.Press(kKeyDown);  // wraps to the first
  EXPECT_EQ(Roles(s, 8, 10, 24), "NIIIIIIIIIIIIIN");
  s.Press('l');
  EXPECT_TRUE(s.Ended());
  EXPECT_EQ(chosen, 3);
  EXPECT_EQ(s.CursorShape(), kCursorUnderline);
}

TEST_F(MenusTest, PickFromListPutsTheScreenBackExactly) {
  std::string before;
  int chosen = -1;
  HeadlessSession s;
  PaintBackground();
  before = Cells(s);
  s.Press(kKeyUp, kKeyEsc);
  chosen = PickFromList("Choose", {"One", "Two"}, 60, 18);
  EXPECT_EQ(chosen, 0);
  EXPECT_EQ(Cells(s), before);
}

TEST_F(MenusTest, PickFromListWithSharedFirstLettersTakesOnlyTheArrows) {
  int chosen = -1;
  HeadlessSession s([&] {
    chosen = PickFromList("Databases", {"Accounts", "Homework", "accounting"}, 1, 2);
  });
  // No first letter is shown in NormC.
  // The window spans columns 1-14, the items on rows 5-7.
  EXPECT_EQ(Roles(s, 5, 1, 14), "NIIIIIIIIIIIIN");
  EXPECT_EQ(Roles(s, 6, 1, 14), "NNLLLLLLLLNNNN");
  EXPECT_EQ(Roles(s, 7, 1, 14), "NNLLLLLLLLLLNN");
  s.Press('h', 'a', 'H');  // ignored
  EXPECT_FALSE(s.Ended());
  EXPECT_EQ(s.Bells(), 0);
  s.Press(kKeyUp);  // wraps to the last
  EXPECT_EQ(Roles(s, 7, 1, 14), "NIIIIIIIIIIIIN");
  EXPECT_EQ(Roles(s, 5, 1, 14), "NLLLLLLLLLLLLN");
  s.Press(kKeyEnter);
  EXPECT_EQ(chosen, 3);
}

TEST_F(MenusTest, PickFromListWithOneItem) {
  const PString title = "A much longer title";
  struct Case {
    std::string keys;
    int result;
  };
  const Case cases[] = {
      {"\r", 1},
      {"o", 1},
      {"O", 1},
      {std::string(1, static_cast<char>(kKeyEsc)), 0},
      {std::string{static_cast<char>(kKeyUp), static_cast<char>(kKeyDown), '\r'}, 1},
  };
  for (const Case& c : cases) {
    HeadlessSession s;
    s.PressKeys(c.keys);
    EXPECT_EQ(PickFromList(title, {"Only"}, 5, 5), c.result) << c.keys;
  }
  // The title is wider than the item, so it sets the width: 19 + 4 columns.
  HeadlessSession s([&] { PickFromList(title, {"Only"}, 5, 5); });
  EXPECT_EQ(s.Text(5, 6, 23), "│ A much longer title │");
  EXPECT_EQ(s.Text(5, 8, 23), "│ Only                │");
  EXPECT_EQ(Roles(s, 8, 5, 27), "N" + std::string(21, 'I') + "N");
}

// ---- PickFromGrid ----

class GridTest : public MenusTest {
 protected:
  // NAME01, NAME02 ... the first count of 45 names.
  static std::vector<PString> Names(int count = 45) {
    std::vector<PString> names;
    for (int i = 1; i <= count; ++i) names.push_back("NAME" + std::to_string(100 + i).substr(1));
    return names;
  }
  // The cells of item i's highlight when its grid line is at screen row.
  static std::string Highlight(const HeadlessSession& s, int i, int row) {
    const int col = ((i - 1) % 4) * 19 + 5;
    return Roles(s, row, col - 1, col + 15);
  }
  static inline const std::string kLit = std::string(17, 'I');
};

TEST_F(GridTest, ShowsTenLinesAndScrollsWhenTheCurrentNameLeavesThem) {
  int chosen = -1;
  HeadlessSession s([&] { chosen = PickFromGrid("Select a file", Names()); });
  // Ten lines of names at rows 13-22 under a frame from row 11.
  EXPECT_EQ(s.Text(1, 11, 3), "┌──");
  EXPECT_EQ(s.RowTrimmed(12), "│  Select a file" + std::string(63, ' ') + "│");
  EXPECT_EQ(s.Row(13),
            "│   NAME01             NAME02             NAME03             NAME04"
            "            │");
  EXPECT_EQ(s.Text(5, 22, 6), "NAME37");
  EXPECT_EQ(s.Text(62, 22, 6), "NAME40");
  EXPECT_EQ(s.Text(1, 23, 3), "└──");
  EXPECT_EQ(Highlight(s, 1, 13), kLit);
  EXPECT_EQ(s.Attr(5, 14), Settings.LowC);

  for (int i = 0; i < 9; ++i) s.Press(kKeyDown);  // to name 37
  EXPECT_EQ(Highlight(s, 37, 22), kLit);
  s.Press(kKeyDown);  // name 41: the grid moves up one line
  EXPECT_EQ(s.Text(5, 13, 6), "NAME05");
  EXPECT_EQ(s.Text(5, 21, 6), "NAME37");
  EXPECT_EQ(s.Row(22),
            "│   NAME41             NAME42             NAME43             NAME44"
            "            │");
  EXPECT_EQ(Highlight(s, 41, 22), kLit);
  EXPECT_EQ(Highlight(s, 37, 21), std::string(17, 'L'));
  s.Press(kKeyRight, kKeyRight, kKeyRight, kKeyRight);  // 45, the only name on line 12
  EXPECT_EQ(s.Text(5, 22, 6), "NAME45");
  EXPECT_EQ(s.Text(24, 22, 6), "      ");
  s.Press(kKeyHome);  // back to 1: the grid scrolls down to the top again
  EXPECT_EQ(s.Text(5, 13, 6), "NAME01");
  EXPECT_EQ(s.Text(5, 22, 6), "NAME37");
  EXPECT_EQ(Highlight(s, 1, 13), kLit);
  s.Press(kKeyRight, kKeyRight, kKeyEnter);
  EXPECT_EQ(chosen, 3);
}

TEST_F(GridTest, MovesWithoutWrapping) {
  struct Case {
    std::string keys;
    int result;
  };
  auto keys = [](std::initializer_list<KeyCode> codes) {
    std::string out;
    for (KeyCode c : codes) out += static_cast<char>(c);
    return out + "\r";
  };
  const Case cases[] = {
      {keys({kKeyRight, kKeyRight, kKeyUp}), 1},  // Up from 3 goes to 1
      {keys({kKeyPgDn}), 41},
      {keys({kKeyPgDn, kKeyPgDn}), 45},
      {keys({kKeyEnd}), 45},
      {keys({kKeyEnd, kKeyDown, kKeyRight, ' '}), 45},
      {keys({kKeyEnd, kKeyPgUp}), 5},
      {keys({kKeyEnd, kKeyPgUp, kKeyPgUp}), 1},
      {keys({kKeyLeft, kKeyBackspace, kKeyUp, kKeyHome}), 1},
      {keys({kKeyDown, kKeyDown, kKeyUp}), 5},
      {keys({kKeyRight, kKeyRight, kKeyBackspace}), 2},
      {keys({kKeyRight, kKeyF1, 'x', kKeyEsc}), 0},
  };
  for (const Case& c : cases) {
    HeadlessSession s;
    s.PressKeys(c.keys);
    EXPECT_EQ(PickFromGrid("Files", Names()), c.result);
    EXPECT_EQ(s.Bells(), 0);
  }
}

TEST_F(GridTest, AShortGridSitsJustAboveTheMenuRowsAndIsRemovedAfterwards) {
  std::string before;
  {
    HeadlessSession a;
    PaintBackground();
    before = Cells(a);
  }
  int chosen = -1;
  HeadlessSession s([&] {
    PaintBackground();
    chosen = PickFromGrid("Two", Names(6));
  });
  // Two lines of names at rows 21 and 22, the frame from row 19.
  EXPECT_EQ(s.Text(1, 19, 2), "┌─");
  EXPECT_EQ(s.Text(3, 20, 4), " Two");
  EXPECT_EQ(s.Text(5, 21, 6), "NAME01");
  EXPECT_EQ(s.Text(24, 22, 6), "NAME06");
  EXPECT_EQ(s.Text(1, 18, 3), before.substr(17 * 160, 3));
  s.Press(kKeyDown, kKeyDown, kKeyEnter);
  EXPECT_EQ(chosen, 6);
  EXPECT_EQ(Cells(s), before);
}

}  // namespace
}  // namespace koru::screen
