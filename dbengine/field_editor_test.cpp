#include "dbengine/field_editor.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "dbengine/field_types.h"
#include "dbengine/hooks.h"
#include "platform/headless.h"
#include "screen/convert.h"
#include "screen/hooks.h"
#include "screen/keys.h"
#include "screen/real48.h"
#include "screen/screen.h"
#include "screen/settings.h"

namespace koru::dbengine {
namespace {

using platform::HeadlessSession;
using screen::Settings;
using Value = std::array<std::uint8_t, 256>;

// Screen columns and rows count from 1. Column 20 leaves column 19 free for the mark that the
// editor draws just left of the field.
constexpr int kCol = 20;
constexpr int kRow = 5;

// Builds an editable, non-key field at the fixed position. Size comes from FieldBytesNeeded, so
// the text helpers below can derive the capacity from it. Tests that need another case rule change
// the returned definition.
FieldDef Field(char type, int width, int decimals = 0, bool mandatory = false,
               KeySet accepted = screen::PrintableKeys()) {
  FieldDef def;
  MakeFieldDef(def, "TEST", type, width, decimals, kCol, kRow, 1, FieldBytesNeeded(type, width), 4,
               kCaseAsTyped, mandatory, false, kNotKey, accepted, "", false);
  return def;
}

// A stored text takes one byte more than its capacity for the length, hence Size - 1. A field of
// width 3 has Size 4 and holds 3 characters.
Value TextValue(const FieldDef& field, const std::string& text) {
  Value v{};
  StorePString(v.data(), text, field.Size - 1);
  return v;
}

std::string Text(const Value& v, const FieldDef& field) {
  return LoadPString(v.data(), field.Size - 1);
}

// One edit run inline: the keys are queued first, then EditField reads them.
// An edit that wants more keys than were queued ends the run with
// ProgramEnded, which the caller sees as a thrown exception.
struct Edit {
  // Starts at a value that no test expects, so an edit that failed to set the exit key could not
  // pass for 0 or Enter.
  KeyCode exitKey = 0xFF;
  int bells = 0;
  std::string row;  // the field's row after the edit
};

// The session lives just for this call, so each run starts on a fresh screen, and the bell count
// and the row must be copied out before it goes. The value is edited in place, which lets a test
// feed the result of one run into the next. The insert state carries over between runs.
Edit RunEdit(Value& value, const FieldDef& field, int mode, const std::string& keys,
             KeySet extra = KeySet()) {
  HeadlessSession session;
  session.PressKeys(keys);
  Edit edit;
  EditField(value.data(), edit.exitKey, field, mode, Settings.InvC, extra);
  edit.bells = session.Bells();
  edit.row = session.RowTrimmed(kRow);
  return edit;
}

// Takes int so that control and function key codes can be mixed with plain characters in one list;
// each code becomes one char of the key queue.
std::string Keys(std::initializer_list<int> codes) {
  std::string s;
  for (int c : codes) s += static_cast<char>(c);
  return s;
}

// Insert mode is global and survives the end of a session. Some tests switch it off, so it is set
// on both sides of each test; results such as "xabc" depend on it being on.
class FieldEditor : public ::testing::Test {
 protected:
  void SetUp() override { screen::SetInsertActive(true); }
  void TearDown() override { screen::SetInsertActive(true); }
};

// ---------------------------------------------------------------------------
// Masks, insert and overwrite
// ---------------------------------------------------------------------------

TEST_F(FieldEditor, DateCursorSkipsTheMaskAndCannotDeleteIt) {
  FieldDef d = Field('D', 10);
  Value v = TextValue(d, "00/00/0000");
  HeadlessSession session;
  KeyCode exitKey = 0;
  // The edit runs up to its first wait for a key and stays there, so cursor and text can be
  // checked between key presses.
  session.Start([&] { EditField(v.data(), exitKey, d, kEditEnter, Settings.InvC, KeySet()); });
  // Cursor column after each key: positions 1, 2, then 4 (3 is "/"), 5, 7.
  EXPECT_EQ(session.CursorPosition(), std::make_pair(kCol, kRow));
  session.Press('0');
  EXPECT_EQ(session.CursorPosition().first, kCol + 1);
  session.Press('7');
  EXPECT_EQ(session.CursorPosition().first, kCol + 3);
  session.Press('0');
  EXPECT_EQ(session.CursorPosition().first, kCol + 4);
  session.Press('4');
  EXPECT_EQ(session.CursorPosition().first, kCol + 6);
  // The cursor is at position 7 with the literal slash at 6 before it, so Backspace has nothing it
  // may remove and the cursor stays.
  session.Press(kKeyBackspace, kKeyDel);
  EXPECT_EQ(session.Text(kCol, kRow, 10), "07/04/0000");
  EXPECT_EQ(session.CursorPosition().first, kCol + 6);
  // Left jumps from position 7 over the slash at 6 to position 5, which is column kCol + 4.
  session.Press(kKeyLeft);
  EXPECT_EQ(session.CursorPosition().first, kCol + 4);
  // The 4 goes over the day's second digit at position 5, the cursor skips 6, and 1990 fills
  // positions 7 to 10. No Enter is needed.
  session.Type("41990");
  ASSERT_TRUE(session.Ended()) << "typing the last position ends the edit";
  session.Finish();
  EXPECT_EQ(exitKey, kKeyEnter);
  EXPECT_EQ(Text(v, d), "07/04/1990");
}

TEST_F(FieldEditor, MaskedTypesOverwriteWithinTheirDigits) {
  struct Case {
    char type;
    int width;
    std::string start;
    std::string typed;
    std::string stored;
  };
  // The typed strings fill exactly the editable positions: 14 less 4 literals for P, 11 less 2 for
  // S, 6 less 1 for T. Filling the last one ends the edit, which is why no Enter is queued.
  const std::vector<Case> cases = {
      {'P', 14, "(000) 000-0000", "5551234567", "(555) 123-4567"},
      {'S', 11, "000-00-0000", "123456789", "123-45-6789"},
      {'T', 6, "00:00a", "0945p", "09:45p"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    FieldDef f = Field(c.type, c.width);
    Value v = TextValue(f, c.start);
    Edit e = RunEdit(v, f, kEditEnter, c.typed);
    EXPECT_EQ(e.exitKey, kKeyEnter);
    EXPECT_EQ(Text(v, f), c.stored);
  }
}

TEST_F(FieldEditor, InsertShiftsTheRestRightAndDropsTheLastCharacter) {
  FieldDef a = Field('A', 10);
  Value v = TextValue(a, "abcdefghij");
  // Three Rights put the cursor on position 4. The X goes in there, "defghi" moves one place
  // right, and the j falls off because the width stays 10.
  Edit e = RunEdit(v, a, kEditEnter, Keys({kKeyRight, kKeyRight, kKeyRight, 'X', kKeyEnter}));
  EXPECT_EQ(e.exitKey, kKeyEnter);
  EXPECT_EQ(Text(v, a), "abcXdefghi");

  // With insert off the same kind of typing replaces one character: one Right leads to position 2,
  // so X takes the place of b and the tail does not move.
  screen::SetInsertActive(false);
  Value w = TextValue(a, "abcdefghij");
  RunEdit(w, a, kEditEnter, Keys({kKeyRight, 'X', kKeyEnter}));
  EXPECT_EQ(Text(w, a), "aXcdefghij");
}

TEST_F(FieldEditor, NumbersAreTypedOverAndAFreshEntryReplacesTheValue) {
  // B, I, R and W: the first character typed at the first position starts a
  // new value; after a move or a deletion the old text is typed over in
  // place. H is typed over from the start.
  struct Case {
    char type;
    int width;
    int decimals;
    double start;
    std::string keys;
    double stored;
  };
  // The expected numbers follow from the display text. 0.00 typed over in place with 100 would
  // read 1000. 3.5 shows as 3.50: Ctrl-Left then 7 gives 7.50; Del leaves .50, and 7 over the
  // point gives 750; two Rights reach the 5, giving 3.70.
  const std::vector<Case> cases = {
      {'R', 8, 2, 0.0, "100\r", 100.0},                             // not 1000.00
      {'R', 8, 2, 0.0, "-5\r", -5.0},                               // not -500.00
      {'R', 8, 2, 3.5, Keys({kKeyIns, '7', kKeyEnter}), 7.0},       // Ins is no edit
      {'R', 8, 2, 3.5, Keys({kKeyCtrlLeft, '7', kKeyEnter}), 7.5},  // moved: in place
      {'R', 8, 2, 3.5, Keys({kKeyDel, '7', kKeyEnter}), 750.0},     // deleted: in place
      {'R', 8, 2, 3.5, Keys({kKeyRight, kKeyRight, '7', kKeyEnter}), 3.7},
      {'B', 3, 0, 12, "3\r", 3},
      {'B', 3, 0, 12, Keys({kKeyRight, '3', kKeyEnter}), 13},
      {'I', 6, 0, 1234, "56\r", 56},
      {'W', 5, 0, 40000, "7\r", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.type) + " keys " + std::to_string(c.keys.size()));
    FieldDef f = Field(c.type, c.width, c.decimals);
    Value v{};
    if (c.type == 'R') {
      screen::StoreReal48(v.data(), c.start);
    } else {
      const auto n = static_cast<std::uint32_t>(c.start);
      v[0] = static_cast<std::uint8_t>(n & 0xFF);
      v[1] = static_cast<std::uint8_t>(n >> 8);
    }
    Edit e = RunEdit(v, f, kEditEnter, c.keys);
    EXPECT_EQ(e.exitKey, kKeyEnter);
    if (c.type == 'R') {
      // 3.7 has no exact binary form and a Real48 holds fewer digits than a double, so the
      // comparison needs a tolerance.
      EXPECT_NEAR(screen::LoadReal48(v.data()), c.stored, 1e-9);
    } else if (c.type == 'B') {
      EXPECT_EQ(v[0], c.stored);
    } else {
      // Both bytes are compared, so a stale high byte would show: 1234 is 0x04D2, and writing just
      // the low byte of 56 would read back as 0x0438, or 1080.
      EXPECT_EQ(v[0] | (v[1] << 8), static_cast<int>(c.stored));
    }
  }

  // A hexadecimal byte keeps its second digit.
  FieldDef h = Field('H', 2);
  Value x{};
  // Shown as 1F. The A replaces the first digit and the F stays, giving AF; a fresh entry as in
  // the decimal types would have lost the F.
  x[0] = 0x1F;
  RunEdit(x, h, kEditEnter, Keys({'A', kKeyEnter}));
  EXPECT_EQ(x[0], 0xAF);

  // The same holds in a prompt box.
  Value p{};
  // Typed over 0.00 in place, 25 would cover the 0 and the point and read 2500; the value 25 shows
  // that the old text was blanked first.
  screen::StoreReal48(p.data(), 0.0);
  HeadlessSession session;
  session.PressKeys("25\r");
  EXPECT_TRUE(PromptForValue(p.data(), "Amount: ", 'R', 10, 10, 8, 2, Settings.InvC, kCaseAsTyped,
                             screen::PrintableKeys()));
  EXPECT_DOUBLE_EQ(screen::LoadReal48(p.data()), 25.0);
}

TEST_F(FieldEditor, BackspaceDelAndCtrlMovesWithoutAMask) {
  FieldDef a = Field('A', 6);
  Value v = TextValue(a, "abc   ");
  // Ctrl-Right goes behind "abc"; Backspace removes the "c"; Ctrl-Left and
  // Del remove the "a".
  RunEdit(v, a, kEditEnter, Keys({kKeyCtrlRight, kKeyBackspace, kKeyCtrlLeft, kKeyDel, kKeyEnter}));
  // The text is filled up with blanks to the field's width after each deletion, so the stored
  // length stays 6.
  EXPECT_EQ(Text(v, a), "b     ");

  // Ctrl-Right on a blank text stays on position 1; Backspace there does
  // nothing.
  Value w = TextValue(a, "      ");
  RunEdit(w, a, kEditEnter, Keys({kKeyCtrlRight, kKeyBackspace, 'z', kKeyEnter}));
  EXPECT_EQ(Text(w, a), "z     ");
}

TEST_F(FieldEditor, CaseRuleAndAcceptedCharacters) {
  FieldDef a = Field('A', 4);
  // Set on the finished definition because the Field helper passes kCaseAsTyped.
  a.CaseRule = kCaseUpper;
  Value v = TextValue(a, "    ");
  RunEdit(v, a, kEditEnter, Keys({'a', 'b', kKeyEnter}));
  EXPECT_EQ(Text(v, a), "AB  ");

  FieldDef digits = Field('A', 4, 0, false, screen::KeyRange('0', '9'));
  Value w = TextValue(digits, "    ");
  // The refused x does not move the cursor, so the 1 still lands on position 1.
  Edit e = RunEdit(w, digits, kEditEnter, Keys({'x', '1', kKeyEnter}));
  EXPECT_EQ(Text(w, digits), "1   ");
  EXPECT_EQ(e.bells, 1) << "the refused letter beeps";
}

// Text typed as UTF-8 (as a terminal sends it, or pasted): a character of
// the set is taken as its one byte, a character the set lacks is refused with
// a beep and nothing of it is taken, and the case rules work on the letters
// the set holds in both cases.
TEST_F(FieldEditor, CharactersBeyondAsciiAreTypedAsTheirByte) {
  struct Case {
    const char* name;
    char caseRule;
    KeySet accepted;
    std::string typed;
    std::string stored;
    int bells;
  };
  const KeySet text = screen::PrintableKeys();
  const KeySet digits = screen::KeyRange('0', '9');
  const Case cases[] = {
      {"a name", kCaseAsTyped, text, "Müller", "M\x81ller", 0},
      {"several", kCaseAsTyped, text, "José Núñez, Zoë",
       "Jos\x82 N\xA3\xA4"
       "ez, Zo\x89",
       0},
      {"upper rule pairs", kCaseUpper, text, "müller çéåäæñö",
       "M\x9ALLER \x80\x90\x8F\x8E\x92\xA5\x99", 0},
      {"lower rule pairs", kCaseLower, text, "ÄÅÆÇÉÑÖÜ", "\x84\x86\x91\x87\x82\xA4\x94\x81", 0},
      {"upper rule keeps letters without a capital", kCaseUpper, text, "ßáê", "\xE1\xA0\x88", 0},
      {"codes of command keys are characters", kCaseAsTyped, text, "«╚»½", "\xAE\xC8\xAF\xAB", 0},
      {"missing characters refused", kCaseAsTyped, text, "5€ Łódź £5",
       "5 \xA2"
       "d \x9C"
       "5",
       3},
      {"emoji refused whole", kCaseAsTyped, text, "a😀b", "ab", 1},
      {"a digits field refuses them", kCaseAsTyped, digits, "1é2ü", "12", 2},
  };
  static int calculatorRuns;
  calculatorRuns = 0;
  screen::Hooks.Calculator = [] { ++calculatorRuns; };
  for (const Case& c : cases) {
    FieldDef a = Field('A', 30, 0, false, c.accepted);
    a.CaseRule = c.caseRule;
    Value v = TextValue(a, "");
    HeadlessSession session;
    session.Type(c.typed);
    session.Press(kKeyEnter);
    KeyCode exitKey = 0;
    EditField(v.data(), exitKey, a, kEditEnter, Settings.InvC, KeySet());
    EXPECT_EQ(exitKey, kKeyEnter) << c.name;
    EXPECT_EQ(screen::StripTrailing(Text(v, a), ' '), c.stored) << c.name;
    EXPECT_EQ(session.Bells(), c.bells) << c.name;
  }
  screen::Hooks.Calculator = nullptr;
  EXPECT_EQ(calculatorRuns, 0) << "a typed \"«\" is no Alt-C";
}

// ---------------------------------------------------------------------------
// Ending an edit
// ---------------------------------------------------------------------------

TEST_F(FieldEditor, LeavingTheFieldEndsTheEditExceptInAPrompt) {
  FieldDef a = Field('A', 3);
  Value v = TextValue(a, "   ");
  EXPECT_EQ(RunEdit(v, a, kEditEnter, "abc").exitKey, kKeyEnter);
  EXPECT_EQ(Text(v, a), "abc");
  // From position 1 of a three-character field the third Right steps past the end, which counts as
  // Enter.
  EXPECT_EQ(RunEdit(v, a, kEditEnter, Keys({kKeyRight, kKeyRight, kKeyRight})).exitKey, kKeyEnter);
  // Left on the first position hands back Left itself, not Enter. MoveToField takes that key as a
  // step backwards.
  EXPECT_EQ(RunEdit(v, a, kEditEnter, Keys({kKeyLeft})).exitKey, kKeyLeft);

  // In a prompt the cursor stays inside: the fourth letter types over the
  // third, and Left on the first position stays there.
  Value w = TextValue(a, "   ");
  EXPECT_EQ(RunEdit(w, a, kEditPrompt, Keys({'a', 'b', 'c', 'd', kKeyEnter})).exitKey, kKeyEnter);
  EXPECT_EQ(Text(w, a), "abd");
  // Needed for the expected result: w holds "abd" here, and with insert on the x would push it to
  // "xab" instead of replacing the a.
  screen::SetInsertActive(false);
  RunEdit(w, a, kEditPrompt, Keys({kKeyLeft, 'x', kKeyEnter}));
  EXPECT_EQ(Text(w, a), "xbd");
}

TEST_F(FieldEditor, ModesDecideWhichKeysEndTheEdit) {
  struct Case {
    int mode;
    KeyCode key;
    bool ends;
  };
  // Pairs of modes that differ in one key stand side by side, such as F5 in update and enter mode.
  // F8 is tested apart, because it blanks the text and the edit goes on.
  const std::vector<Case> cases = {
      {kEditSetup, kKeyF10, true},   {kEditSetup, kKeyPgDn, true},   {kEditSetup, kKeyF5, false},
      {kEditSetup, kKeyF6, false},   {kEditUpdate, kKeyF5, true},    {kEditUpdate, kKeyF6, true},
      {kEditUpdate, kKeyUp, true},   {kEditEnter, kKeyF5, false},    {kEditEnter, kKeyF6, true},
      {kEditEnter, kKeyPgUp, true},  {kEditPrompt, kKeyUp, false},   {kEditPrompt, kKeyF10, false},
      {kEditPrompt, kKeyEsc, true},  {kEditLabels, kKeyUp, true},    {kEditLabels, kKeyDown, true},
      {kEditLabels, kKeyF10, false}, {kEditLabels, kKeyPgDn, false},
  };
  FieldDef a = Field('A', 4);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " key " << int(c.key));
    Value v = TextValue(a, "abcd");
    // The Enter is there for keys that the mode refuses: the key beeps, then Enter ends the edit.
    // When the key itself ends the edit, the Enter is left unread.
    Edit e = RunEdit(v, a, c.mode, Keys({c.key, kKeyEnter}));
    if (c.ends) {
      EXPECT_EQ(e.exitKey, c.key);
      EXPECT_EQ(e.bells, 0);
    } else {
      EXPECT_EQ(e.exitKey, kKeyEnter);
      EXPECT_EQ(e.bells, 1) << "a key the mode does not take is refused";
    }
  }
}

TEST_F(FieldEditor, CallersExtraKeysEndTheEdit) {
  FieldDef a = Field('A', 4);
  Value v = TextValue(a, "abcd");
  Edit e = RunEdit(v, a, kEditEnter, Keys({'x', kKeyF3}), screen::KeysOf({kKeyF3}));
  EXPECT_EQ(e.exitKey, kKeyF3);
  // Insert mode is on, so x pushes the text right and the d drops off at width 4.
  EXPECT_EQ(Text(v, a), "xabc") << "the text typed before F3 is stored";
}

TEST_F(FieldEditor, EscKeepsTheValueAndShowsIt) {
  FieldDef a = Field('A', 5);
  Value v = TextValue(a, "hello");
  // A copy of the whole buffer, so the comparison also covers the bytes behind the field.
  Value before = v;
  Edit e = RunEdit(v, a, kEditUpdate, Keys({'X', 'Y', kKeyEsc}));
  EXPECT_EQ(e.exitKey, kKeyEsc);
  EXPECT_EQ(v, before);
  // Column numbers start at 1 and string indexes at 0, so column kCol is index kCol - 1. The typed
  // X and Y must be gone from the screen as well as from the value.
  EXPECT_EQ(e.row.substr(kCol - 1), "hello");
}

TEST_F(FieldEditor, RefusedAndMissingValuesReturnZero) {
  // An impossible date: message, exit key 0, value as before.
  KeyCode exitKey = 0xFF;
  FieldDef d = Field('D', 10);
  Value v = TextValue(d, "01/01/1990");
  {
    HeadlessSession session;
    session.Start([&] { EditField(v.data(), exitKey, d, kEditEnter, Settings.InvC, KeySet()); });
    // Month and day become 02/30 while the year stays 1990, a date the calendar does not have. The
    // text fits the mask, so the refusal comes when the edit ends.
    session.Type("0230");
    session.Press(kKeyEnter);
    // The message waits for a key of its own before EditField returns, so this test presses keys
    // step by step.
    EXPECT_EQ(session.RowTrimmed(24), " Illegal date entered (press any key)");
    session.Press(' ');
    ASSERT_TRUE(session.Ended());
    session.Finish();
  }
  EXPECT_EQ(exitKey, 0);
  EXPECT_EQ(Text(v, d), "01/01/1990");

  // A mandatory field left blank keeps the blank value and returns 0.
  FieldDef m = Field('A', 4, 0, true);
  Value w = TextValue(m, "abcd");
  HeadlessSession second;
  second.Start([&] { EditField(w.data(), exitKey, m, kEditEnter, Settings.InvC, KeySet()); });
  second.Press(kKeyF8, kKeyEnter);
  EXPECT_EQ(second.RowTrimmed(24), " Entry must be made here (press any key)");
  second.Press(' ');
  ASSERT_TRUE(second.Ended());
  second.Finish();
  EXPECT_EQ(exitKey, 0);
  // Unlike the refused date, the blank text has been stored. Exit key 0 therefore means "edit this
  // field again", not that the value is unchanged.
  EXPECT_EQ(Text(w, m), "    ");
}

TEST_F(FieldEditor, F8BlanksAndKeepsEditing) {
  FieldDef r = Field('R', 8, 2);
  Value v{};
  screen::StoreReal48(v.data(), 123.45);
  HeadlessSession session;
  KeyCode exitKey = 0;
  session.Start([&] { EditField(v.data(), exitKey, r, kEditEnter, Settings.InvC, KeySet()); });
  // Right moves the cursor off position 1 first, so the check below shows that F8 also brings it
  // back.
  session.Press(kKeyRight, kKeyF8);
  EXPECT_EQ(session.Text(kCol, kRow, 8), "0.0     ");
  EXPECT_EQ(session.CursorPosition().first, kCol);
  // At position 1 the 5 gives 5. Had the cursor stayed on position 2, it would have covered the
  // point in 0.0 and given 50.
  session.Press('5', kKeyEnter);
  session.Finish();
  EXPECT_EQ(exitKey, kKeyEnter);
  EXPECT_DOUBLE_EQ(screen::LoadReal48(v.data()), 5.0);
}

TEST_F(FieldEditor, TodayAndNowKeys) {
  FieldDef d = Field('D', 10);
  Value v = TextValue(d, "00/00/0000");
  // F1 is the one key queued: it fills in the date and ends the edit as Enter. The expected date
  // and time are constants because the headless session runs on a fixed clock.
  EXPECT_EQ(RunEdit(v, d, kEditEnter, Keys({kKeyF1})).exitKey, kKeyEnter);
  EXPECT_EQ(Text(v, d), "03/15/2024");

  FieldDef t = Field('T', 6);
  Value w = TextValue(t, "00:00a");
  EXPECT_EQ(RunEdit(w, t, kEditEnter, Keys({kKeyF2})).exitKey, kKeyEnter);
  EXPECT_EQ(Text(w, t), "10:30a");

  // F1 is no key of other fields.
  FieldDef a = Field('A', 2);
  Value x = TextValue(a, "ab");
  EXPECT_EQ(RunEdit(x, a, kEditEnter, Keys({kKeyF1, kKeyEnter})).bells, 1);
}

// ---------------------------------------------------------------------------
// The mark and the insert indicator
// ---------------------------------------------------------------------------

TEST_F(FieldEditor, BlinkingMarkAndInsertIndicator) {
  FieldDef a = Field('A', 4);
  Value v = TextValue(a, "abcd");
  HeadlessSession session;
  KeyCode exitKey = 0;
  session.Start([&] { EditField(v.data(), exitKey, a, kEditUpdate, Settings.InvC, KeySet()); });
  EXPECT_EQ(session.Char(kCol - 1, kRow), '*');
  // Bit 0x80 of a text-mode attribute makes the character blink; the lower bits are the normal
  // colour.
  EXPECT_EQ(session.Attr(kCol - 1, kRow), Settings.NormC | 0x80);
  EXPECT_EQ(session.Text(kCol, kRow, 4), "abcd");
  EXPECT_EQ(session.Attr(kCol, kRow), Settings.InvC);
  // Both indicator texts are 10 characters long, so "Insert On " with its trailing blank and
  // "Insert Off" cover each other completely.
  EXPECT_EQ(session.Text(70, 22, 10), "Insert On ");
  EXPECT_EQ(session.Attr(70, 22), Settings.InvC);
  session.Press(kKeyIns);
  EXPECT_EQ(session.Text(70, 22, 10), "Insert Off");
  session.Press(kKeyEnter);
  session.Finish();
  // The state changed by Ins stays off after the edit has ended, so the next edit would start in
  // overwrite mode.
  EXPECT_FALSE(screen::InsertActive());
  EXPECT_EQ(session.Char(kCol - 1, kRow), ' ');
  EXPECT_EQ(session.Attr(kCol - 1, kRow), Settings.LowC);
}

TEST_F(FieldEditor, NoMarkBesideALabelOrInAPrompt) {
  FieldDef a = Field('A', 4);
  for (int mode : {kEditSetup, kEditPrompt}) {
    Value v = TextValue(a, "abcd");
    HeadlessSession session;
    KeyCode exitKey = 0;
    // The colon has to be on the screen before the edit starts, since it stands for a label that
    // ends right beside the field, where the mark would otherwise go.
    if (mode == kEditSetup) screen::WriteAt(kCol - 1, kRow, Settings.LowC, ":");
    session.Start([&] { EditField(v.data(), exitKey, a, mode, Settings.InvC, KeySet()); });
    EXPECT_NE(session.Char(kCol - 1, kRow), '*') << mode;
    if (mode == kEditPrompt) {
      EXPECT_NE(session.Text(70, 22, 6), "Insert");
    }
    session.Finish();
  }
}

// ---------------------------------------------------------------------------
// PromptForValue
// ---------------------------------------------------------------------------

TEST_F(FieldEditor, PromptBoxTypesOverAndPutsTheScreenBack) {
  // Used here just to size the stored text; PromptForValue gets type, width and position as
  // arguments of its own.
  FieldDef a = Field('A', 5);
  Value v = TextValue(a, "abcde");
  bool answered = false;
  HeadlessSession session;
  // A row full of marks makes any cell that is not put back after the prompt visible.
  screen::WriteAt(1, 10, 0x07, std::string(80, '#'));
  session.Start([&] {
    answered = PromptForValue(v.data(), "Name: ", 'A', 20, 10, 5, 0, Settings.InvC, kCaseAsTyped,
                              screen::PrintableKeys());
  });
  // A framed box from column 18 to 32 over rows 9-11, the prompt on row 10.
  EXPECT_EQ(session.Text(18, 9, 15), "┌─────────────┐");
  // The frame starts two columns left of column 20, leaving a blank inside it. The 15 columns are
  // 6 for the prompt, 5 for the value, 2 blanks and 2 frame lines.
  EXPECT_EQ(session.Text(18, 10, 15), "│ Name: abcde │");
  EXPECT_EQ(session.Text(18, 11, 15), "└─────────────┘");
  EXPECT_FALSE(screen::InsertActive()) << "the answer is typed over";
  session.Press('X', kKeyEnter);
  session.Finish();
  EXPECT_TRUE(answered);
  EXPECT_EQ(Text(v, a), "Xbcde");
  // Overwrite mode lasts as long as the prompt; the caller's insert state comes back afterwards.
  EXPECT_TRUE(screen::InsertActive());
  EXPECT_EQ(session.Row(10), std::string(80, '#'));
}

TEST_F(FieldEditor, PromptOnTheBottomRowIsFramelessAndEscAnswersFalse) {
  FieldDef a = Field('A', 3);
  Value v = TextValue(a, "abc");
  // Starts as true, so the false checked below must come from the call.
  bool answered = true;
  HeadlessSession session;
  session.Start([&] {
    // Row 25 is the last one, so there is no row below for a frame, and column 1 has no room to
    // its left. The prompt then starts exactly at the given column.
    answered = PromptForValue(v.data(), "Go? ", 'A', 1, 25, 3, 0, Settings.InvC, kCaseAsTyped,
                              screen::PrintableKeys());
  });
  EXPECT_EQ(session.Text(1, 25, 8), "Go? abc ");
  EXPECT_EQ(session.Attr(1, 25), Settings.NormC);
  session.Press('z', kKeyEsc);
  session.Finish();
  EXPECT_FALSE(answered);
  EXPECT_EQ(Text(v, a), "abc");
  EXPECT_EQ(session.RowTrimmed(25), "");
}

// ---------------------------------------------------------------------------
// MakeFieldDef
// ---------------------------------------------------------------------------

TEST(MakeFieldDef, FillsEveryFieldAndCutsNameAndAction) {
  FieldDef def;
  // Fills the definition with a pattern first, so a member that MakeFieldDef did not set would
  // show up as 0xAA instead of a lucky zero.
  std::memset(&def, 0xAA, sizeof def);
  MakeFieldDef(def, "Rate", 'R', 8, 2, 30, 7, 2, 6, 40, kCaseUpper, true, false, kUniqueKey,
               screen::KeysOf({'0', '.'}), "LOOKUP", true);
  EXPECT_EQ(FieldName(def), "Rate") << "a short name is not padded";
  EXPECT_EQ(def.Type, 'R');
  EXPECT_EQ(def.Width, 8);
  EXPECT_EQ(def.Decimals, 2);
  EXPECT_EQ(def.Column, 30);
  EXPECT_EQ(def.Row, 7);
  EXPECT_EQ(def.Screen, 2);
  EXPECT_EQ(def.Size, 6);
  EXPECT_EQ(def.Offset, 40);
  EXPECT_EQ(def.CaseRule, kCaseUpper);
  EXPECT_EQ(def.Mandatory, 1);
  EXPECT_EQ(def.DisplayOnly, 0);
  EXPECT_EQ(def.KeyKind, kUniqueKey);
  EXPECT_EQ(AcceptedKeys(def), screen::KeysOf({'0', '.'}));
  EXPECT_TRUE(IsLookupField(def));
  EXPECT_EQ(def.LastField, 1);

  // Reuses the filled definition, so values from the first call must be replaced. The 18-character
  // name keeps its first 10 characters and the 60-character action its first 50.
  MakeFieldDef(def, "AVeryLongFieldName", 'A', 1, 0, 1, 1, 1, 2, 4, kCaseAsTyped, false, true,
               kNotKey, KeySet(), std::string(60, 'x'), false);
  EXPECT_EQ(FieldName(def), "AVeryLongF");
  EXPECT_EQ(ActionText(def), std::string(50, 'x'));
  EXPECT_EQ(def.DisplayOnly, 1);
}

// ---------------------------------------------------------------------------
// MoveToField and form screens
// ---------------------------------------------------------------------------

// A form of three screens: screen 1 holds fields 1 and 3 (field 2 is
// display-only), screen 2 only the display-only field 4, screen 3 fields 5
// and 6.
class FormMoves : public ::testing::Test {
 protected:
  void SetUp() override {
    Loaded.FieldList = fields_.data();
    Loaded.ScreenImages = images_.data();
    Loaded.CurrentRecord = record_.data();
    const int screens[] = {1, 1, 1, 2, 3, 3};
    for (int f = 1; f <= 6; ++f) {
      MakeFieldDef(fields_[f], "F", 'A', 3, 0, 10, 2 + f, screens[f - 1], 4, 4 * f, kCaseAsTyped,
                   false, f == 2 || f == 4, kNotKey, screen::PrintableKeys(), "", false);
      StorePString(record_.data() + 4 * f, "v" + std::to_string(f) + " ", 3);
    }
    Loaded.FieldCount = 6;
    Loaded.ScreenCount = 3;
    Loaded.CurrentScreen = 1;
    for (int s = 0; s < 3; ++s) {
      FormImage& image = images_[s];
      image.fill(0);
      image[4000] = 1;
      image[4001] = 2;
      image[4002] = 80;
      image[4003] = 21;
      image[(2 - 1) * 160] = static_cast<std::uint8_t>('1' + s);  // screen number at row 2
      image[(2 - 1) * 160 + 1] = 0x07;
    }
  }
  void TearDown() override {
    Hooks.ShowScreen = nullptr;
    Loaded.FieldList = nullptr;
    Loaded.ScreenImages = nullptr;
    Loaded.CurrentRecord = nullptr;
    Loaded.FieldCount = 0;
    Loaded.ScreenCount = 1;
    Loaded.CurrentScreen = 0;
  }

  std::array<FieldDef, kFieldListEntries> fields_{};
  std::array<FormImage, kMaxScreens> images_{};
  std::array<std::uint8_t, kRecordBufferBytes> record_{};
};

TEST_F(FormMoves, StepsOverTheStopsOfTheScreenOnDisplay) {
  struct Case {
    int from;
    KeyCode key;
    int to;
  };
  const std::vector<Case> cases = {
      {1, kKeyUp, 3},  {3, kKeyEnter, 1}, {3, kKeyLeft, 1}, {1, kKeyDown, 3},
      {1, kKeyEsc, 1}, {3, 0, 3},         {3, kKeyF10, 3},  {1, kKeyPgUp, 1},
  };
  HeadlessSession session;
  for (const Case& c : cases) {
    int field = c.from;
    MoveToField(field, c.key);
    EXPECT_EQ(field, c.to) << "from " << c.from << " key " << int(c.key);
    EXPECT_EQ(Loaded.CurrentScreen, 1);
  }
}

TEST_F(FormMoves, ScreenWithoutStopsAsksForAnotherScreen) {
  int field = 3;
  {
    HeadlessSession session;
    session.Start([&] { MoveToField(field, kKeyPgDn); });
    EXPECT_EQ(Loaded.CurrentScreen, 2);
    EXPECT_EQ(session.RowTrimmed(24),
              " Current screen has no update fields, press [PgUp] or [PgDn] to continue");
    EXPECT_EQ(session.Attr(2, 24), Settings.LowC);
    EXPECT_EQ(session.CursorShape(), screen::kCursorHidden);
    session.Press('x');  // refused: only PgUp and PgDn
    EXPECT_FALSE(session.Ended());
    EXPECT_EQ(field, 3);
    session.Press(kKeyPgDn);
    ASSERT_TRUE(session.Ended());
    session.Finish();
    EXPECT_EQ(Loaded.CurrentScreen, 3);
    EXPECT_EQ(field, 5);
    EXPECT_EQ(session.RowTrimmed(24), "") << "the message row is put back";
    EXPECT_EQ(session.Char(1, 2), '3');
    EXPECT_EQ(session.Text(10, 7, 3), "v5 ");
    EXPECT_EQ(session.Attr(10, 7), Settings.InvC);
  }

  // Back over screen 2 to the last stop of screen 1.
  HeadlessSession back;
  back.Start([&] { MoveToField(field, kKeyPgUp); });
  EXPECT_EQ(Loaded.CurrentScreen, 2);
  back.Press(kKeyPgUp);
  back.Finish();
  EXPECT_EQ(Loaded.CurrentScreen, 1);
  EXPECT_EQ(field, 3);
}

TEST_F(FormMoves, LastScreenPgDnChangesNothingAndTheHookIsUsed) {
  HeadlessSession session;
  Hooks.ShowScreen = [](int s) {
    Loaded.CurrentScreen = static_cast<std::uint8_t>(s);
    return s != 2;
  };
  Loaded.CurrentScreen = 3;
  int field = 6;
  MoveToField(field, kKeyPgDn);
  EXPECT_EQ(field, 6);
  EXPECT_EQ(Loaded.CurrentScreen, 3);
  MoveToField(field, kKeyUp);
  EXPECT_EQ(field, 5);
}

TEST_F(FormMoves, ShowFormScreenReportsEditableFields) {
  HeadlessSession session;
  EXPECT_FALSE(ShowFormScreen(2));
  EXPECT_EQ(Loaded.CurrentScreen, 2);
  EXPECT_EQ(session.Text(10, 6, 3), "v4 ");
  EXPECT_TRUE(ShowFormScreen(3));
  EXPECT_TRUE(ShowFormScreen(9)) << "a screen beyond the last redisplays the current one";
  EXPECT_EQ(Loaded.CurrentScreen, 3);
}

}  // namespace
}  // namespace koru::dbengine
