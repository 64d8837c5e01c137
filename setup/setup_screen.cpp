#include "setup/setup_screen.h"

#include <cassert>
#include <cstring>
#include <utility>

#include "dbengine/definition.h"
#include "dbengine/field_editor.h"
#include "dbengine/globals.h"
#include "platform/key_codes.h"
#include "screen/convert.h"
#include "screen/keys.h"
#include "screen/menus.h"
#include "screen/screen.h"
#include "screen/settings.h"
#include "setup/settings_file.h"

namespace koru::setup {

namespace {

namespace db = dbengine;
using screen::Settings;

constexpr std::uint8_t kBlinkBit = 0x80;
constexpr std::uint8_t kBlack = 0x00;
constexpr int kFirstRow = 2, kLastRow = 21;
constexpr int kBeeperField = 8;
constexpr int kLastField = 16;

// Working-copy offsets of the colours (as in screen::SettingsBlock).
enum ColourOffset { kBackC = 0, kLowC, kNormC, kInvC, kHeadC, kErrorC, kHelpC };

// One field of the setup screen.
struct SetupField {
  const char* name;
  char type;
  int width;
  int column;
  int row;
  int offset;
  int size;
  char caseRule;
};

// Field number f is entry f - 1. Offsets must match SettingsBlock, each being the previous offset
// plus size: DefRAdd2 lies at 11 + 31 = 42. The order matters too, since the colours are
// recognised as the first fields, the beeper as field 8 and the printer type as field 10.
constexpr SetupField kFields[kSetupFields] = {
    {"BackC", 'H', 2, 18, 5, 0, 1, 'U'},        {"LowC", 'H', 2, 18, 6, 1, 1, 'U'},
    {"NormC", 'H', 2, 18, 7, 2, 1, 'U'},        {"InvC", 'H', 2, 18, 8, 3, 1, 'U'},
    {"HeadC", 'H', 2, 18, 9, 4, 1, 'U'},        {"ErrorC", 'H', 2, 18, 10, 5, 1, 'U'},
    {"HelpC", 'H', 2, 18, 11, 6, 1, 'U'},       {"Beeper", 'Y', 1, 19, 14, 7, 1, 'U'},
    {"Chime", 'Y', 1, 19, 15, 8, 1, 'U'},       {"DefPrt", 'B', 1, 19, 17, 9, 1, 'E'},
    {"DefLPort", 'B', 1, 38, 17, 10, 1, 'E'},   {"DefRAdd1", 'A', 30, 47, 5, 11, 31, 'E'},
    {"DefRAdd2", 'A', 30, 47, 6, 42, 31, 'E'},  {"DefRAdd3", 'A', 30, 47, 7, 73, 31, 'E'},
    {"DefRAdd4", 'A', 30, 47, 8, 104, 31, 'E'}, {"DefRAdd5", 'A', 30, 47, 9, 135, 31, 'E'},
};

// The texts between the frame characters: (column, text) pairs per row.
struct Label {
  int row;
  int column;
  const char* text;
};
constexpr Label kLabels[] = {
    {4, 51, "DEFAULT RETURN ADDRESS"},
    {5, 6, "BACKGROUND"},
    {6, 6, "LOW TEXT"},
    {7, 6, "NORM TEXT"},
    {8, 6, "INV TEXT"},
    {9, 6, "HEADLINE"},
    {10, 6, "ERROR TEXT"},
    {11, 6, "HELP LINE"},
    {14, 6, "BEEPER ON?"},
    {15, 6, "HOUR CHIME?"},
    {17, 6, "DEF PRINTER"},
    {17, 26, "LABEL PORT"},
    {18, 6, "1=IBM Graphics"},
    {18, 26, "1=LPT1"},
    {19, 6, "2=HP Laserjet"},
    {19, 26, "2=LPT2"},
    {20, 6, "3=Toshiba"},
};

std::uint8_t* Work() { return db::Loaded.CurrentRecord; }

KeySet AcceptedOf(int f) {
  switch (kFields[f - 1].type) {
    case 'H':
      return screen::KeyRange('0', '9') | screen::KeyRange('A', 'F') | screen::KeyRange('a', 'f');
    case 'Y':
      return screen::KeysOf({'Y', 'N', 'y', 'n'});
    case 'B':
      return f == 10 ? screen::KeyRange('1', '3') : screen::KeyRange('1', '2');
    default:
      return screen::TextKeys();
  }
}

void PaintScreen() {
  const std::uint8_t norm = Settings.NormC;
  for (int row = kFirstRow; row <= kLastRow; ++row) {
    PString line;
    if (row == kFirstRow) {
      line = "\xC9" + PString(78, '\xCD') + "\xBB";
    } else if (row == kLastRow) {
      line = "\xC8" + PString(78, '\xCD') + "\xBC";
    } else {
      line = "\xBA" + PString(78, ' ') + "\xBA";
      for (const Label& label : kLabels) {
        // Columns count from 1 and string positions from 0, hence the - 1. Replacing as many
        // blanks as the text is long keeps the right frame character in column 80.
        if (label.row == row) line.replace(label.column - 1, std::strlen(label.text), label.text);
      }
    }
    screen::WriteAt(1, row, norm, line);
  }
}

void DefineFields(bool mono) {
  for (int f = 1; f <= kSetupFields; ++f) {
    const SetupField& s = kFields[f - 1];
    const bool lockedColour = mono && f <= kColourFields;
    db::MakeFieldDef(db::Loaded.FieldList[f], s.name, s.type, s.width, 0, s.column, s.row, 1,
                     s.size, s.offset, s.caseRule, false, lockedColour, db::kNotKey, AcceptedOf(f),
                     "", f == kSetupFields);
  }
  const db::FieldDef blank = db::BlankFieldDef();
  for (int f = kSetupFields + 1; f <= db::kMaxFields; ++f) db::Loaded.FieldList[f] = blank;
  db::Loaded.FieldCount = kSetupFields;
  db::Loaded.ScreenCount = 1;
  db::Loaded.CurrentScreen = 1;
  db::Loaded.OrderField = 0;
  db::Loaded.ShowStatusLine = false;
}

void ShowValue(int f, std::uint8_t attr) {
  const SetupField& s = kFields[f - 1];
  screen::WriteAt(s.column, s.row, attr,
                  screen::FormatFieldValue(Work() + s.offset, s.width, 0, s.type,
                                           static_cast<std::size_t>(s.size)));
}

}  // namespace

// Low text keeps to the dark foregrounds and normal text to the bright ones, both on the chosen
// background: with backC 1, LowC runs 16-23 and NormC 24-31.
void ColourRange(int field, int backC, int& lowest, int& highest) {
  switch (field) {
    case 1:
      lowest = 0;
      highest = 7;
      break;
    case 2:
      lowest = backC * 16;
      highest = backC * 16 + 7;
      break;
    case 3:
      lowest = backC * 16 + 8;
      highest = backC * 16 + 15;
      break;
    default:  // InvC follows LowC; the others take any attribute
      lowest = 0;
      highest = 255;
      break;
  }
}

// Draws with the working copy's attributes, not those in Settings, so a colour can be judged
// before it is saved.
void ShowColourSample() {
  const std::uint8_t* w = Work();
  screen::ScrollWindow(23, 4, 39, 12, kBlack, 0);
  screen::WriteAt(25, 5, w[kHeadC], "Headline Text");
  screen::DrawBox(25, 6, 37, 9, w[kNormC], 2, 0, "");
  screen::WriteAt(27, 7, w[kLowC], "Low text");
  screen::WriteAt(27, 8, w[kNormC], "Norm text");
  screen::WriteAt(25, 10, w[kLowC], " Menu Items  ");
  screen::WriteAt(26, 10, w[kNormC], "M");
  screen::WriteAt(31, 10, w[kNormC], "I");
  screen::WriteAt(25, 11, w[kHelpC], " Help Text   ");
}

// Left and Right change the value and stay in the loop; the other accepted keys end it and are
// returned for the caller to act on.
KeyCode SelectColour(int field) {
  screen::ShowCommandArea(screen::kColourSelectionContext);
  const SetupField& s = kFields[field - 1];
  std::uint8_t* w = Work();
  screen::WriteAt(s.column - 1, s.row, Settings.NormC | kBlinkBit, "*");
  const KeySet keys =
      screen::KeysOf({kKeyEnter, kKeyEsc, kKeyF10, kKeyUp, kKeyLeft, kKeyRight, kKeyDown});
  KeyCode key;
  do {
    key = screen::GetKey(keys, screen::kCursorHidden);
    int lowest = 0, highest = 0;
    ColourRange(field, w[kBackC], lowest, highest);
    int value = w[s.offset];
    // Steps wrap at the ends of the range: on background 1, Left from LowC 16 gives 23. A value
    // outside its range is also brought back to one end when stepped past it.
    if (key == kKeyLeft) value = value <= lowest ? highest : value - 1;
    if (key == kKeyRight) value = value >= highest ? lowest : value + 1;
    w[s.offset] = static_cast<std::uint8_t>(value);
    if (field == 1) {
      // The foregrounds keep their colour on the new background.
      w[kLowC] = static_cast<std::uint8_t>(w[kBackC] * 16 + w[kLowC] % 16);
      w[kNormC] = static_cast<std::uint8_t>(w[kBackC] * 16 + w[kNormC] % 16);
    }
    // Swaps the two halves of LowC, so 0x17 gives 0x71. This runs after every key, so InvC cannot
    // be set on its own.
    w[kInvC] = static_cast<std::uint8_t>(w[kLowC] / 16 + (w[kLowC] % 16) * 16);
    // One step can alter several colours, as a new background changes LowC, NormC and InvC, so all
    // the values are redrawn.
    for (int f = 1; f <= kColourFields; ++f) ShowValue(f, Settings.InvC);
    ShowColourSample();
  } while (key != kKeyEnter && key != kKeyEsc && key != kKeyF10 && key != kKeyUp &&
           key != kKeyDown);
  screen::WriteAt(s.column - 1, s.row, Settings.NormC, " ");
  return key;
}

void SetupScreen() {
  assert(dbengine::Loaded.CurrentRecord != nullptr && dbengine::Loaded.SavedRecord != nullptr);
  PaintScreen();
  const bool mono = screen::Display.MonoDisplay;
  DefineFields(mono);
  std::memset(Work(), 0, db::kRecordBufferBytes);
  std::memcpy(Work(), &Settings, screen::kSettingsBytes);
  const screen::SettingsBlock before = Settings;
  for (int f = 1; f <= kSetupFields; ++f) ShowValue(f, Settings.InvC);
  ShowColourSample();

  int field = 1;
  if (mono) {
    screen::WriteAt(8, 4, Settings.NormC, kMonoNotice);
    field = kBeeperField;
  }

  KeyCode key = 0;
  do {
    if (field <= kColourFields) {
      key = SelectColour(field);
    } else {
      if (field == kBeeperField || field == kLastField) {
        screen::ShowCommandArea(screen::kScreenFieldsContext);
      }
      const db::FieldDef& def = db::Loaded.FieldList[field];
      db::EditField(Work() + def.Offset, key, def, db::kEditSetup, Settings.InvC, KeySet());
    }
    if (key != kKeyEsc) db::MoveToField(field, key);
  } while (key != kKeyEsc && key != kKeyF10);

  if (key == kKeyF10) {
    std::memcpy(&Settings, Work(), screen::kSettingsBytes);
    SaveSettings(&before);
  }
  // The field list was only borrowed: no database definition is loaded now.
  db::Loaded.FieldCount = 0;
  db::Loaded.CurrentScreen = 0;
}

}  // namespace koru::setup
