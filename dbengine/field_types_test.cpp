/*
 * Checks the storing, display, editing, blanking, keying and mandatory rules of field types
 * against literal expected texts and bytes. Each test builds a FieldDef with Field and a 256-byte
 * Value with one of the value builders, then hands both to the functions under test, so no record
 * or key file is needed. The buffer is larger than the fields used here, which lets some tests
 * look at bytes past the field's Size. Edits that may be refused go through Store, because a
 * refusal waits for a key and needs a session to supply it. The tests share no state and can run
 * in any order.
 */
#include "dbengine/field_types.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "dbengine/field_editor.h"
#include "platform/headless.h"
#include "screen/keys.h"
#include "screen/real48.h"

namespace koru::dbengine {
namespace {

using Value = std::array<std::uint8_t, 256>;

// Size comes from FieldBytesNeeded, so a test that wants a Size or Width out of step with the type
// has to change the returned definition afterwards.
FieldDef Field(char type, int width, int decimals = 0, bool mandatory = false) {
  FieldDef def;
  MakeFieldDef(def, "TEST", type, width, decimals, 10, 5, 1, FieldBytesNeeded(type, width), 4,
               kCaseAsTyped, mandatory, false, kNotKey, screen::PrintableKeys(), "", false);
  return def;
}

// Cuts the text to Size - 1 characters, leaving room for the length byte, so the field must have a
// Size of at least 1. A shorter text is not padded here: the caller writes out the blanks when a
// test depends on them.
Value TextValue(const FieldDef& field, const std::string& text) {
  Value v{};
  StorePString(v.data(), text, field.Size - 1);
  return v;
}

Value RealValue(double x) {
  Value v{};
  screen::StoreReal48(v.data(), x);
  return v;
}

// Low byte first, as LoadWord expects. Masking each byte gives a negative number its two's
// complement form: -5 is 0xFFFB and is stored as FB FF.
Value WordValue(int n) {
  Value v{};
  v[0] = static_cast<std::uint8_t>(n & 0xFF);
  v[1] = static_cast<std::uint8_t>((n >> 8) & 0xFF);
  return v;
}

Value ByteValue(int b) {
  Value v{};
  v[0] = static_cast<std::uint8_t>(b);
  return v;
}

// The conversion to unsigned comes before the shifts so that a negative number gives its two's
// complement bytes, lowest first: -70000 is 0xFFFEEE90 and is stored as 90 EE FE FF.
Value LongValue(std::int32_t n) {
  Value v{};
  std::uint32_t u = static_cast<std::uint32_t>(n);
  for (int i = 0; i < 4; ++i) v[i] = static_cast<std::uint8_t>(u >> (8 * i));
  return v;
}

// Runs StoreEditText with a session behind it and returns the message row
// shown while it waited for a key (empty when it never waited).
struct Stored {
  StoreStatus status = StoreStatus::kStored;
  std::string message;
};

Stored Store(const std::string& text, const FieldDef& field, Value& value) {
  Stored result;
  platform::HeadlessSession session;
  // The callback holds references to result, text, field and value, so all of them must outlive
  // the session; result is declared before it for that reason.
  session.Start([&] { result.status = StoreEditText(text, field, value.data()); });
  // A session that has not ended is still inside StoreEditText, waiting in PressAnyKey. The row
  // must be read before the key is pressed, since the key lets the call go on and return kRefused.
  if (!session.Ended()) {
    result.message = session.RowTrimmed(24);
    session.Press(' ');
  }
  // The status is read only after Finish, when the callback has run to its end; until the callback
  // assigns it, it holds the default kStored.
  session.Finish();
  return result;
}

// ---------------------------------------------------------------------------
// StoreEditText
// ---------------------------------------------------------------------------

struct StoreCase {
  const char* name;
  FieldDef field;
  std::string text;
  std::string display;  // display text of the value afterwards ("" = refused)
  std::string message;  // message shown, without the leading blank and key prompt
};

TEST(FieldTypes, StoreEditTextConvertsOrRefuses) {
  const std::string range = "Value entered is out of acceptable range";
  // Several cases sit on an edge. "12.5" in a B field becomes 13 because lround takes halves away
  // from zero. "1.2.3" in an R field is cut at the second point and read as 1.2. "99999.995" has a
  // value that rounds to 100000.00, nine characters in a field of eight, so it is refused although
  // "99999.99" fits. Lower case "y" and "1f" are stored, not refused, but as N and 00.
  const std::vector<StoreCase> cases = {
      {"B top of range", Field('B', 3), "255", "255", ""},
      {"B above range", Field('B', 3), "256", "", range + " (0..255)"},
      {"B below range", Field('B', 3), "-1", "", range + " (0..255)"},
      {"B rounds", Field('B', 3), "12.5", " 13", ""},
      {"I bottom of range", Field('I', 6), "-32768", "-32768", ""},
      {"I below range", Field('I', 6), "-32769", "", range + " (-32768..32767)"},
      {"I above range", Field('I', 6), "32768", "", range + " (-32768..32767)"},
      {"W top of range", Field('W', 5), "65535", "65535", ""},
      {"W above range", Field('W', 5), "65536", "", range + " (0..65535)"},
      {"D impossible", Field('D', 10), "02/30/1990", "", "Illegal date entered"},
      {"D possible", Field('D', 10), "02/28/1990", "02/28/1990", ""},
      {"D blank", Field('D', 10), "00/00/0000", "00/00/0000", ""},
      {"T hour 13", Field('T', 6), "13:00p", "", "Illegal time entered -- enter another"},
      {"T minute 60", Field('T', 6), "11:60a", "", "Illegal time entered -- enter another"},
      {"T evening", Field('T', 6), "07:45p", "07:45p", ""},
      {"R second point", Field('R', 8, 2), "1.2.3   ", "    1.20", ""},
      {"R too wide", Field('R', 8, 2), "123456789", "", range},
      {"R widest", Field('R', 8, 2), "99999.99", "99999.99", ""},
      {"R rounds too wide", Field('R', 8, 2), "99999.995", "", range},
      {"R negative", Field('R', 8, 2), "-12.345 ", "  -12.35", ""},
      {"E digits", Field('E', 6), "42", "000042", ""},
      {"E typed left", Field('E', 6), "42    ", "000042", ""},
      {"E typed right", Field('E', 6), "    42", "000042", ""},
      {"Y yes", Field('Y', 1), "Y", "Y", ""},
      {"Y lower case", Field('Y', 1), "y", "N", ""},
      {"Y other", Field('Y', 1), "X", "N", ""},
      {"H digits", Field('H', 2), "1F", "1F", ""},
      {"H lower case", Field('H', 2), "1f", "00", ""},
      {"C first character", Field('C', 1), "xy", "x", ""},
      {"A padded", Field('A', 6), "abc", "abc   ", ""},
      {"P as typed", Field('P', 14), "(555) 123-4567", "(555) 123-4567", ""},
  };
  for (const StoreCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Every field starts from a value the refusals must leave alone.
    Value before = ByteValue(1);
    // The letters are the text types, whose value needs a length byte and characters; they start
    // as a full width of '1's. Other types start with a first byte of 1, so a refusal that cleared
    // the value would show.
    if (std::string("ANDEPST").find(c.field.Type) != std::string::npos) {
      before = TextValue(c.field, std::string(c.field.Width, '1'));
    }
    Value value = before;
    Stored result = Store(c.text, c.field, value);
    // An empty display text marks a case that must be refused. The whole 256-byte buffer is
    // compared, so a write outside the field would fail the case as well.
    if (c.display.empty()) {
      EXPECT_EQ(result.status, StoreStatus::kRefused);
      EXPECT_EQ(result.message, " " + c.message + " (press any key)");
      EXPECT_EQ(value, before);
    } else {
      EXPECT_EQ(result.status, StoreStatus::kStored);
      // An empty message means that the call returned without waiting for a key, so a value that
      // is stored but also complained about fails here.
      EXPECT_EQ(result.message, "");
      EXPECT_EQ(DisplayText(value.data(), c.field), c.display);
    }
  }
}

// Calls StoreEditText without a session, which works because the E and A branches have no refusal
// and so never wait for a key.
TEST(FieldTypes, StoredTextsKeepTheirLengthByteAndWidth) {
  FieldDef e = Field('E', 6);
  Value v{};
  StoreEditText("42", e, v.data());
  EXPECT_EQ(v[0], 6);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&v[1]), 6), "000042");

  FieldDef a = Field('A', 5);
  Value w{};
  // Filling with 0xEE makes stray writes visible. The field has Size 6, the length byte and five
  // characters, so bytes 0 to 5 change and byte 6 must keep its fill.
  w.fill(0xEE);
  StoreEditText("ab", a, w.data());
  EXPECT_EQ(w[0], 5);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&w[1]), 5), "ab   ");
  EXPECT_EQ(w[6], 0xEE) << "the byte after the field's Size is not touched";
}

TEST(FieldTypes, YesNoStoresOneOnlyForY) {
  FieldDef y = Field('Y', 1);
  Value v{};
  EXPECT_EQ(StoreEditText("Y", y, v.data()), StoreStatus::kStored);
  EXPECT_EQ(v[0], 1);
  // The value still holds 1 from the first store, so the 0 checked next proves that "N" is written
  // and not just skipped.
  StoreEditText("N", y, v.data());
  EXPECT_EQ(v[0], 0);
}

// L has no case of its own in StoreEditText and falls to the default branch, which reports kStored
// without touching the value. A caller therefore can't take kStored as proof that an L value now
// matches the text.
TEST(FieldTypes, LongIntegerIsNeverChangedByTheEditor) {
  FieldDef l = Field('L', 8);
  Value v = LongValue(-70000);
  Value before = v;
  EXPECT_EQ(StoreEditText("5", l, v.data()), StoreStatus::kStored);
  EXPECT_EQ(v, before);
  EXPECT_EQ(DisplayText(v.data(), l), "  -70000");
}

// Editing a field and accepting it unchanged must give back the same value,
// whatever the type and width.
TEST(FieldTypes, EditTextStoresBackTheSameValue) {
  struct Case {
    const char* name;
    FieldDef field;
    Value value;
  };
  FieldDef a = Field('A', 12), n = Field('N', 20), d = Field('D', 10), e = Field('E', 6),
           p = Field('P', 14), s = Field('S', 11), t = Field('T', 6);
  // The wide H and Y fields matter because their edit text keeps the right alignment of the
  // display: the blanks in front of "AB" or "Y" have to be stripped before the conversion. Numbers
  // take the other path, left-aligned by EditText and parsed with blanks behind them.
  const std::vector<Case> cases = {
      {"A", a, TextValue(a, "Smith       ")},     {"N", n, TextValue(n, "John Q. Smith, Jr.  ")},
      {"D", d, TextValue(d, "07/04/1990")},       {"D blank", d, TextValue(d, "00/00/0000")},
      {"E", e, TextValue(e, "000123")},           {"P", p, TextValue(p, "(555) 123-4567")},
      {"S", s, TextValue(s, "123-45-6789")},      {"T", t, TextValue(t, "09:05p")},
      {"T blank", t, TextValue(t, "00:00a")},     {"C", Field('C', 1), ByteValue('x')},
      {"H", Field('H', 2), ByteValue(0xAB)},      {"H wide", Field('H', 4), ByteValue(0xAB)},
      {"B", Field('B', 3), ByteValue(200)},       {"I", Field('I', 6), WordValue(-1234)},
      {"W", Field('W', 5), WordValue(60000)},     {"R", Field('R', 8, 2), RealValue(-12.5)},
      {"R whole", Field('R', 6), RealValue(300)}, {"Y", Field('Y', 1), ByteValue(1)},
      {"Y wide", Field('Y', 3), ByteValue(1)},    {"L", Field('L', 8), LongValue(123456)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Value v = c.value;
    // Using v as both source and target is sound because EditText has returned its own string
    // before StoreEditText starts writing.
    EXPECT_EQ(StoreEditText(EditText(v.data(), c.field), c.field, v.data()), StoreStatus::kStored);
    // Only the Size bytes belong to the value, so the comparison stops there. It looks at bytes,
    // not display texts, and so also catches a changed length byte or padding.
    EXPECT_EQ(std::memcmp(v.data(), c.value.data(), c.field.Size), 0)
        << DisplayText(v.data(), c.field);
  }
}

// ---------------------------------------------------------------------------
// Display, edit and blank texts
// ---------------------------------------------------------------------------

TEST(FieldTypes, EditTextLeftAlignsNumbersOnly) {
  // Among these four, B and R move to the left edge while L and H stay as displayed. The byte 12
  // serves both B, where it reads "12", and H, where it reads "0C".
  FieldDef b = Field('B', 4), r = Field('R', 8, 2), l = Field('L', 6), h = Field('H', 3);
  Value twelve = ByteValue(12);
  EXPECT_EQ(DisplayText(twelve.data(), b), "  12");
  EXPECT_EQ(EditText(twelve.data(), b), "12  ");
  Value amount = RealValue(3.5);
  EXPECT_EQ(EditText(amount.data(), r), "3.50    ");
  Value big = LongValue(42);
  EXPECT_EQ(EditText(big.data(), l), "    42");
  EXPECT_EQ(EditText(twelve.data(), h), " 0C");
}

TEST(FieldTypes, BlankEditTexts) {
  struct Case {
    FieldDef field;
    std::string blank;
  };
  const std::vector<Case> cases = {
      {Field('A', 4), "    "},
      {Field('N', 3), "   "},
      {Field('B', 3), "0  "},
      {Field('I', 4), "0   "},
      {Field('W', 2), "0 "},
      {Field('R', 8, 2), "0.0     "},
      {Field('C', 1), " "},
      {Field('D', 10), "00/00/0000"},
      {Field('E', 6), "000000"},
      {Field('H', 2), "00"},
      {Field('P', 14), "(000) 000-0000"},
      {Field('S', 11), "000-00-0000"},
      {Field('T', 6), "00:00a"},
      {Field('L', 5), "   17"},
      {Field('Y', 1), "Y"},
  };
  for (const Case& c : cases) {
    // L and Y must hand the current text back, so each gets its expected text as input. The other
    // types get "Y", which none of them expects, so returning the current text by mistake would
    // fail.
    std::string current = c.field.Type == 'L' ? "   17" : "Y";
    EXPECT_EQ(BlankEditText(c.field, current), c.blank) << c.field.Type;
  }
}

TEST(FieldTypes, BlankValuesOfEveryType) {
  FieldDef d = Field('D', 10), a = Field('A', 4), r = Field('R', 8, 2), t = Field('T', 6);
  Value v;
  // The fill stands for old record contents, which PutBlankValue must clear itself. It is repeated
  // before the R check because the calls between leave their own bytes behind, and byte 6, the
  // first after the six of a Real48, must still hold 0x55.
  v.fill(0x55);
  PutBlankValue(v.data(), d);
  EXPECT_EQ(LoadPString(v.data(), 10), "00/00/0000");
  PutBlankValue(v.data(), a);
  EXPECT_EQ(LoadPString(v.data(), 4), "    ");
  PutBlankValue(v.data(), t);
  EXPECT_EQ(LoadPString(v.data(), 6), "00:00a");
  v.fill(0x55);
  PutBlankValue(v.data(), r);
  EXPECT_EQ(std::count(v.begin(), v.begin() + 6, 0), 6);
  EXPECT_EQ(v[6], 0x55);
}

TEST(FieldTypes, DamagedLengthByteIsReadWithinTheField) {
  FieldDef a = Field('A', 4);  // Size 5
  Value v{};
  // The length byte claims 200 characters where four fit. The text runs on past the field with
  // "efgh", so reading too far would show up in the display text or the key.
  v[0] = 200;
  std::memcpy(&v[1], "abcdefgh", 8);
  EXPECT_EQ(DisplayText(v.data(), a), "abcd");
  EXPECT_EQ(BuildKey(v.data(), a), "ABCD");
}

// ---------------------------------------------------------------------------
// BuildKey
// ---------------------------------------------------------------------------

TEST(FieldTypes, KeyForms) {
  struct Case {
    const char* name;
    FieldDef field;
    Value value;
    std::string key;
  };
  FieldDef d = Field('D', 10), n = Field('N', 20), n8 = Field('N', 8), a = Field('A', 5),
           t = Field('T', 6), p = Field('P', 14);
  // Some keys worked through: 01/01/1980 is day 1, giving 500001, and earlier dates have day
  // numbers below that, so 02/28/1900 is -29160 and gives 470840. The time 09:05p is 21 * 60 + 5 =
  // 1265 minutes. For -5 in width 4 the sign goes, "5" is padded with ":" to three characters, and
  // code 31 is put in front.
  const std::vector<Case> cases = {
      {"date day 1", d, TextValue(d, "01/01/1980"), "    500001"},
      {"date 1900", d, TextValue(d, "02/28/1900"), "    470840"},
      {"blank date", d, TextValue(d, "00/00/0000"), "          "},
      {"name with suffix", n, TextValue(n, "John Q. Smith, Jr."), "SMITH JOHN Q., JR.  "},
      {"name of one word", n8, TextValue(n8, "Cher    "), "CHER    "},
      {"name of two words", n8, TextValue(n8, "Ann Lee "), "LEE ANN "},
      {"text in capitals", a, TextValue(a, "abc  "), "ABC  "},
      {"phone", p, TextValue(p, "(555) 123-4567"), "(555) 123-4567"},
      {"time", t, TextValue(t, "09:05p"), "  1265"},
      {"blank time", t, TextValue(t, "00:00a"), "     0"},
      {"integer", Field('I', 4), WordValue(5), "   5"},
      {"negative integer", Field('I', 4), WordValue(-5), "\x1F::5"},
      {"negative with more digits", Field('I', 4), WordValue(-10), "\x1F:10"},
      {"negative amount", Field('R', 8, 2), RealValue(-1.5), "\x1F:::1.50"},
      {"negative long", Field('L', 6), LongValue(-123), "\x1F::123"},
      {"byte", Field('B', 3), ByteValue(7), "  7"},
      {"yes", Field('Y', 1), ByteValue(1), "Y"},
      {"hex", Field('H', 2), ByteValue(0xAB), "AB"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BuildKey(c.value.data(), c.field), c.key) << c.name;
  }
}

TEST(FieldTypes, NumberKeysSortNegativesFirstThenBlanksThenPositives) {
  FieldDef i = Field('I', 4);
  // The order the key file gives: more digits first among negatives, then by
  // digits; every negative before every positive.
  const std::vector<int> order = {-100, -10, -12, -5, -7, 0, 3, 12, 100};
  std::vector<std::string> keys;
  for (int n : order) {
    Value v = WordValue(n);
    keys.push_back(BuildKey(v.data(), i));
  }
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << ::testing::PrintToString(keys);

  FieldDef d = Field('D', 10);
  Value blank = TextValue(d, "00/00/0000"), early = TextValue(d, "10/04/1582"),
        late = TextValue(d, "12/31/2099");
  // Both date keys are as wide as the blank one, so the order is settled at the first digit, which
  // sorts above the blank in the same place.
  EXPECT_LT(BuildKey(blank.data(), d), BuildKey(early.data(), d));
  EXPECT_LT(BuildKey(early.data(), d), BuildKey(late.data(), d));
}

// The in-place key must be BuildKey's to the byte: random texts of blanks,
// commas, letters of both cases and other bytes, length bytes beyond the
// field's capacity, widths shorter and longer than the text, and the types
// that go through BuildKey itself.
TEST(FieldTypes, BuildKeyIntoGivesBuildKeysBytes) {
  // The fixed seed makes every run test the same sequence, so a failing round can be repeated. The
  // unsigned arithmetic wraps by definition, and the upper half is used because the low bits of
  // such a generator repeat after short cycles.
  std::uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  // Blanks and commas are repeated to turn up more often, as they decide how a name is split. 0xE9
  // checks that both ways of making a key treat a byte outside ASCII alike.
  const char alphabet[] = "  ,,aZz. -\x7f\xe9Qm";
  std::vector<FieldDef> fields = {Field('N', 30), Field('N', 8),  Field('N', 1), Field('A', 10),
                                  Field('A', 3),  Field('D', 10), Field('I', 4)};
  FieldDef narrow = Field('N', 20);
  // Size is still 21, so the text may have up to 20 characters while the key is padded only to 6.
  // A longer key stays uncut in both functions.
  narrow.Width = 6;  // a key shorter than the text it is made from
  fields.push_back(narrow);
  FieldDef empty = Field('A', 5);
  // With no bytes at all, not even the length byte may be read; the key is then five blanks.
  empty.Size = 0;
  fields.push_back(empty);
  char out[kMaxPString];
  for (int round = 0; round < 4000; ++round) {
    const FieldDef& field = fields[next() % fields.size()];
    Value v{};
    // The whole buffer is filled, beyond every field's Size, so that reading past the capacity
    // brings in characters that change the key.
    for (std::size_t i = 1; i < v.size(); ++i)
      v[i] = static_cast<std::uint8_t>(alphabet[next() % (sizeof alphabet - 1)]);
    v[0] = static_cast<std::uint8_t>(next() % 40);
    // A date key is computed from the date itself, so random characters won't do; rounds alternate
    // between the blank date and a real one.
    if (field.Type == 'D') v = TextValue(field, round % 2 == 0 ? "00/00/0000" : "03/15/2024");
    const PString want = BuildKey(v.data(), field);
    const std::size_t length = BuildKeyInto(v.data(), field, out);
    // The buffer has no terminating zero and keeps bytes of earlier rounds, so only the returned
    // length is compared.
    ASSERT_EQ(std::string(out, length), want)
        << "type " << field.Type << " width " << field.Width << " round " << round;
  }
}

// In "Jones, Dr." the only blank is behind the comma. The suffix is split off before the last
// blank is looked for, so the name counts as one word and keeps its order.
TEST(FieldTypes, NameKeyCases) {
  EXPECT_EQ(NameKey("Smith", 6), "SMITH ");
  EXPECT_EQ(NameKey("Mary Ann Jones", 14), "JONES MARY ANN");
  EXPECT_EQ(NameKey("Jones, Dr.", 10), "JONES, DR.");
  EXPECT_EQ(NameKey("", 3), "   ");
}

// ---------------------------------------------------------------------------
// FieldEntered
// ---------------------------------------------------------------------------

TEST(FieldTypes, MandatoryFieldCountsAsNotEnteredOnlyWhenBlank) {
  struct Case {
    const char* name;
    FieldDef field;
    Value blank;
    Value entered;
  };
  FieldDef a = Field('A', 4, 0, true), nm = Field('N', 4, 0, true), d = Field('D', 10, 0, true),
           e = Field('E', 6, 0, true), p = Field('P', 14, 0, true), s = Field('S', 11, 0, true),
           t = Field('T', 6, 0, true);
  // The entered values sit close to blank on purpose. The W value 256 has a low byte of zero, so
  // both bytes must be looked at, and the character '0' in a C field is an entry while a zero byte
  // is not.
  const std::vector<Case> cases = {
      {"A", a, TextValue(a, "    "), TextValue(a, "  x ")},
      {"N", nm, TextValue(nm, "    "), TextValue(nm, "Ann ")},
      {"B", Field('B', 3, 0, true), ByteValue(0), ByteValue(1)},
      {"H", Field('H', 2, 0, true), ByteValue(0), ByteValue(0x10)},
      {"I", Field('I', 4, 0, true), WordValue(0), WordValue(-1)},
      {"W", Field('W', 4, 0, true), WordValue(0), WordValue(256)},
      {"C blank", Field('C', 1, 0, true), ByteValue(' '), ByteValue('a')},
      {"C zero byte", Field('C', 1, 0, true), ByteValue(0), ByteValue('0')},
      {"D", d, TextValue(d, "00/00/0000"), TextValue(d, "01/01/1980")},
      {"E", e, TextValue(e, "000000"), TextValue(e, "000001")},
      {"P", p, TextValue(p, "(000) 000-0000"), TextValue(p, "(000) 000-0001")},
      {"R", Field('R', 8, 2, true), RealValue(0.0), RealValue(0.01)},
      {"S", s, TextValue(s, "000-00-0000"), TextValue(s, "100-00-0000")},
      {"T", t, TextValue(t, "00:00a"), TextValue(t, "12:00a")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(FieldEntered(c.blank.data(), c.field));
    EXPECT_TRUE(FieldEntered(c.entered.data(), c.field));
    // The same blank value must pass once the field is optional, which shows that the refusal
    // above came from Mandatory and not from the value alone.
    FieldDef optional = c.field;
    optional.Mandatory = 0;
    EXPECT_TRUE(FieldEntered(c.blank.data(), optional));
  }
  // Every L and Y value is an answer.
  Value zero{};
  // Zero is the blank value PutBlankValue writes for these two types, yet it passes even in a
  // mandatory field, so such a field can never stop a record for being left alone.
  EXPECT_TRUE(FieldEntered(zero.data(), Field('L', 6, 0, true)));
  EXPECT_TRUE(FieldEntered(zero.data(), Field('Y', 1, 0, true)));
}

}  // namespace
}  // namespace koru::dbengine
