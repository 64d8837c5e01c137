// The menu bar, the command lines and the pop-up pickers.
//
// Every menu of the program works the same way. Rows 22 and 23 hold either a
// two-row word menu (the title ending in ':' and the item words, the capital
// letter of each word choosing it, the highlighted item's explanation on the
// help line) or, for a data-entry screen, two rows of function-key commands.
// This module owns the texts of the four menus and the command contexts, the
// menu state (Menu in globals.h: the lines on screen, the highlighted item of every menu
// for the whole run, the choice just made) and the two pickers: an option
// list in a framed window and a four-column grid of names at the bottom of
// the work area.
//
// A menu loop runs: ShowCommandArea(menu); MenuMove(0); then while
// MenuChoice is 0, key := GetKey(MenuKeys(), ...) and MenuKeyPressed(key).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/types.h"
#include "screen/globals.h"

namespace koru::screen {

// Menu contexts (below 100) and command contexts (100 and above).
constexpr int kMainMenu = 1;
constexpr int kDatabaseMenu = 2;
constexpr int kAccountingMenu = 3;
constexpr int kFinanceMenu = 4;
constexpr int kUpdateWithLookupsContext = 120;  // updating a record with account lookups
constexpr int kEnterWithLookupsContext = 121;   // entering a record with account lookups
constexpr int kColourSelectionContext = 124;    // the colour choice of the setup screen
constexpr int kScreenFieldsContext = 125;       // fields of a screen that is not a record
constexpr int kUpdateRecordContext = 126;       // updating a database record
constexpr int kEnterRecordContext = 127;        // entering a database record
constexpr int kFirstCommandContext = 100;
// kMaxContext and the menu state (Menu) are in globals.h.

// Start-up state: every menu highlights its first item, nothing is chosen.
void InitMenuState();

// Clears rows 22-24 and paints the texts of context on rows 22 and 23. For a
// menu it also makes it the current menu and clears MenuChoice (without a
// highlight: follow with MenuMove(0)); a command context shows its help line
// (the colour selection leaves row 25 alone) and leaves the menu state.
void ShowCommandArea(int context);

// Moves the highlight of the current menu: 0 redraws it on the remembered
// item, +1 / -1 move one item right / left with wrapping, any other value is
// a letter whose item gets the highlight. Shows the item's help line.
// Returns false, changing nothing, when no item has that letter.
bool MenuMove(int step);

// Enter chooses the highlighted item, a letter the item with that capital
// (moving the highlight there); the choice goes to MenuChoice. Any other key,
// or a letter no item starts with, beeps.
void MenuSelect(KeyCode key);

// The keys a menu loop reads: the printable characters 32-126, Backspace,
// Enter, Esc, Left and Right.
KeySet MenuKeys();

// Acts on one key of a menu loop: Esc chooses Quit, Backspace and Left move
// left, Space and Right move right, Enter and the other characters go to
// MenuSelect.
void MenuKeyPressed(KeyCode key);

// Shows title and items (at most kMaxOptionItems, up to 40 characters each)
// in a framed window with its top left corner at (col, row), item initial
// (from 1) highlighted, and lets the user choose with Up, Down, Enter or (when
// no two items start with the same letter) an item's first letter. Returns
// the item chosen (from 1), or 0 for Esc. The title and items are kept in
// Menu.OptionTitle and Menu.OptionItems while the list is up. The screen
// under the window is put back exactly.
int PickFromList(const PString& title, const std::vector<PString>& items, int col, int row,
                 int initial = 1);

// Shows names (the first kMaxGridItems, up to 15 characters each) four to a
// row in a window at the bottom of the work area (at most ten rows,
// scrolling) and lets the user move to one with the cursor keys. Returns its
// number (from 1), or 0 for Esc (or when there are none). The names are kept
// in Menu.GridItems while the grid is up. The screen under the window is put
// back exactly.
int PickFromGrid(const PString& title, const std::vector<PString>& names);

}  // namespace koru::screen
