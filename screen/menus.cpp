// The menu bar, the command lines and the pop-up pickers.
#include "screen/menus.h"

#include <algorithm>

#include "platform/key_codes.h"
#include "screen/convert.h"
#include "screen/keys.h"
#include "screen/messages.h"
#include "screen/screen.h"
#include "screen/settings.h"

namespace koru::screen {

static_assert(kMaxContext >= kFirstCommandContext, "menu state sized for every context");

namespace {

constexpr int kMenuRow1 = 22;
constexpr int kMenuRow2 = 23;
constexpr int kMessageRow = 24;

bool IsCapital(char c) { return c >= 'A' && c <= 'Z'; }

char UpperCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// ---- The four menus ----

struct MenuTexts {
  const char* line1;
  const char* line2;
  std::array<const char*, kMaxMenuItems> help;
};

// The capitals within a menu have to differ, since MenuMove looks an item up by its letter. Here
// Account to Phonebook on the first line are items 1 to 7, and Records to Quit on the second are 8
// to 12, so the help texts follow that order.
const MenuTexts kMainMenuTexts = {
    "MAIN MENU:  Account  Editor  Finance  Homework  Insurance  Labels  Phonebook",
    "            Records  Setup   Utility  Vehicle   Quit",
    {"ACCOUNT - Work with the accounting system",
     "EDITOR - Simple text editor for short letters & notes", "FINANCE - Financial calculations",
     "HOMEWORK - Home maintenance database",
     "INSURANCE - Database of possessions and values for insurance",
     "LABEL - Print a label or envelope", "PHONEBOOK - Name and address database",
     "RECORDS - Database of important records and their locations",
     "SETUP - Set the program options", "UTILITIES - Miscellaneous program functions",
     "VEHICLE - Vehicle maintenance database", "QUIT - Quit this program"}};

const MenuTexts kDatabaseMenuTexts = {
    "DATABASE:  Browse  Delete  Enter  Find  Key  Order  Report  Transfer  Update",
    "           Quit",
    {"BROWSE - Show database records in tabular format", "DELETE - Delete the current record",
     "ENTER - Enter new database records",
     "FIND - Find a record based on user-supplied search criteria",
     "KEY - Add or remove a key field in the database",
     "ORDER - Change the current display order of the database",
     "REPORT - Print reports from the database",
     "TRANSFER - Export database records to an ascii text file", "UPDATE - Update database records",
     "QUIT - Quit from this database"}};

const MenuTexts kAccountingMenuTexts = {
    "ACCOUNTING:  Accounts  Genledger  Posting  Standards  Yearend  Quit",
    "            ",
    {"ACCOUNTS - Chart of accounts for accounting system", "GENLEDGER - General ledger database",
     "POSTING - Post general ledger entries to accounts database",
     "STANDARDS - Create or modify standard general ledger entries",
     "YEAREND - Close accounts and post new forward balances", "QUIT - Quit this menu"}};

const MenuTexts kFinanceMenuTexts = {
    "FINANCE:  Report  Update  Quit",
    "            ",
    {"REPORT - Print a report based on the current scenario",
     "UPDATE - Update the current scenario values", "QUIT - Quit this menu"}};

// The finance menu's page hint, "[PgUp][PgDn]" at column 67 of row 22.
constexpr int kFinanceHintCol = 67;

const MenuTexts* MenuTextsOf(int context) {
  switch (context) {
    case kMainMenu:
      return &kMainMenuTexts;
    case kDatabaseMenu:
      return &kDatabaseMenuTexts;
    case kAccountingMenu:
      return &kAccountingMenuTexts;
    case kFinanceMenu:
      return &kFinanceMenuTexts;
    default:
      return nullptr;
  }
}

// ---- Command lines ----
//
// The data-entry contexts place their keys in five slots per row, the same
// slots on rows 22 and 23: a key name in NormC and its label in LowC.
//   slot  column  key width  label width
//     1      2        2          10
//     2     14        2          18
//     3     34        2          16
//     4     52        2          16
//     5     70        3           8

struct Slot {
  int keyWidth;
  int labelWidth;
};
// Key and label add up to 12, 20, 18, 18 and 11 cells, so the row runs from column 2 to column 80.
constexpr Slot kSlots[5] = {{2, 10}, {2, 18}, {2, 16}, {2, 16}, {3, 8}};

// One command: the key name and its label (padded to its slot by Slotted).
struct Command {
  const char* key;
  const char* label;
};
constexpr Command kNone = {nullptr, nullptr};
constexpr Command kDate = {"F1", "=Date"};
constexpr Command kLookup = {"F3", "=Lookup"};
constexpr Command kPrevRecord = {"F5", "=Prev Record"};
constexpr Command kStandardEntry = {"F4", "=Standard Entry"};
constexpr Command kNextRecord = {"F6", "=Next Record"};
constexpr Command kBlankField = {"F8", "=Blank Field"};
constexpr Command kAccept = {"F10", "=Accept"};

struct CommandContext {
  int context;
  std::array<Command, 5> row22;
  std::array<Command, 5> row23;
  const char* help;
};

const CommandContext kCommandContexts[] = {
    {kUpdateWithLookupsContext,
     {kDate, kLookup, kPrevRecord, kNone, kNone},
     {kNone, kStandardEntry, kNextRecord, kBlankField, kAccept},
     "Use the commands shown to update the database record, <Esc> to abort"},
    {kEnterWithLookupsContext,
     {kDate, kLookup, kNone, kNone, kNone},
     {kNone, kStandardEntry, kNextRecord, kBlankField, kAccept},
     "Use the commands shown to enter a new record, <Esc> to abort"},
    {kScreenFieldsContext,
     {kDate, kNone, kNone, kNone, kNone},
     {kNone, kNone, kNone, kBlankField, kAccept},
     "Use the commands shown to update the screen fields, <Esc> to abort"},
    {kUpdateRecordContext,
     {kDate, kNone, kPrevRecord, kNone, kNone},
     {kNone, kNone, kNextRecord, kBlankField, kAccept},
     "Use the commands shown to update the database record, <Esc> to abort"},
    {kEnterRecordContext,
     {kDate, kNone, kNone, kNone, kNone},
     {kNone, kNone, kNextRecord, kBlankField, kAccept},
     "Use the commands shown to enter a new record, <Esc> to abort"},
};

// A command row as marked text for WriteMarked from column 2: each slot's key
// name and label padded to the slot widths, an empty slot as blanks.
PString CommandRow(const std::array<Command, 5>& commands) {
  PString text;
  for (int i = 0; i < 5; ++i) {
    const Command& c = commands[i];
    text += ColourCode(kNormC);
    if (c.key == nullptr) {
      text += RepeatChar(' ', kSlots[i].keyWidth + kSlots[i].labelWidth);
    } else {
      // PadRight does not cut, so a longer key or label would push the later slots to the right;
      // =Accept takes 7 of the 8 label cells in slot 5.
      text += PadRight(c.key, ' ', kSlots[i].keyWidth);
      text += ColourCode(kLowC) + PadRight(c.label, ' ', kSlots[i].labelWidth);
    }
  }
  return text;
}

// Writes the menu lines on rows 22 and 23: capitals and colons in NormC, the
// rest in LowC, each line with one blank before and after it.
void PaintMenuRows() {
  WriteMenuRow(1, kMenuRow1, Settings.LowC, Settings.NormC, " " + Menu.MenuLine1 + " ");
  WriteMenuRow(1, kMenuRow2, Settings.LowC, Settings.NormC, " " + Menu.MenuLine2 + " ");
}

// The image pop-up windows save the screen under them into.
ScreenImage& PopupArea() {
  static ScreenImage fallback;
  return Display.PopupImage != nullptr ? *Display.PopupImage : fallback;
}

}  // namespace

void InitMenuState() {
  Menu.MenuItem.fill(1);
  Menu.MenuContext = kMainMenu;
  Menu.MenuChoice = 0;
}

void ShowCommandArea(int context) {
  ScrollWindow(1, kMenuRow1, 80, kMessageRow, Settings.NormC, 0);

  if (context >= kFirstCommandContext) {
    Menu.MenuLine1.clear();
    Menu.MenuLine2.clear();
    if (context == kColourSelectionContext) {
      Menu.MenuLine1 = PString("Color Selection:   ") + "\x1B\x1A" + " Selects new color";
      Menu.MenuLine2 = RepeatChar(' ', 19) + "\x18\x19" + " Moves to new line";
    }
    const char* help = nullptr;
    for (const CommandContext& c : kCommandContexts) {
      if (c.context == context) {
        Menu.MenuLine1 = CommandRow(c.row22);
        Menu.MenuLine2 = CommandRow(c.row23);
        help = c.help;
      }
    }
    WriteMarked(2, kMenuRow1, Menu.MenuLine1);
    WriteMarked(2, kMenuRow2, Menu.MenuLine2);
    if (help != nullptr) ShowHelpLine(help);
    return;
  }

  const MenuTexts* texts = MenuTextsOf(context);
  if (texts == nullptr) return;
  Menu.MenuLine1 = texts->line1;
  Menu.MenuLine2 = texts->line2;
  for (int i = 0; i < kMaxMenuItems; ++i)
    Menu.MenuHelp[i + 1] = texts->help[i] != nullptr ? texts->help[i] : "";
  if (context == kFinanceMenu) {
    WriteMarked(kFinanceHintCol, kMenuRow1,
                ColourCode(kLowC) + "[" + ColourCode(kNormC) + "PgUp" + ColourCode(kLowC) + "][" +
                    ColourCode(kNormC) + "PgDn" + ColourCode(kLowC) + "]");
  }
  PaintMenuRows();
  Menu.MenuContext = context;
  Menu.MenuChoice = 0;
}

bool MenuMove(int step) {
  if (Menu.MenuContext < 1 || Menu.MenuContext > kMaxContext) return false;
  const PString all = Menu.MenuLine1 + Menu.MenuLine2;
  const std::size_t colon = all.find(':');
  const PString s = colon == PString::npos ? all : all.substr(colon + 1);
  const int n = static_cast<int>(s.size());

  // Position of the remembered item's capital (the first item when the
  // remembered number is beyond the menu).
  int p = -1;
  int first = -1;
  for (int i = 1, count = 0; i < n; ++i) {
    if (!IsCapital(s[i])) continue;
    if (first < 0) first = i;
    if (++count == Menu.MenuItem[Menu.MenuContext]) {
      p = i;
      break;
    }
  }
  if (first < 0) return false;  // a menu without items
  if (p < 0) p = first;

  char c = 0;
  if (step == 0) {
    c = s[p];
  } else if (step == 1) {
    do p = (p + 1) % n;
    while (!IsCapital(s[p]));
    c = s[p];
  } else if (step == -1) {
    do p = (p + n - 1) % n;
    while (!IsCapital(s[p]));
    c = s[p];
  } else {
    const char wanted = UpperCase(static_cast<char>(step));
    if (!IsCapital(wanted) || s.find(wanted) == PString::npos) return false;
    c = wanted;
  }

  PaintMenuRows();

  // Count the items up to c and find where it stands: its line and its
  // position q (from 1) in that line, which is screen column q + 1.
  const std::size_t colon1 = Menu.MenuLine1.find(':');
  const std::size_t start1 = colon1 == PString::npos ? 0 : colon1 + 1;
  int count = 0;
  int row = 0;
  std::size_t at = 0;
  const PString* line = nullptr;
  for (std::size_t i = start1; i < Menu.MenuLine1.size() && row == 0; ++i) {
    if (!IsCapital(Menu.MenuLine1[i])) continue;
    ++count;
    if (Menu.MenuLine1[i] == c) row = kMenuRow1, at = i, line = &Menu.MenuLine1;
  }
  for (std::size_t i = 0; i < Menu.MenuLine2.size() && row == 0; ++i) {
    if (!IsCapital(Menu.MenuLine2[i])) continue;
    ++count;
    if (Menu.MenuLine2[i] == c) row = kMenuRow2, at = i, line = &Menu.MenuLine2;
  }
  if (line == nullptr) return false;
  Menu.MenuItem[Menu.MenuContext] = static_cast<std::uint8_t>(count);

  std::size_t end = line->find(' ', at);
  if (end == PString::npos) end = line->size();
  const int q = static_cast<int>(at) + 1;  // position of c in its line, from 1
  const int wordLength = static_cast<int>(end - at);
  PaintAttribute(q, row, q + wordLength + 1, row, Settings.InvC);

  ShowHelpLine(count <= kMaxMenuItems ? Menu.MenuHelp[count] : PString());
  return true;
}

void MenuSelect(KeyCode key) {
  if (key == kKeyEnter) {
    Menu.MenuChoice = Menu.MenuItem[Menu.MenuContext];
    return;
  }
  const char ch = static_cast<char>(key);
  if (IsCapital(UpperCase(ch)) && MenuMove(UpperCase(ch))) {
    Menu.MenuChoice = Menu.MenuItem[Menu.MenuContext];
    return;
  }
  Beep();
}

KeySet MenuKeys() {
  KeySet keys = PrintableKeys();
  keys |= KeysOf({kKeyBackspace, kKeyEnter, kKeyEsc, kKeyLeft, kKeyRight});
  return keys;
}

void MenuKeyPressed(KeyCode key) {
  // Escape becomes Q, which picks the Quit item each of the four menus has.
  if (key == kKeyEsc) key = 'Q';
  if (key == kKeyBackspace || key == kKeyLeft) {
    MenuMove(-1);
  } else if (key == kKeySpace || key == kKeyRight) {
    MenuMove(1);
  } else {
    MenuSelect(key);
  }
}

int PickFromList(const PString& title, const std::vector<PString>& items, int col, int row,
                 int initial) {
  const int count = std::min(static_cast<int>(items.size()), kMaxOptionItems);
  Menu.OptionTitle = title;
  for (int i = 1; i <= count; ++i) Menu.OptionItems[i] = items[i - 1];
  const int savedShape = Display.CursorShape;
  SetCursor(kCursorHidden);

  int w = static_cast<int>(Menu.OptionTitle.size());
  for (int i = 1; i <= count; ++i) w = std::max(w, static_cast<int>(Menu.OptionItems[i].size()));

  // The first letters choose only when no two items share one.
  KeySet letters;
  KeySet taken;
  bool duplicate = false;
  for (int i = 1; i <= count; ++i) {
    if (Menu.OptionItems[i].empty()) continue;
    const KeyCode first =
        CharacterKey(static_cast<std::uint8_t>(UpperCase(Menu.OptionItems[i][0])));
    if (taken[first]) {
      duplicate = true;
      continue;
    }
    taken[first] = true;
    letters[first] = true;
    if (IsCapital(static_cast<char>(first))) letters[first + ('a' - 'A')] = true;
  }
  if (duplicate) letters.reset();

  const int right = col + w + 3;
  const int bottom = row + count + 3;
  ScreenImage& image = PopupArea();
  SaveRegion(col, row, right, bottom, image);
  DrawBox(col, row, right, bottom, Settings.NormC, 3, 2, CentreText(Menu.OptionTitle, ' ', w));
  for (int i = 1; i <= count; ++i)
    WriteAt(col + 2, row + 2 + i, Settings.LowC, Menu.OptionItems[i]);
  if (!duplicate && count > 0)
    PaintAttribute(col + 2, row + 3, col + 2, row + count + 2, Settings.NormC);

  int current = (initial >= 1 && initial <= count) ? initial : 1;
  KeyCode key = 0;
  do {
    const int line = row + 2 + current;
    PaintAttribute(col + 1, line, col + w + 2, line, Settings.InvC);
    do key = WaitKey();
    while (key != kKeyEnter && key != kKeyEsc && key != kKeyUp && key != kKeyDown && !letters[key]);
    PaintAttribute(col + 1, line, col + w + 2, line, Settings.LowC);
    if (!duplicate) PaintAttribute(col + 2, line, col + 2, line, Settings.NormC);

    if (letters[key]) {
      for (int i = 1; i <= count; ++i) {
        if (!Menu.OptionItems[i].empty() && UpperCase(Menu.OptionItems[i][0]) == UpperCase(key)) {
          current = i;
          break;
        }
      }
      key = kKeyEnter;
    } else if (key == kKeyUp) {
      current = current == 1 ? count : current - 1;
    } else if (key == kKeyDown) {
      current = current == count ? 1 : current + 1;
    }
  } while (key != kKeyEnter && key != kKeyEsc);

  RestoreRegion(image);
  SetCursor(savedShape);
  return key == kKeyEsc ? 0 : current;
}

namespace {

// The grid: four names to a line in columns of 19 characters, the first at
// column 5; a highlight runs from one column left of a name over 17 cells.
constexpr int kGridColumns = 4;
// The names start at columns 5, 24, 43 and 62, and the last highlight ends at 77, inside the
// frame.
constexpr int kGridColumnWidth = 19;
constexpr int kGridFirstColumn = 5;
constexpr int kGridMaxLines = 10;
constexpr int kGridBottomRow = 22;
constexpr int kGridHighlightCells = 17;

int GridLine(int item) { return (item - 1) / kGridColumns; }
int GridColumn(int item) {
  return ((item - 1) % kGridColumns) * kGridColumnWidth + kGridFirstColumn;
}

// Writes the names of grid line `line` (those that exist) at screen row.
void WriteGridLine(int line, int screenRow, int count) {
  for (int k = 0; k < kGridColumns; ++k) {
    const int item = line * kGridColumns + k + 1;
    if (item <= count) WriteAt(GridColumn(item), screenRow, Settings.LowC, Menu.GridItems[item]);
  }
}

}  // namespace

int PickFromGrid(const PString& title, const std::vector<PString>& names) {
  const int count = std::min(static_cast<int>(names.size()), kMaxGridItems);
  if (count < 1) return 0;
  for (int i = 1; i <= count; ++i) Menu.GridItems[i] = names[i - 1];
  const int savedShape = Display.CursorShape;
  SetCursor(kCursorHidden);

  const int rows = std::min((count - 1) / kGridColumns + 1, kGridMaxLines);
  const int top = kGridBottomRow + 1 - rows;
  ScreenImage& image = PopupArea();
  SaveRegion(1, top - 2, 80, kGridBottomRow + 1, image);
  DrawBox(1, top - 2, 80, kGridBottomRow + 1, Settings.NormC, 3, 0, " " + title);

  int first = 0;  // grid lines scrolled off the top
  for (int line = 0; line < rows; ++line) WriteGridLine(line, top + line, count);

  int current = 1;
  KeyCode key = 0;
  do {
    while (GridLine(current) < first) {
      ScrollWindow(2, top, 79, kGridBottomRow, Settings.NormC, 1);
      --first;
      WriteGridLine(first, top, count);
    }
    while (GridLine(current) > first + rows - 1) {
      ScrollWindow(2, top, 79, kGridBottomRow, Settings.NormC, -1);
      WriteGridLine(first + rows, kGridBottomRow, count);
      ++first;
    }
    const int screenRow = top + GridLine(current) - first;
    const int left = GridColumn(current) - 1;
    const int right = left + kGridHighlightCells - 1;
    PaintAttribute(left, screenRow, right, screenRow, Settings.InvC);
    do key = WaitKey();
    while (key != kKeyEnter && key != kKeyEsc && key != kKeySpace && key != kKeyBackspace &&
           key != kKeyHome && key != kKeyUp && key != kKeyPgUp && key != kKeyLeft &&
           key != kKeyRight && key != kKeyEnd && key != kKeyDown && key != kKeyPgDn);
    PaintAttribute(left, screenRow, right, screenRow, Settings.LowC);

    const int page = kGridColumns * rows;
    switch (key) {
      case kKeyBackspace:
      case kKeyLeft:
        if (current > 1) --current;
        break;
      case kKeySpace:
      case kKeyRight:
        if (current < count) ++current;
        break;
      case kKeyUp:
        current = current > kGridColumns ? current - kGridColumns : 1;
        break;
      case kKeyHome:
        current = 1;
        break;
      case kKeyPgUp:
        current = std::max(current - page, 1);
        break;
      case kKeyDown:
        current = current + kGridColumns <= count ? current + kGridColumns : count;
        break;
      case kKeyEnd:
        current = count;
        break;
      case kKeyPgDn:
        current = current + page < count ? current + page : count;
        break;
      default:
        break;
    }
  } while (key != kKeyEnter && key != kKeyEsc);

  RestoreRegion(image);
  SetCursor(savedShape);
  return key == kKeyEsc ? 0 : current;
}

}  // namespace koru::screen
