#include "workbench/browse.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>

#include "dbengine/database.h"
#include "dbengine/definition.h"
#include "dbengine/field_editor.h"
#include "dbengine/field_types.h"
#include "platform/console.h"
#include "platform/key_codes.h"
#include "screen/convert.h"
#include "screen/keys.h"
#include "screen/menus.h"
#include "screen/messages.h"
#include "screen/screen.h"
#include "screen/settings.h"
#include "workbench/database_menu.h"

namespace koru::workbench {

namespace db = koru::dbengine;
namespace scr = koru::screen;
using scr::Settings;

namespace {

// Screen layout of the table.
constexpr int kHeaderRow = 3;
constexpr int kTopRow = 4;
constexpr int kBottomRow = 20;
constexpr int kTableRows = kBottomRow - kTopRow + 1;  // 17 records on the screen
constexpr int kTableLeft = 5;                         // first column of the table
constexpr int kTableRight = 79;                       // last column of the table
constexpr int kArrowColumn = 2;                       // "==>" in columns 2-4
constexpr int kMatchColumn = 73;                      // "  MATCH" / "NOMATCH" on row 25
constexpr int kMessageRow = 24;
constexpr int kHelpRow = 25;
constexpr int kSearchWidth = 15;  // longest search text
constexpr int kColumnGap = 2;     // blanks between two columns

// The key legends: a key name in NormC and its text in LowC, three to a row.
struct Legend {
  int column;
  const char* key;
  const char* text;
};
constexpr Legend kLegends22[] = {
    {2, "F1", "=Set Primary Search"}, {30, "F5", "=Search Backward"}, {56, "Esc", "=Abort"}};
constexpr Legend kLegends23[] = {
    {2, "F2", "=Set Secondary Search"}, {30, "F6", "=Search Forward"}, {56, "Cr ", "=Select"}};

// The state of one Browse.
struct BrowseState {
  std::array<int, db::kMaxFields + 1> width{};  // column width of each field
  int cursorColumn = 1;                         // field of the leftmost column wanted
  int firstShown = 0;                           // field of the leftmost column on screen
  int lastShown = 0;                            // field of the rightmost column on screen
  int row = kTopRow;                            // screen row of the current record
  int primaryField = 1;
  PString primaryText;
  int secondaryField = 2;
  PString secondaryText;
};

// Number types stand right-aligned in their columns and keep their decimals.
bool IsNumberType(char type) {
  return type == 'B' || type == 'I' || type == 'L' || type == 'R' || type == 'W';
}

PString TrimmedName(int f) {
  return scr::StripTrailing(scr::StripLeading(db::FieldName(db::Loaded.FieldList[f]), ' '), ' ');
}

PString NameWithoutTrailingBlanks(int f) {
  return scr::StripTrailing(db::FieldName(db::Loaded.FieldList[f]), ' ');
}

// The text of field f of CurrentRecord in a column of the given width.
PString ColumnText(int f, int width) {
  const db::FieldDef& field = db::Loaded.FieldList[f];
  const int decimals = IsNumberType(field.Type) ? field.Decimals : 0;
  return scr::FormatFieldValue(db::Loaded.CurrentRecord + field.Offset, width, decimals, field.Type,
                               field.Size);
}

// True when the primary text is found in the key form of the primary field
// and, if there is one, the secondary text in that of the secondary field,
// both read in capitals (ü matches Ü).
bool RecordMatches(const BrowseState& st) {
  auto found = [](int f, const PString& text) {
    const db::FieldDef& field = db::Loaded.FieldList[f];
    return scr::UpperCaseText(db::BuildKey(db::Loaded.CurrentRecord + field.Offset, field))
               .find(scr::UpperCaseText(text)) != PString::npos;
  };
  if (!found(st.primaryField, st.primaryText)) return false;
  return st.secondaryText.empty() || found(st.secondaryField, st.secondaryText);
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

// Writes the current record on its row in the columns shown.
void DrawRow(const BrowseState& st) {
  PString line;
  for (int f = st.firstShown; f >= 1 && f <= st.lastShown; ++f) {
    if (f > st.firstShown) line += PString(kColumnGap, ' ');
    line += ColumnText(f, st.width[f]);
  }
  line.resize(std::min<std::size_t>(line.size(), kTableRight - kTableLeft + 1));
  scr::ScrollWindow(kTableLeft, st.row, kTableRight, st.row, Settings.LowC, 0);
  scr::WriteAt(kTableLeft, st.row, Settings.LowC, line);
}

void DrawArrow(const BrowseState& st) {
  scr::ScrollWindow(kArrowColumn, kTopRow, kArrowColumn + 2, kBottomRow, Settings.NormC, 0);
  scr::WriteAt(kArrowColumn, st.row, Settings.NormC, "==>");
}

// Moves the current record n records on in the current order (backwards for
// n < 0), keeping the row of the arrow in step and scrolling the table at
// its top and bottom. draw: every row reached is drawn. search: the move
// goes on, however far, until a record matches; returns whether one did.
bool Move(BrowseState& st, int n, bool draw, bool search) {
  if (draw) DrawRow(st);
  if (n > 0) {
    while (NextRecord(false)) {
      if (st.row == kBottomRow) {
        scr::ScrollWindow(kTableLeft, kTopRow, kTableRight, kBottomRow, Settings.LowC, -1);
      } else {
        ++st.row;
      }
      if (draw) DrawRow(st);
      if (search) {
        DrawArrow(st);
        if (RecordMatches(st)) return true;
        platform::PresentIfDue();  // a long search shows where it is
      } else if (--n == 0) {
        break;
      }
    }
  } else {
    while (n < 0 && PreviousRecord(false)) {
      if (st.row == kTopRow) {
        scr::ScrollWindow(kTableLeft, kTopRow, kTableRight, kBottomRow, Settings.LowC, +1);
      } else {
        --st.row;
      }
      if (draw) DrawRow(st);
      if (search) {
        DrawArrow(st);
        if (RecordMatches(st)) return true;
        platform::PresentIfDue();
      } else {
        ++n;
      }
      if (draw) DrawArrow(st);
    }
  }
  return false;
}

// The headers from the cursor column on, as many columns as fit, and the 17
// rows of the table under them; the arrow stays on its row.
void DrawTable(BrowseState& st) {
  scr::ScrollWindow(kTableLeft, kHeaderRow, kTableRight, kHeaderRow, Settings.NormC, 0);
  st.firstShown = st.cursorColumn;
  st.lastShown = st.cursorColumn - 1;
  int x = kTableLeft;
  for (int f = st.cursorColumn; f <= db::Loaded.FieldCount; ++f) {
    const int w = st.width[f];
    if (x + w > kTableRight + 1) break;
    const PString name = TrimmedName(f);
    const PString header = IsNumberType(db::Loaded.FieldList[f].Type) ? scr::PadLeft(name, ' ', w)
                                                                      : scr::PadRight(name, ' ', w);
    scr::WriteAt(x, kHeaderRow, Settings.NormC, header);
    st.lastShown = f;
    x += w + kColumnGap;
    if (x >= kTableRight) break;
  }
  if (st.lastShown < st.firstShown) {
    // A field wider than the whole table is shown cut to the table's width.
    st.width[st.cursorColumn] = kTableRight - kTableLeft + 1;
    scr::WriteAt(kTableLeft, kHeaderRow, Settings.NormC,
                 scr::PadRight(TrimmedName(st.cursorColumn), ' ', st.width[st.cursorColumn]));
    st.lastShown = st.cursorColumn;
  }

  const int arrowRow = st.row;
  Move(st, kTopRow - st.row, false, false);
  Move(st, kTableRows - 1, true, false);
  Move(st, arrowRow - st.row, false, false);
}

void WriteLegends() {
  scr::ScrollWindow(1, 22, 80, 23, Settings.NormC, 0);
  auto write = [](int row, const Legend& legend) {
    scr::WriteAt(legend.column, row, Settings.NormC, legend.key);
    scr::WriteAt(legend.column + static_cast<int>(PString(legend.key).size()), row, Settings.LowC,
                 legend.text);
  };
  for (const Legend& legend : kLegends22) write(22, legend);
  for (const Legend& legend : kLegends23) write(23, legend);
}

void WriteSearchLine(const BrowseState& st) {
  scr::ShowHelpLine("SEARCHES: " + NameWithoutTrailingBlanks(st.primaryField) + "=\"" +
                    st.primaryText + "\"   " + NameWithoutTrailingBlanks(st.secondaryField) +
                    "=\"" + st.secondaryText + "\"");
  scr::WriteAt(kMatchColumn, kHelpRow, Settings.HelpC, RecordMatches(st) ? "  MATCH" : "NOMATCH");
}

// ---------------------------------------------------------------------------
// Keys
// ---------------------------------------------------------------------------

KeySet BrowseKeys() {
  return scr::KeysOf({kKeyEnter, kKeyEsc, kKeyF1, kKeyF2, kKeyF5, kKeyF6, kKeyUp, kKeyDown,
                      kKeyLeft, kKeyRight, kKeyPgUp, kKeyPgDn, kKeyCtrlLeft, kKeyCtrlRight,
                      kKeyCtrlHome, kKeyCtrlEnd});
}

// F1 and F2: asks for the search text of the field of the cursor column.
void AskSearch(BrowseState& st, bool primary) {
  int& field = primary ? st.primaryField : st.secondaryField;
  PString& text = primary ? st.primaryText : st.secondaryText;
  field = st.cursorColumn;
  scr::ShowMessage(Settings.NormC, "");
  std::array<std::uint8_t, kSearchWidth + 1> value{};
  db::StorePString(value.data(), scr::PadRight(text, ' ', kSearchWidth), kSearchWidth);
  const PString prompt = PString(primary ? " Primary Search for " : " Secondary Search for ") +
                         NameWithoutTrailingBlanks(field) + ": ";
  db::PromptForValue(value.data(), prompt, 'A', 1, kMessageRow, kSearchWidth, 0, Settings.InvC,
                     db::kCaseUpper, scr::TextKeys());
  text =
      scr::StripTrailing(scr::StripLeading(db::LoadPString(value.data(), kSearchWidth), ' '), ' ');
}

// F5 and F6: searches from the record after (before) the current one.
void Search(BrowseState& st, int direction) {
  if (st.primaryText.empty()) return;
  scr::ShowMessage(Settings.NormC,
                   direction < 0 ? "Searching backward...." : "Searching forward....");
  if (!Move(st, direction, true, true)) scr::Beep();
}

}  // namespace

bool Browse(bool show) {
  assert(db::Loaded.DatabaseOpen);
  WriteStatusLine();
  if (db::Loaded.RecordsInUse <= 0 || db::Loaded.FieldCount < 1) return false;

  BrowseState st;
  std::int32_t remembered = db::Loaded.CurrentRecordNumber;
  const int rememberedScreen = db::Loaded.CurrentScreen;
  if (db::Loaded.FieldCount < 2) st.secondaryField = db::Loaded.FieldCount;
  for (int f = 1; f <= db::Loaded.FieldCount; ++f) {
    st.width[f] =
        std::max<int>(db::Loaded.FieldList[f].Width, static_cast<int>(TrimmedName(f).size()));
  }
  scr::DrawBox(1, 2, 80, 21, Settings.NormC, 1, 0, "");
  st.row = kTopRow;
  DrawTable(st);
  WriteLegends();

  const KeySet keys = BrowseKeys();
  KeyCode key = 0;
  while (key != kKeyEnter && key != kKeyEsc) {
    WriteSearchLine(st);
    if (st.cursorColumn != st.firstShown) DrawTable(st);
    DrawArrow(st);
    WriteStatusLine();
    key = scr::GetKey(keys, scr::kCursorHidden);
    switch (key) {
      case kKeyEsc:
        db::Loaded.CurrentRecordNumber = remembered;
        break;
      case kKeyEnter:
        remembered = db::Loaded.CurrentRecordNumber;
        break;
      case kKeyF1:
      case kKeyF2:
        AskSearch(st, key == kKeyF1);
        break;
      case kKeyF5:
        Search(st, -1);
        break;
      case kKeyF6:
        Search(st, +1);
        break;
      case kKeyLeft:
        st.cursorColumn = std::max(1, st.cursorColumn - 1);
        break;
      case kKeyRight:
        st.cursorColumn = std::min<int>(db::Loaded.FieldCount, st.cursorColumn + 1);
        break;
      case kKeyCtrlLeft:
        st.cursorColumn = 1;
        break;
      case kKeyCtrlRight:
        st.cursorColumn = db::Loaded.FieldCount;
        break;
      case kKeyUp:
        Move(st, -1, st.row == kTopRow, false);
        break;
      case kKeyDown:
        Move(st, +1, st.row == kBottomRow, false);
        break;
      case kKeyPgUp:
        Move(st, -kTableRows, true, false);
        break;
      case kKeyPgDn:
        Move(st, +kTableRows, true, false);
        break;
      case kKeyCtrlHome:
        FirstRecord(false);
        st.row = kTopRow;
        Move(st, kTableRows - 1, true, false);
        Move(st, -kTableRows, false, false);
        break;
      case kKeyCtrlEnd:
        if (db::Loaded.RecordsInUse < kTableRows) {
          Move(st, +kTableRows, true, false);
        } else {
          LastRecord(false);
          st.row = kBottomRow;
          Move(st, -(kTableRows - 1), false, false);
          Move(st, +kTableRows, true, false);
        }
        break;
      default:
        break;
    }
  }

  GoToRecord(db::Loaded.CurrentRecordNumber, false);
  if (show) {
    scr::ShowCommandArea(scr::Menu.MenuContext);
    db::Loaded.CurrentScreen = 0;
    ShowScreen(rememberedScreen);
  }
  return key == kKeyEnter;
}

}  // namespace koru::workbench
