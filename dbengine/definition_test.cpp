#include "dbengine/definition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "dbengine/database.h"
#include "dbengine/layouts.h"
#include "platform/headless.h"
#include "platform/test_support.h"
#include "screen/keys.h"
#include "screen/settings.h"

namespace koru::dbengine {
namespace {

using platform::HeadlessSession;
using platform::TempDirectory;
using platform::testing::Outcome;
using platform::testing::RunAnswering;
using Bytes = std::vector<std::uint8_t>;

// A file that cannot be opened reads as an empty vector, so callers assert that the save succeeded
// before they look at the bytes.
Bytes ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  // The buffer iterator takes raw bytes, where a formatted one would skip whitespace codes. The
  // empty braces are the end-of-stream iterator.
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& name, const Bytes& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  // The stream's destructor flushes and closes the file on return, so a load straight afterwards
  // sees the whole content.
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Copies a shipped definition file into the current directory.
void InstallShipped(const std::string& base) {
  std::filesystem::copy_file(std::string(KORU_DEFINITIONS_DIR) + "/" + base + ".DBD", base + ".DBD",
                             std::filesystem::copy_options::overwrite_existing);
}

// Starts from the blank definition, so what is not set here keeps its default: case rule 'E', no
// accepted characters, 50 blanks of action text. Offset and size are taken as given, without a
// check against type or buffer, which lets the refusal tests build fields that must not load.
FieldDef Field(const std::string& name, char type, int width, int offset, int size, int screen = 0,
               char key = kNotKey) {
  FieldDef field = BlankFieldDef();
  SetFieldName(field, name);
  field.Type = type;
  field.Width = static_cast<std::uint8_t>(width);
  field.Offset = static_cast<std::uint16_t>(offset);
  field.Size = static_cast<std::uint8_t>(size);
  field.Screen = static_cast<std::uint8_t>(screen);
  // One fixed place on the form serves all these fields. It lies in rows 2-21, and a width of 30
  // ends at column 39.
  field.Column = 10;
  field.Row = 5;
  field.KeyKind = key;
  return field;
}

// The record is 1 kind byte + 108 FieldDef bytes + 54 unused bytes = 163. The zero fill covers the
// unused tail, as the format asks.
Bytes FieldRecord(const FieldDef& field) {
  Bytes record(kDefinitionRecordBytes, 0);
  record[0] = kFieldRecord;
  PackFieldDef(field, record.data() + 1);
  return record;
}

// Gives all 80 cells the same character and colour byte. Screen and row are stored unchecked, so a
// caller can also make lines that must be refused, such as screen 4 or row 25.
Bytes LineRecord(int screen, int row, char ch, std::uint8_t code) {
  Bytes record(kDefinitionRecordBytes, 0);
  record[0] = kScreenLineRecord;
  record[1] = static_cast<std::uint8_t>(screen);
  record[2] = static_cast<std::uint8_t>(row);
  // Cell i takes bytes 3 + 2i and 4 + 2i. The last one, i = 79, takes bytes 161 and 162 and so
  // ends exactly on the record's end.
  for (std::size_t i = 0; i < kScreenLineCells; ++i) {
    record[3 + 2 * i] = static_cast<std::uint8_t>(ch);
    record[4 + 2 * i] = code;
  }
  return record;
}

// Keeps the given order and accepts parts of any length, so a short last part makes a file that
// ends inside a record.
Bytes Join(const std::vector<Bytes>& records) {
  Bytes out;
  for (const Bytes& r : records) out.insert(out.end(), r.begin(), r.end());
  return out;
}

// The directory member is constructed before SetUp runs and destroyed after the test body, so it
// exists for as long as a test works with its files.
class Definition : public ::testing::Test {
 protected:
  // LoadDefinition requires the record buffers that this call allocates.
  void SetUp() override { InitDatabaseLayer(); }
  TempDirectory dir_;
};

// ---------------------------------------------------------------------------
// The shipped definitions
// ---------------------------------------------------------------------------

// A field the accounting, report and label code reads at a fixed place.
struct Expected {
  int offset;
  char type;
  int size;
};

// The length is a literal on purpose: it is compared with the loaded record length and with the
// layout struct's kLength, so changing one of the three alone fails the test.
struct Shipped {
  int database;
  int length;
  std::vector<Expected> fields;  // a selection, checked by offset
};

// The table is built on the first call and shared by reference afterwards. The offsets come from
// the layout structs, while types and sizes are literals that the loaded file has to match.
const std::vector<Shipped>& ShippedTable() {
  using A = AccountRecord;
  using T = TransactionRecord;
  using H = HomeItemRecord;
  using I = InsuranceItemRecord;
  using N = NameRecord;
  using R = ImportantRecord;
  using V = VehicleItemRecord;
  static const std::vector<Shipped> table = {
      {kAccountsDatabase,
       296,
       {{A::kTitle, 'A', 21},
        {A::kNumber, 'A', 5},
        {A::kType, 'C', 1},
        {A::kSide, 'C', 1},
        {A::kBudgetMonth, 'R', 6},
        {A::kBudgetYear, 'R', 6},
        {A::kBalanceForward, 'R', 6},
        {A::MonthDebits(1), 'R', 6},
        {A::MonthBalance(12), 'R', 6},
        {A::kDebitsYtd, 'R', 6},
        {A::kCurrBalance, 'R', 6}}},
      {kLedgerDatabase,
       240,
       {{T::kEntry, 'E', 7},
        {T::kDate, 'D', 11},
        {T::kReference, 'A', 9},
        {T::kDescription, 'A', 31},
        {T::LineAccount(1), 'A', 21},
        {T::LineDebit(3), 'R', 6},
        {T::LineCredit(5), 'R', 6},
        {T::kDebitTotal, 'R', 6},
        {T::kCreditTotal, 'R', 6},
        {T::kPosted, 'Y', 1}}},
      {kHomeDatabase,
       147,
       {{H::kPropertyId, 'A', 11},
        {H::kDate, 'D', 11},
        {H::kDescription, 'A', 41},
        {H::kMaterialSource, 'A', 31},
        {H::kMaterialCost, 'R', 6},
        {H::kLaborSource, 'A', 31},
        {H::kLaborCost, 'R', 6},
        {H::kTotalCost, 'R', 6}}},
      {kInsuranceDatabase,
       116,
       {{I::kDescription, 'A', 41},
        {I::kLocation, 'A', 31},
        {I::kPurchaseDate, 'D', 11},
        {I::kPrice, 'R', 6},
        {I::kCurrentValue, 'R', 6},
        {I::kReplacementCost, 'R', 6},
        {I::kLastRev, 'D', 11}}},
      {kPhonebookDatabase,
       297,
       {{N::kName, 'N', 31},
        {N::kAddress1, 'A', 31},
        {N::kAddress2, 'A', 31},
        {N::kCity, 'A', 21},
        {N::kState, 'A', 3},
        {N::kZip, 'A', 11},
        {N::kPhone1, 'P', 15},
        {N::kPhone2, 'P', 15},
        {N::kBirthday, 'D', 11},
        {N::kComment1, 'A', 31},
        {N::kComment4, 'A', 31}}},
      {kRecordsDatabase,
       87,
       {{R::kDescription, 'A', 41}, {R::kLocation, 'A', 31}, {R::kLastRev, 'D', 11}}},
      {kVehicleDatabase,
       158,
       {{V::kVehicleId, 'A', 11},
        {V::kDate, 'D', 11},
        {V::kMileage, 'A', 11},
        {V::kDescription, 'A', 41},
        {V::kMaterialCost, 'R', 6},
        {V::kLaborCost, 'R', 6},
        {V::kTotalCost, 'R', 6}}},
  };
  return table;
}

TEST_F(Definition, ShippedFilesGiveTheRecordLayouts) {
  HeadlessSession session;
  for (const Shipped& db : ShippedTable()) {
    const std::string base = DatabaseBaseName(db.database);
    SCOPED_TRACE(base);
    InstallShipped(base);
    ASSERT_TRUE(LoadDefinition(base, true));
    EXPECT_EQ(Loaded.DataRecordLength, db.length);
    EXPECT_EQ(db.length, [&] {
      switch (db.database) {
        case kAccountsDatabase:
          return AccountRecord::kLength;
        case kLedgerDatabase:
          return TransactionRecord::kLength;
        case kHomeDatabase:
          return HomeItemRecord::kLength;
        case kInsuranceDatabase:
          return InsuranceItemRecord::kLength;
        case kPhonebookDatabase:
          return NameRecord::kLength;
        case kRecordsDatabase:
          return ImportantRecord::kLength;
        default:
          return VehicleItemRecord::kLength;
      }
    }());
    // Fields follow each other from offset 4 without gaps, each as large as
    // its type needs, and every form field lies in the work area.
    int offset = kRecordStatusBytes;
    for (int f = 1; f <= Loaded.FieldCount; ++f) {
      const FieldDef& field = Loaded.FieldList[f];
      EXPECT_EQ(field.Offset, offset) << "field " << f;
      EXPECT_EQ(field.Size, TypeSize(field.Type, field.Width)) << "field " << f;
      EXPECT_EQ(FieldName(field).size(), 10u);
      if (field.Screen != 0) {
        EXPECT_LE(field.Screen, Loaded.ScreenCount);
        EXPECT_GE(field.Row, kFormFirstRow);
        EXPECT_LE(field.Row, kFormLastRow);
        EXPECT_LE(field.Column + field.Width - 1, 80);
      }
      offset += field.Size;
    }
    for (const Expected& e : db.fields) {
      const FieldDef* found = nullptr;
      for (int f = 1; f <= Loaded.FieldCount; ++f) {
        if (Loaded.FieldList[f].Offset == e.offset) found = &Loaded.FieldList[f];
      }
      ASSERT_NE(found, nullptr) << "no field at offset " << e.offset;
      EXPECT_EQ(found->Type, e.type) << "offset " << e.offset;
      EXPECT_EQ(found->Size, e.size) << "offset " << e.offset;
    }
    EXPECT_LE(KeyFieldCount(), 10);
    EXPECT_LE(Loaded.ScreenCount, 3);
  }
}

TEST_F(Definition, ShippedKeysAndLookupFields) {
  HeadlessSession session;
  struct Keys {
    int database;
    std::vector<char> kinds;  // key kind of fields 1, 2, ...
  };
  const std::vector<Keys> table = {
      {kAccountsDatabase, {kUniqueKey, kDuplicateKey, kNotKey}},
      {kLedgerDatabase, {kUniqueKey, kNotKey}},
      {kHomeDatabase, {kDuplicateKey, kNotKey}},
      {kInsuranceDatabase, {kDuplicateKey, kNotKey}},
      {kPhonebookDatabase, {kDuplicateKey, kNotKey, kNotKey}},
      {kRecordsDatabase, {kDuplicateKey, kNotKey}},
      {kVehicleDatabase, {kDuplicateKey, kNotKey}},
  };
  for (const Keys& k : table) {
    const std::string base = DatabaseBaseName(k.database);
    SCOPED_TRACE(base);
    InstallShipped(base);
    ASSERT_TRUE(LoadDefinition(base, false));
    for (std::size_t f = 0; f < k.kinds.size(); ++f) {
      EXPECT_EQ(Loaded.FieldList[f + 1].KeyKind, k.kinds[f]) << "field " << f + 1;
    }
    const int keys = static_cast<int>(
        std::count_if(k.kinds.begin(), k.kinds.end(), [](char c) { return c != kNotKey; }));
    EXPECT_EQ(KeyFieldCount(), keys);
  }
  // The ledger numbers its entries (unique E field 1) and looks up the
  // account of each of its five lines.
  ASSERT_TRUE(LoadDefinition("KORUGL", false));
  EXPECT_EQ(Loaded.FieldList[1].Type, 'E');
  for (int f = 1; f <= Loaded.FieldCount; ++f) {
    const bool accountField = f >= 5 && f <= 17 && (f - 5) % 3 == 0;
    EXPECT_EQ(IsLookupField(Loaded.FieldList[f]), accountField) << "field " << f;
  }
  // Yes/no and hexadecimal fields raise typed letters: their values are read
  // in capitals only.
  for (int f = 1; f <= Loaded.FieldCount; ++f) {
    if (Loaded.FieldList[f].Type == 'Y' || Loaded.FieldList[f].Type == 'H') {
      EXPECT_EQ(Loaded.FieldList[f].CaseRule, kCaseUpper) << "field " << f;
    }
  }
  // The phonebook sorts by name: field 1 is of type N.
  ASSERT_TRUE(LoadDefinition("KORUPHON", false));
  EXPECT_EQ(Loaded.FieldList[1].Type, 'N');
  EXPECT_EQ(Loaded.ScreenCount, 2);
  // Amount fields accept digits, "-" and "." only.
  ASSERT_TRUE(LoadDefinition("KORUHOME", false));
  const FieldDef& cost = Loaded.FieldList[5];
  ASSERT_EQ(cost.Type, 'R');
  for (int c = 0; c < 256; ++c) {
    const bool wanted = (c >= '0' && c <= '9') || c == '-' || c == '.';
    EXPECT_EQ(AcceptsChar(cost, static_cast<std::uint8_t>(c)), wanted) << c;
  }
}

// The shipped text fields list the printable characters 32-126: they take
// the typed characters beyond ASCII too, while number fields and short
// lists of letters do not, and no field takes a command key's code.
TEST_F(Definition, TextFieldsTakeEveryTypedCharacterOfTheSet) {
  HeadlessSession session;
  InstallShipped("KORUPHON");
  ASSERT_TRUE(LoadDefinition("KORUPHON", false));
  const KeySet name = AcceptedKeys(Loaded.FieldList[1]);
  ASSERT_EQ(Loaded.FieldList[4].Type, 'A');
  EXPECT_EQ(AcceptedKeys(Loaded.FieldList[4]), name);
  for (int c = 0x80; c <= 0xFF; ++c) {
    EXPECT_TRUE(name[CharacterKey(static_cast<std::uint8_t>(c))]) << c;
    EXPECT_FALSE(name[c]) << c;  // the extended key of that code
  }
  EXPECT_EQ(name.count(), 95u + 128u);
  InstallShipped("KORUHOME");
  ASSERT_TRUE(LoadDefinition("KORUHOME", false));
  const KeySet amount = AcceptedKeys(Loaded.FieldList[5]);
  EXPECT_EQ(amount.count(), 12u);
  FieldDef letters = Loaded.FieldList[1];
  SetAcceptedKeys(letters, screen::KeysOf({'C', 'D', CharacterKey(0x80), kKeyF1}));
  EXPECT_EQ(AcceptedKeys(letters), screen::KeysOf({'C', 'D', CharacterKey(0x80)}));
  EXPECT_TRUE(AcceptsChar(letters, 0x80));
  EXPECT_FALSE(AcceptsChar(letters, kKeyF1));
}

// Every shipped file is written back byte for byte by SaveDefinition: the
// reader and the writer agree on every byte of the format.
TEST_F(Definition, SaveDefinitionWritesBackTheLoadedFileByteForByte) {
  HeadlessSession session;
  for (const Shipped& db : ShippedTable()) {
    const std::string base = DatabaseBaseName(db.database);
    SCOPED_TRACE(base);
    InstallShipped(base);
    ASSERT_TRUE(LoadDefinition(base, false));
    // Saving under another name leaves the installed file in place for the comparison. Each pass
    // replaces the previous copy.
    ASSERT_TRUE(SaveDefinition("COPY"));
    // Equality also fixes the order inside the shipped files: the saver writes the fields first,
    // then rows 1-20 of each screen, with the unused field bytes as zeros.
    EXPECT_EQ(ReadFile("COPY.DBD"), ReadFile(base + ".DBD"));
  }
}

// ---------------------------------------------------------------------------
// Loading
// ---------------------------------------------------------------------------

TEST_F(Definition, LoadsFieldsScreenLinesAndBlankRecord) {
  HeadlessSession session;
  const FieldDef name = Field("Name", 'A', 30, 4, 31, 1);
  const FieldDef date = Field("When", 'D', 10, 35, 11, 1);
  const FieldDef cost = Field("Cost", 'R', 8, 46, 6, 2);
  std::vector<Bytes> records = {FieldRecord(name),
                                LineRecord(3, 4, 'x', 7),
                                FieldRecord(date),
                                LineRecord(1, 1, 'a', kColourCodeLow),
                                LineRecord(1, 2, 'b', kColourCodeNorm),
                                LineRecord(1, 3, 'c', kColourCodeInv),
                                FieldRecord(cost),
                                LineRecord(2, 5, 'y', 0x4E)};
  Bytes other(kDefinitionRecordBytes, 0xAA);  // kind 0xAA: ignored
  records.push_back(other);
  WriteFile("TEST.DBD", Join(records));
  ASSERT_TRUE(LoadDefinition("TEST", true));

  EXPECT_EQ(Loaded.DatabaseName, "TEST");
  EXPECT_TRUE(Loaded.ShowStatusLine);
  EXPECT_EQ(Loaded.FieldCount, 3);
  EXPECT_EQ(Loaded.DataRecordLength, 52);  // 4 + 31 + 11 + 6
  EXPECT_EQ(FieldName(Loaded.FieldList[1]), "Name      ");
  EXPECT_EQ(Loaded.ScreenCount, 2);  // screen of the last line read
  EXPECT_EQ(Loaded.CurrentScreen, 0);
  EXPECT_EQ(Loaded.OrderField, 0);
  // Colour codes 1-3 become the LowC, NormC and InvC attributes; other bytes
  // stay as they are.
  const auto cell = [](int s, int row, int col) {
    return ScreenImageOf(s).data() + row * 160 + 2 * (col - 1);
  };
  EXPECT_EQ(cell(1, 1, 1)[0], 'a');
  EXPECT_EQ(cell(1, 1, 80)[1], screen::Settings.LowC);
  EXPECT_EQ(cell(1, 2, 1)[1], screen::Settings.NormC);
  EXPECT_EQ(cell(1, 3, 1)[1], screen::Settings.InvC);
  EXPECT_EQ(cell(2, 5, 1)[0], 'y');
  EXPECT_EQ(cell(2, 5, 1)[1], 0x4E);
  EXPECT_EQ(cell(3, 4, 1)[1], 7);
  // The images' rectangle is columns 1-80, rows 2-21.
  EXPECT_EQ(ScreenImageOf(1)[4000], 1);
  EXPECT_EQ(ScreenImageOf(1)[4001], 2);
  EXPECT_EQ(ScreenImageOf(1)[4002], 80);
  EXPECT_EQ(ScreenImageOf(1)[4003], 21);
  // Blank values: the text field holds 30 blanks, the date "00/00/0000",
  // the number zero bytes; the blank record is the same.
  EXPECT_EQ(LoadPString(Loaded.BlankRecord + 4, 30), std::string(30, ' '));
  EXPECT_EQ(LoadPString(Loaded.BlankRecord + 35, 10), "00/00/0000");
  EXPECT_EQ(Bytes(Loaded.BlankRecord + 46, Loaded.BlankRecord + 52), Bytes(6, 0));
  EXPECT_EQ(std::memcmp(Loaded.BlankRecord, Loaded.CurrentRecord, kRecordBufferBytes), 0);
  EXPECT_EQ(Bytes(Loaded.SavedRecord, Loaded.SavedRecord + 52), Bytes(52, 0));
  // The entries after the last field are the blank definition.
  for (int f = 4; f <= kMaxFields; ++f) {
    EXPECT_EQ(Loaded.FieldList[f].KeyKind, kNotKey);
    EXPECT_EQ(std::memcmp(&Loaded.FieldList[f], &Loaded.FieldList[0], sizeof(FieldDef)), 0);
  }
}

TEST_F(Definition, FileWithoutScreenLinesHasOneScreen) {
  HeadlessSession session;
  WriteFile("TEST.DBD", FieldRecord(Field("A", 'A', 5, 4, 6)));
  ASSERT_TRUE(LoadDefinition("TEST", false));
  EXPECT_EQ(Loaded.ScreenCount, 1);
  EXPECT_EQ(Loaded.FieldCount, 1);
}

TEST_F(Definition, MissingFileIsReported) {
  const Outcome outcome = RunAnswering([] { return LoadDefinition("NOSUCH", false); });
  EXPECT_TRUE(outcome.returned);
  EXPECT_FALSE(outcome.result);
  // The two blanks before the bracket are expected: the message text itself ends with a blank, and
  // the key prompt brings its own.
  EXPECT_EQ(outcome.message, " Database definition file NOSUCH.DBD not found  (press any key)");
}

// A file the engine's tables cannot hold is refused as a read error, never
// copied over the end of a table or buffer.
TEST_F(Definition, RefusesFilesThatDoNotFitTheTables) {
  const Bytes field = FieldRecord(Field("A", 'A', 5, 4, 6));
  std::vector<Bytes> tooMany(51, field);
  FieldDef outside = Field("B", 'A', 5, 2500, 6);
  FieldDef small = Field("C", 'A', 30, 4, 20);
  FieldDef overStatus = Field("D", 'B', 1, 2, 1);
  // A key kind other than N, D and U would name a key file that opening
  // never opens, and storing a record would write to it.
  FieldDef oddKey = Field("E", 'A', 5, 4, 6, 1, 'X');
  struct Case {
    const char* what;
    Bytes file;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"51 fields", Join(tooMany), " Error: Invalid data (press any key)"},
      {"screen 0", Join({field, LineRecord(0, 3, 'x', 2)}), " Error: Invalid data (press any key)"},
      {"screen 4", Join({field, LineRecord(4, 3, 'x', 2)}), " Error: Invalid data (press any key)"},
      {"row 25", Join({field, LineRecord(1, 25, 'x', 2)}), " Error: Invalid data (press any key)"},
      {"value past the record buffer", FieldRecord(outside),
       " Error: Invalid data (press any key)"},
      {"value smaller than its type", FieldRecord(small), " Error: Invalid data (press any key)"},
      {"value over the status word", FieldRecord(overStatus),
       " Error: Invalid data (press any key)"},
      {"key kind X", FieldRecord(oddKey), " Error: Invalid data (press any key)"},
      {"partial last record", Join({field, Bytes(100, 0)}),
       " Error: Attempt to read past end of file (press any key)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile("BAD.DBD", c.file);
    const Outcome outcome = RunAnswering([] { return LoadDefinition("BAD", false); });
    EXPECT_TRUE(outcome.returned);
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(outcome.message, c.message);
  }
  // 50 fields and rows 0 and 24 are still accepted.
  HeadlessSession session;
  std::vector<Bytes> fifty;
  for (int f = 0; f < 50; ++f) fifty.push_back(FieldRecord(Field("F", 'B', 3, 4 + f, 1)));
  fifty.push_back(LineRecord(3, 0, 'x', 2));
  fifty.push_back(LineRecord(3, 24, 'x', 2));
  WriteFile("OK.DBD", Join(fifty));
  ASSERT_TRUE(LoadDefinition("OK", false));
  EXPECT_EQ(Loaded.FieldCount, 50);
  EXPECT_EQ(Loaded.ScreenCount, 3);
}

// ParseDefinition works on the image passed to it and not on the engine state, so this test needs
// no fixture. It tells apart the reasons that LoadDefinition reports under a common message.
TEST(DefinitionParser, ReportsWhyAFileIsRefused) {
  const Bytes field = FieldRecord(Field("A", 'A', 5, 4, 6));
  struct Case {
    Bytes file;
    DefinitionStatus status;
  };
  std::vector<Bytes> tooMany(51, field);
  // The cases sit close to the limits: row 24 is accepted and row 25 refused, a value ending at
  // 2497 + 6 = 2503 is past the buffer, and a single byte after a whole record already counts as
  // truncated.
  const std::vector<Case> cases = {
      {Join({field, LineRecord(2, 24, ' ', 2)}), DefinitionStatus::kOk},
      {Join(tooMany), DefinitionStatus::kTooManyFields},
      {Join({LineRecord(1, 25, ' ', 2)}), DefinitionStatus::kBadScreenLine},
      {FieldRecord(Field("A", 'A', 5, 2497, 6)), DefinitionStatus::kBadField},
      {Join({field, Bytes(1, 0)}), DefinitionStatus::kTruncated},
  };
  for (const Case& c : cases) {
    // A fresh image is needed for each case because parsing adds to what the image already holds.
    // It is kept on the heap, being about 17 KB with all its screen lines.
    auto image = std::make_unique<DefinitionImage>();
    EXPECT_EQ(ParseDefinition(c.file.data(), c.file.size(), *image), c.status);
  }
}

// ---------------------------------------------------------------------------
// Saving, names, fields
// ---------------------------------------------------------------------------

// The temporary files a save left in the working directory.
std::vector<std::string> Temporaries() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    const std::string name = entry.path().filename().string();
    if (name.find(".koru-") != std::string::npos) names.push_back(name);
  }
  return names;
}

TEST_F(Definition, SaveWritesEveryScreenAsTwentyRowsWithColourCodes) {
  HeadlessSession session;
  FieldDef field = Field("Short", 'A', 5, 4, 6);
  WriteFile("TEST.DBD", Join({FieldRecord(field), LineRecord(2, 7, 'q', kColourCodeInv)}));
  ASSERT_TRUE(LoadDefinition("TEST", false));
  // Give a name that is shorter than 10 characters, as code building
  // definitions in memory does; the file holds it padded.
  SetFieldName(Loaded.FieldList[1], "Short");
  ASSERT_TRUE(SaveDefinition("OUT"));
  EXPECT_EQ(Temporaries(), std::vector<std::string>{});  // renamed
  const Bytes out = ReadFile("OUT.DBD");
  ASSERT_EQ(out.size(), (1 + 2 * 20) * kDefinitionRecordBytes);
  EXPECT_EQ(LoadPString(out.data() + 1, 10), "Short     ");
  for (int i = 0; i < 40; ++i) {
    const std::uint8_t* record = out.data() + (1 + i) * kDefinitionRecordBytes;
    EXPECT_EQ(record[0], kScreenLineRecord);
    EXPECT_EQ(record[1], 1 + i / 20);
    EXPECT_EQ(record[2], 1 + i % 20);
  }
  // Screen 2, row 7 is record 1 + 20 + 6; its InvC cells are code 3 again.
  const std::uint8_t* row7 = out.data() + (1 + 20 + 6) * kDefinitionRecordBytes;
  EXPECT_EQ(row7[3], 'q');
  EXPECT_EQ(row7[4], kColourCodeInv);
}

TEST_F(Definition, SaveReportsAFileError) {
  std::filesystem::create_directory("DIR.DBD");
  const Outcome outcome = RunAnswering([] { return SaveDefinition("DIR"); });
  EXPECT_TRUE(outcome.returned);
  EXPECT_FALSE(outcome.result);
  EXPECT_EQ(outcome.message.rfind(" Error: ", 0), 0u) << outcome.message;
  EXPECT_TRUE(std::filesystem::is_directory("DIR.DBD"));
  EXPECT_EQ(Temporaries(), std::vector<std::string>{});
}

// A write that fails (disk full, a device fault) keeps the old definition
// byte for byte and leaves no temporary file: adding a key must never leave
// a database whose definition cannot be read.
TEST_F(Definition, AFailedSaveKeepsTheOldFile) {
  InstallShipped("KORUPHON");
  const Bytes before = ReadFile("KORUPHON.DBD");
  {
    HeadlessSession session;
    ASSERT_TRUE(LoadDefinition("KORUPHON", false));
  }
  Loaded.FieldList[2].KeyKind = kDuplicateKey;
  for (int err : {ENOSPC, EDQUOT, EFBIG}) {
    SCOPED_TRACE(err);
    platform::InjectFileFaultForTest(err, 1);
    const Outcome outcome = RunAnswering([] { return SaveDefinition("KORUPHON"); });
    platform::InjectFileFaultForTest(0, 0);
    EXPECT_TRUE(outcome.returned);
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(outcome.message, " Error: Disk full (press any key)");
    EXPECT_EQ(ReadFile("KORUPHON.DBD"), before);
    EXPECT_EQ(Temporaries(), std::vector<std::string>{});
  }
  // With the disk writable again the same save goes through.
  HeadlessSession session;
  ASSERT_TRUE(SaveDefinition("KORUPHON"));
  EXPECT_NE(ReadFile("KORUPHON.DBD"), before);
  EXPECT_EQ(Temporaries(), std::vector<std::string>{});
}

TEST(DefinitionNames, FileNamesAndCatalogue) {
  // The field number is written as two hexadecimal digits: 10 gives 0A, 26 gives 1A, and the
  // highest field, 50, gives 32.
  EXPECT_EQ(DatabaseFileName("KORUPHON", DatabaseFile::kKey, 10), "KORUPHON.K0A");
  EXPECT_EQ(DatabaseFileName("KORUACCT", DatabaseFile::kKey, 26), "KORUACCT.K1A");
  EXPECT_EQ(DatabaseFileName("KORUGL", DatabaseFile::kKey, 1), "KORUGL.K01");
  EXPECT_EQ(DatabaseFileName("KORUGL", DatabaseFile::kKey, 50), "KORUGL.K32");
  EXPECT_EQ(DatabaseFileName("KORUINS", DatabaseFile::kData), "KORUINS.DB");
  EXPECT_EQ(DatabaseFileName("KORUINS", DatabaseFile::kDefinition), "KORUINS.DBD");
  EXPECT_EQ(DatabaseFileName("KORUINS", DatabaseFile::kTransfer), "KORUINS.TFR");
  const char* bases[] = {"KORUACCT", "KORUGL",   "KORUHOME", "KORUINS",
                         "KORUPHON", "KORURECS", "KORUVEH"};
  for (int n = 1; n <= 7; ++n) EXPECT_EQ(DatabaseBaseName(n), bases[n - 1]);
  // Numbers just outside 1-7 give empty text here and 0 lines per record below, so callers get a
  // neutral value instead of a read outside the catalogue.
  EXPECT_EQ(DatabaseBaseName(0), "");
  EXPECT_EQ(DatabaseBaseName(8), "");
  EXPECT_EQ(DatabaseTitle(7), "Vehicle Maint. Database  ");
  EXPECT_EQ(DatabaseTitle(1).size(), 25u);
  EXPECT_EQ(DatabaseTitle(8), "");
  const int lines[] = {12, 12, 8, 5, 7, 1, 8};
  for (int n = 1; n <= 7; ++n) EXPECT_EQ(LinesPerRecord(n), lines[n - 1]) << n;
  EXPECT_EQ(LinesPerRecord(0), 0);
  EXPECT_STREQ(CatalogueOf(kHomeDatabase).title, "Home Maintenance Database");
}

TEST(DefinitionFields, PackedLayoutAndTextHelpers) {
  // The offset has two different bytes, so swapped byte order would show. It is far larger than a
  // record, which does not matter because packing and unpacking do no checking.
  FieldDef field = Field("Amount", 'R', 10, 0x1234, 6, 2, kUniqueKey);
  field.Decimals = 2;
  // Lower case is used on purpose: the lookup test upper-cases the text before comparing it with
  // "LOOKUP".
  SetActionText(field, "lookup account");
  SetAccepted(field, '7');
  std::uint8_t bytes[kFieldDefBytes];
  PackFieldDef(field, bytes);
  EXPECT_EQ(bytes[0], 6);
  EXPECT_EQ(std::string(bytes + 1, bytes + 7), "Amount");
  EXPECT_EQ(bytes[11], 'R');
  EXPECT_EQ(bytes[12], 10);
  EXPECT_EQ(bytes[13], 2);
  EXPECT_EQ(bytes[16], 2);
  EXPECT_EQ(bytes[17], 6);
  EXPECT_EQ(bytes[18], 0x34);  // offset little endian
  EXPECT_EQ(bytes[19], 0x12);
  EXPECT_EQ(bytes[23], kUniqueKey);
  // '7' is code 55, and 55 = 6 * 8 + 7, so it is bit 7 of set byte 6, found at file byte 30.
  EXPECT_EQ(bytes[24 + '7' / 8], 1 << ('7' % 8));
  EXPECT_EQ(bytes[56], 14);
  const FieldDef back = UnpackFieldDef(bytes);
  EXPECT_EQ(std::memcmp(&back, &field, sizeof field), 0);
  EXPECT_TRUE(IsLookupField(back));
  EXPECT_TRUE(AcceptsChar(back, '7'));
  EXPECT_FALSE(AcceptsChar(back, '8'));
  // A damaged length byte never reads past the field's text.
  FieldDef damaged = back;
  damaged.Name[0] = 200;
  EXPECT_EQ(FieldName(damaged).size(), 10u);
}

TEST_F(Definition, GetAndPutFieldCopyTheFieldsBytes) {
  HeadlessSession session;
  WriteFile("TEST.DBD",
            Join({FieldRecord(Field("A", 'B', 3, 4, 1)), FieldRecord(Field("B", 'W', 5, 5, 2))}));
  ASSERT_TRUE(LoadDefinition("TEST", false));
  const std::uint8_t in[2] = {0x11, 0x22};
  PutField(in, 2);
  EXPECT_EQ(Loaded.CurrentRecord[4], 0);
  EXPECT_EQ(Loaded.CurrentRecord[5], 0x11);
  EXPECT_EQ(Loaded.CurrentRecord[6], 0x22);
  EXPECT_EQ(Loaded.CurrentRecord[7], 0);
  std::uint8_t out[2] = {};
  GetField(2, out);
  EXPECT_EQ(out[0], 0x11);
  EXPECT_EQ(out[1], 0x22);
}

}  // namespace
}  // namespace koru::dbengine
