// The field editor and the form services built on it.
//
// EditField edits one value of one field in place on the screen, at the
// field's column and row, under the field's accepted characters, width, case
// rule and edit mask, and hands back the key that ended the edit. It turns
// the text back into the stored value with the rules of field_types.h and
// refuses values that are out of range, impossible or missing. Every place
// where the user types a value goes through it: record forms, search
// prompts, the setup screen, finance scenarios, standard entries and label
// options. PromptForValue asks one value in a small box; MakeFieldDef builds
// a field definition in memory for screens that are not databases;
// MoveToField moves from field to field over the form screens.
//
// Edit masks: D, P, S and T texts have literal positions (counted from 1)
// that the cursor skips and that cannot be typed over, deleted or
// back-spaced:
//
//   TYPE  LITERAL POSITIONS   TEXT
//   D     3, 6                00/00/0000
//   P     1, 5, 6, 10         (000) 000-0000
//   S     4, 7                000-00-0000
//   T     3, 7, 8             00:00a
//
// Numbers (B, H, I, R, W) are always typed over, never inserted into. In B,
// I, R and W a fresh entry replaces the value: when the first key of an edit
// (Ins aside) is a character typed at the first editable position, the text
// is blanked first, so typing 100 over 0.00 gives 100. Once the cursor has
// moved or a character was deleted, typing goes over the text in place.
#pragma once

#include <cstdint>

#include "dbengine/definition.h"
#include "platform/types.h"

namespace koru::dbengine {

// Editor modes: which extra keys end an edit.
constexpr int kEditSetup = 0;   // F8, F10, Up, Down, PgUp, PgDn
constexpr int kEditUpdate = 1;  // F5, F6, F8, F10, Up, Down, PgUp, PgDn
constexpr int kEditEnter = 2;   // F6, F8, F10, Up, Down, PgUp, PgDn
constexpr int kEditPrompt = 3;  // none; the cursor never leaves the field
constexpr int kEditLabels = 4;  // Up, Down

// Edits the value of field (its Size bytes at value) at the field's column
// and row in colour. In every mode the editor takes the accepted characters,
// Backspace, Enter, Esc, Left, Right, Ins, Del, Ctrl-Left, Ctrl-Right, the
// caller's extraKeys (which end the edit), F1 in D fields (today) and F2 in
// T fields (now), plus the keys of its mode. On return exitKey is the key
// that ended the edit, or 0 when the value was refused or a mandatory field
// was left blank (the message has been shown; edit the same field again).
// value holds the stored form of the edited text, unless the edit ended with
// Esc or the text was refused; then it is as before. The display text of the
// value is written back at the field.
void EditField(std::uint8_t* value, KeyCode& exitKey, const FieldDef& field, int mode,
               std::uint8_t colour, const KeySet& extraKeys);

// Asks for one value in a box at (column, row): the prompt, then the value
// edited in overwrite mode (mode 3). value holds the stored form of a value
// of type and width (FieldBytesNeeded bytes). The rows under the box are put
// back. Returns false when the user pressed Esc.
bool PromptForValue(std::uint8_t* value, const PString& prompt, char type, int column, int row,
                    int width, int decimals, std::uint8_t colour, char caseRule,
                    const KeySet& accepted);

// Fills every field of def from the arguments, in order. The name is cut to
// 10 characters and not padded; the action text is cut to 50.
void MakeFieldDef(FieldDef& def, const PString& name, char type, int width, int decimals,
                  int column, int row, int screen, int size, int offset, char caseRule,
                  bool mandatory, bool displayOnly, char keyKind, const KeySet& accepted,
                  const PString& action, bool lastField);

// Moves field (a number 1..FieldCount) to the next stop after an edit ended
// with key: Enter and Down step forwards, Up and Left backwards (wrapping);
// PgDn and PgUp change the form screen first. Stops are the fields of
// CurrentScreen that are not display-only; on a screen without one the field
// stays. Any other key, 0 and Esc leave the field where it is. Works on
// FieldList, FieldCount, CurrentScreen and ScreenCount. Screens are changed
// through Hooks.ShowScreen (dbengine/hooks.h), or ShowFormScreen without it.
void MoveToField(int& field, KeyCode key);

// Shows form screen s of the loaded definition: when s is another valid
// screen it becomes CurrentScreen and its image is restored (rows 2-21);
// then the display text of every field on CurrentScreen is written from
// CurrentRecord in InvC. Returns true when one of them is not display-only.
bool ShowFormScreen(int s);

}  // namespace koru::dbengine
