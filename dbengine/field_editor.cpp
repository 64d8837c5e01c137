#include "dbengine/field_editor.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "dbengine/field_types.h"
#include "dbengine/hooks.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "screen/convert.h"
#include "screen/keys.h"
#include "screen/messages.h"
#include "screen/screen.h"
#include "screen/settings.h"

namespace koru::dbengine {

namespace {

using screen::Settings;

constexpr std::uint8_t kBlinkBit = 0x80;
constexpr int kInsertColumn = 70;  // "Insert On " / "Insert Off" on the menu bar row
constexpr int kInsertRow = 22;
constexpr int kMessageRow = 24;

// ---------------------------------------------------------------------------
// Edit masks
// ---------------------------------------------------------------------------

// True when position pos (from 1) of a field of this type is a fixed
// character of its mask.
bool IsLiteral(char type, int pos) {
  switch (type) {
    case 'D':
      return pos == 3 || pos == 6;
    case 'P':
      return pos == 1 || pos == 5 || pos == 6 || pos == 10;
    case 'S':
      return pos == 4 || pos == 7;
    case 'T':
      return pos == 3 || pos == 7 || pos == 8;
    default:
      return false;
  }
}

bool HasMask(char type) { return type == 'D' || type == 'P' || type == 'S' || type == 'T'; }

// Number types are always typed over, never inserted into.
bool AlwaysOverwrite(char type) {
  return type == 'B' || type == 'H' || type == 'I' || type == 'R' || type == 'W';
}

// Number types whose text a fresh entry replaces: typing 100 over "0.00"
// must give 100, not 1000.00 from the old digits left behind the new ones.
bool FreshEntryBlanks(char type) {
  return type == 'B' || type == 'I' || type == 'R' || type == 'W';
}

// ---------------------------------------------------------------------------
// The state of one edit
// ---------------------------------------------------------------------------

struct Editor {
  const FieldDef* field;
  int mode;
  std::uint8_t colour;
  PString text;  // at least width characters; positions 1..width are edited
  int width;
  int pos;    // cursor position from 1
  int first;  // first editable position
  int last;   // last editable position (below first when there is none)
};

// One editable position further in direction dir (+1 or -1), skipping the
// mask's fixed characters.
int StepPosition(const Editor& ed, int pos, int dir) {
  pos += dir;
  if (HasMask(ed.field->Type)) {
    while (pos >= 1 && pos <= ed.width && IsLiteral(ed.field->Type, pos)) pos += dir;
  }
  return pos;
}

void ShowText(const Editor& ed) {
  screen::WriteAt(ed.field->Column, ed.field->Row, ed.colour, ed.text);
}

// Deletes the character at pos; the characters after it up to the width
// close up and a blank fills the last position.
void DeleteAt(Editor& ed, int pos) {
  if (pos < 1 || pos > ed.width) return;
  for (int i = pos; i < ed.width; ++i) ed.text[i - 1] = ed.text[i];
  ed.text[ed.width - 1] = ' ';
}

// Puts c at pos, moving the characters from pos on one place right; the
// character at the width drops out.
void InsertAt(Editor& ed, int pos, char c) {
  if (pos < 1 || pos > ed.width) return;
  for (int i = ed.width; i > pos; --i) ed.text[i - 1] = ed.text[i - 2];
  ed.text[pos - 1] = c;
}

// The case rule works on every letter the set holds in both cases (ü and Ü
// as well as u and U).
char ApplyCaseRule(std::uint8_t c, char rule) {
  if (rule == kCaseLower) c = platform::Cp437Lower(c);
  if (rule == kCaseUpper) c = platform::Cp437Upper(c);
  return static_cast<char>(c);
}

// The keys a mode adds to those every edit takes.
KeySet ModeKeys(int mode) {
  switch (mode) {
    case kEditSetup:
      return screen::KeysOf({kKeyF8, kKeyF10, kKeyUp, kKeyDown, kKeyPgUp, kKeyPgDn});
    case kEditUpdate:
      return screen::KeysOf(
          {kKeyF5, kKeyF6, kKeyF8, kKeyF10, kKeyUp, kKeyDown, kKeyPgUp, kKeyPgDn});
    case kEditEnter:
      return screen::KeysOf({kKeyF6, kKeyF8, kKeyF10, kKeyUp, kKeyDown, kKeyPgUp, kKeyPgDn});
    case kEditLabels:
      return screen::KeysOf({kKeyUp, kKeyDown});
    default:
      return KeySet();
  }
}

// The editor's own keys for this field and mode.
KeySet ControlKeys(const FieldDef& field, int mode) {
  KeySet keys = screen::KeysOf({kKeyBackspace, kKeyEnter, kKeyEsc, kKeyLeft, kKeyRight, kKeyIns,
                                kKeyDel, kKeyCtrlLeft, kKeyCtrlRight});
  keys |= ModeKeys(mode);
  if (field.Type == 'D') keys.set(kKeyF1);
  if (field.Type == 'T') keys.set(kKeyF2);
  return keys;
}

// Keys that end the edit with themselves as the exit key.
bool EndsWithKey(KeyCode key) {
  switch (key) {
    case kKeyEsc:
    case kKeyF3:
    case kKeyF4:
    case kKeyF5:
    case kKeyF6:
    case kKeyF7:
    case kKeyF9:
    case kKeyF10:
    case kKeyUp:
    case kKeyDown:
    case kKeyPgUp:
    case kKeyPgDn:
      return true;
    default:
      return false;
  }
}

// The text that replaces the edit text (F8, F1, F2), kept at least as long
// as the width.
void ReplaceText(Editor& ed, const PString& text) {
  ed.text = screen::PadRight(text, ' ', ed.width);
}

// Moves the cursor after a typed character or Right; returns true when it
// has left the field (which ends the edit, except in a prompt box).
bool AdvanceCursor(Editor& ed) {
  ed.pos = StepPosition(ed, ed.pos, +1);
  if (ed.pos <= ed.last) return false;
  if (ed.mode == kEditPrompt) {
    ed.pos = std::max(ed.last, ed.first);
    return false;
  }
  return true;
}

// Ctrl-Right: the end of the text typed so far.
int EndOfText(const Editor& ed) {
  if (HasMask(ed.field->Type)) return ed.last;
  int lastChar = 0;
  for (int i = 1; i <= ed.width; ++i) {
    if (ed.text[i - 1] != ' ') lastChar = i;
  }
  if (lastChar == 0) return 1;
  return std::min(lastChar + 1, ed.width);
}

// ---------------------------------------------------------------------------
// Form screens
// ---------------------------------------------------------------------------

// MoveToField changes screens through the engine's ShowScreen hook, which
// adds what the database menu shows with a form screen.
bool ShowScreenOf(int s) { return Hooks.ShowScreen ? Hooks.ShowScreen(s) : ShowFormScreen(s); }

bool IsStop(int f) {
  const FieldDef& field = Loaded.FieldList[f];
  return field.Screen == Loaded.CurrentScreen && field.DisplayOnly == 0;
}

bool ScreenHasStop() {
  for (int f = 1; f <= Loaded.FieldCount; ++f) {
    if (IsStop(f)) return true;
  }
  return false;
}

// Steps field in direction dir, wrapping over 1..FieldCount, to the next
// stop of the screen on display; stays when that screen has none.
void StepToStop(int& field, int dir) {
  if (Loaded.FieldCount == 0 || !ScreenHasStop()) return;
  int f = std::clamp(field, 0, static_cast<int>(Loaded.FieldCount));
  do {
    if (dir > 0) {
      f = f >= Loaded.FieldCount ? 1 : f + 1;
    } else {
      f = f <= 1 ? Loaded.FieldCount : f - 1;
    }
  } while (!IsStop(f));
  field = f;
}

// The screen a PgDn or PgUp leads to from the one on display; 0 when there
// is none in that direction.
int ScreenAfter(KeyCode key) {
  int s = key == kKeyPgDn ? Loaded.CurrentScreen + 1 : Loaded.CurrentScreen - 1;
  return s >= 1 && s <= Loaded.ScreenCount ? s : 0;
}

// PgDn or PgUp: changes the screen, insisting on one the cursor can stop on.
void ChangeScreen(int& field, KeyCode key) {
  int s = ScreenAfter(key);
  if (s == 0) return;
  bool hasStop = ShowScreenOf(s);
  while (!hasStop) {
    std::array<std::uint8_t, screen::kRowBytes> row{};
    screen::SaveRows(kMessageRow, 1, row.data());
    screen::ShowMessage(Settings.LowC,
                        "Current screen has no update fields, press [PgUp] or [PgDn] to continue");
    key = screen::GetKey(screen::KeysOf({kKeyPgUp, kKeyPgDn}), screen::kCursorHidden);
    screen::RestoreRows(kMessageRow, 1, row.data());
    s = ScreenAfter(key);
    if (s != 0) hasStop = ShowScreenOf(s);
  }
  StepToStop(field, key == kKeyPgDn ? +1 : -1);
}

}  // namespace

// ---------------------------------------------------------------------------
// EditField
// ---------------------------------------------------------------------------

void EditField(std::uint8_t* value, KeyCode& exitKey, const FieldDef& field, int mode,
               std::uint8_t colour, const KeySet& extraKeys) {
  Editor ed{&field, mode, colour, PString(), field.Width, 1, 1, field.Width};
  ReplaceText(ed, EditText(value, field));
  ShowText(ed);
  exitKey = kKeyEnter;

  // The blinking "*" left of the field marks the one being edited.
  bool marked = false;
  if (mode != kEditPrompt && field.Column > 1) {
    std::uint8_t left = screen::ReadCell(field.Column - 1, field.Row) & 0xFF;
    if (left == 0 || left == ' ' || left == 0xFF) {
      screen::WriteAt(field.Column - 1, field.Row, Settings.NormC | kBlinkBit, "*");
      marked = true;
    }
  }

  while (ed.first <= ed.width && IsLiteral(field.Type, ed.first)) ++ed.first;
  while (ed.last >= 1 && IsLiteral(field.Type, ed.last)) --ed.last;
  ed.pos = ed.first;

  const KeySet control = ControlKeys(field, mode);
  const KeySet accepted = AcceptedKeys(field);
  const KeySet allowed = control | accepted | extraKeys;
  const bool mask = HasMask(field.Type);

  // True until the user has done anything but switch insert: the first
  // character typed at the first position of a number then starts a new
  // value instead of typing over part of the old one.
  bool fresh = FreshEntryBlanks(field.Type);
  bool done = false;
  while (!done) {
    if (mode <= kEditEnter) {
      screen::WriteAt(kInsertColumn, kInsertRow, Settings.InvC,
                      screen::InsertActive() ? "Insert On " : "Insert Off");
    }
    platform::SetCursorPosition(field.Column + ed.pos - 1, field.Row);
    KeyCode key = screen::GetKey(allowed, screen::kCursorUnderline);
    if (fresh && accepted[key] && !control[key] && ed.pos == ed.first) {
      ReplaceText(ed, PString());
    }
    if (key != kKeyIns) fresh = false;

    if (control[key]) {
      switch (key) {
        case kKeyEnter:
          done = true;
          break;
        case kKeyBackspace:
          if (!mask && ed.pos > ed.first) {
            ed.pos = StepPosition(ed, ed.pos, -1);
            DeleteAt(ed, ed.pos);
            ShowText(ed);
          }
          break;
        case kKeyDel:
          if (!mask) {
            DeleteAt(ed, ed.pos);
            ShowText(ed);
          }
          break;
        case kKeyLeft:
          ed.pos = StepPosition(ed, ed.pos, -1);
          if (ed.pos < ed.first) {
            if (mode == kEditPrompt) {
              ed.pos = ed.first;
            } else {
              exitKey = kKeyLeft;
              done = true;
            }
          }
          break;
        case kKeyRight:
          done = AdvanceCursor(ed);
          break;
        case kKeyCtrlLeft:
          ed.pos = ed.first;
          break;
        case kKeyCtrlRight:
          ed.pos = EndOfText(ed);
          break;
        case kKeyIns:
          screen::SetInsertActive(!screen::InsertActive());
          break;
        case kKeyF1:
          ReplaceText(ed, screen::Clock.TodayText);
          done = true;
          break;
        case kKeyF2:
          ReplaceText(ed, screen::Clock.NowText);
          done = true;
          break;
        case kKeyF8:
          ReplaceText(ed, BlankEditText(field, ed.text));
          ShowText(ed);
          ed.pos = ed.first;
          break;
        default:
          if (EndsWithKey(key)) {
            exitKey = key;
            done = true;
          }
          break;
      }
    } else if (accepted[key]) {
      char c = ApplyCaseRule(CharacterOfKey(key), field.CaseRule);
      if (ed.pos >= 1 && ed.pos <= ed.width) {
        if (AlwaysOverwrite(field.Type) || !screen::InsertActive() || mask) {
          ed.text[ed.pos - 1] = c;
        } else {
          InsertAt(ed, ed.pos, c);
        }
        ShowText(ed);
      }
      done = AdvanceCursor(ed);
    } else {
      // One of the caller's own keys: it ends the edit and is handed back.
      exitKey = key;
      done = true;
    }
  }

  if (exitKey != kKeyEsc) {
    if (StoreEditText(ed.text, field, value) == StoreStatus::kRefused) exitKey = 0;
  }
  if (exitKey != kKeyEsc && exitKey != 0 && !FieldEntered(value, field)) {
    screen::PressAnyKey("Entry must be made here");
    exitKey = 0;
  }
  if (marked) screen::WriteAt(field.Column - 1, field.Row, Settings.LowC, " ");
  screen::WriteAt(field.Column, field.Row, colour, DisplayText(value, field));
}

// ---------------------------------------------------------------------------
// PromptForValue
// ---------------------------------------------------------------------------

bool PromptForValue(std::uint8_t* value, const PString& prompt, char type, int column, int row,
                    int width, int decimals, std::uint8_t colour, char caseRule,
                    const KeySet& accepted) {
  const int promptLength = static_cast<int>(prompt.size());
  const int size = std::min(FieldBytesNeeded(type, width), 255);
  FieldDef def;
  MakeFieldDef(def, " ", type, width, decimals, column + promptLength, row, 1, size, 0, caseRule,
               false, false, kNotKey, accepted, "", false);

  std::array<std::uint8_t, 3 * screen::kRowBytes> saved{};
  int firstRow = row;
  int rowCount = 1;
  if (row == 1 || row == screen::kRows || column == 1) {
    screen::SaveRows(firstRow, rowCount, saved.data());
    screen::DrawBox(column, row, column + promptLength + width, row, Settings.NormC, 0, 0, prompt);
  } else {
    firstRow = row - 1;
    rowCount = 3;
    screen::SaveRows(firstRow, rowCount, saved.data());
    screen::DrawBox(column - 2, row - 1, column + promptLength + width + 1, row + 1, Settings.NormC,
                    1, 0, "");
    screen::WriteAt(column, row, Settings.NormC, prompt);
  }

  // The answer is typed over, never inserted.
  const bool insertWas = screen::InsertActive();
  if (insertWas) screen::SetInsertActive(false);
  KeyCode exitKey = 0;
  EditField(value, exitKey, def, kEditPrompt, colour, KeySet());
  if (screen::InsertActive() != insertWas) screen::SetInsertActive(insertWas);
  screen::RestoreRows(firstRow, rowCount, saved.data());
  return exitKey != kKeyEsc;
}

// ---------------------------------------------------------------------------
// MakeFieldDef
// ---------------------------------------------------------------------------

void MakeFieldDef(FieldDef& def, const PString& name, char type, int width, int decimals,
                  int column, int row, int screen, int size, int offset, char caseRule,
                  bool mandatory, bool displayOnly, char keyKind, const KeySet& accepted,
                  const PString& action, bool lastField) {
  std::memset(&def, 0, sizeof def);
  SetFieldName(def, name);
  def.Type = type;
  def.Width = static_cast<std::uint8_t>(width);
  def.Decimals = static_cast<std::uint8_t>(decimals);
  def.Column = static_cast<std::uint8_t>(column);
  def.Row = static_cast<std::uint8_t>(row);
  def.Screen = static_cast<std::uint8_t>(screen);
  def.Size = static_cast<std::uint8_t>(size);
  def.Offset = static_cast<std::uint16_t>(offset);
  def.CaseRule = caseRule;
  def.Mandatory = mandatory ? 1 : 0;
  def.DisplayOnly = displayOnly ? 1 : 0;
  def.KeyKind = keyKind;
  SetAcceptedKeys(def, accepted);
  SetActionText(def, action);
  def.LastField = lastField ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Form screens and MoveToField
// ---------------------------------------------------------------------------

bool ShowFormScreen(int s) {
  if (s >= 1 && s <= Loaded.ScreenCount && s <= kMaxScreens && s != Loaded.CurrentScreen) {
    Loaded.CurrentScreen = static_cast<std::uint8_t>(s);
    if (Loaded.ScreenImages != nullptr) screen::RestoreRegion(ScreenImageOf(s));
  }
  bool editable = false;
  if (Loaded.FieldList == nullptr || Loaded.CurrentRecord == nullptr) return false;
  for (int f = 1; f <= Loaded.FieldCount; ++f) {
    const FieldDef& field = Loaded.FieldList[f];
    if (field.Screen != Loaded.CurrentScreen) continue;
    if (field.Offset + field.Size > kRecordBufferBytes) continue;
    screen::WriteAt(field.Column, field.Row, Settings.InvC,
                    DisplayText(Loaded.CurrentRecord + field.Offset, field));
    if (field.DisplayOnly == 0) editable = true;
  }
  return editable;
}

void MoveToField(int& field, KeyCode key) {
  if (Loaded.FieldList == nullptr) return;
  switch (key) {
    case kKeyEnter:
    case kKeyDown:
      StepToStop(field, +1);
      break;
    case kKeyUp:
    case kKeyLeft:
      StepToStop(field, -1);
      break;
    case kKeyPgDn:
    case kKeyPgUp:
      ChangeScreen(field, key);
      break;
    default:
      break;
  }
}

}  // namespace koru::dbengine
