#include "workbench/find.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "dbengine/database.h"
#include "dbengine/definition.h"
#include "dbengine/field_types.h"
#include "dbengine/index_file.h"
#include "dbengine/record_file.h"
#include "platform/headless.h"
#include "platform/key_codes.h"
#include "screen/convert.h"
#include "screen/real48.h"
#include "workbench/database_menu.h"
#include "workbench/workbench_test_fixture.h"

namespace koru::workbench {
namespace {

namespace db = koru::dbengine;
using platform::HeadlessSession;
using platform::TempDirectory;
using namespace koru::workbench::testing;

std::string Message(const std::string& text) { return " " + text + " (press any key)"; }
std::string Question(const std::string& text) { return " " + text + " (Y/N)"; }

// Field numbers of the test database in the grid (Right steps one on).
std::string GridTo(int field) {
  return std::string(static_cast<std::size_t>(field - 1), static_cast<char>(kKeyRight)) + "\r";
}

class FindTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteTestDefinition(); }
  void Open(const std::vector<TestRow>& rows) {
    session.Start([rows] {
      StartServices();
      SeedTestDatabase(rows);
      DatabaseMenu(kTestDatabase);
    });
  }
  // Find on field f with option letter (E, G, L, P).
  void Find(int f, char option) {
    session.Press('F');
    session.PressKeys(GridTo(f));
    session.Press(option);
  }
  std::string Name() const { return session.Text(12, 5, 20); }
  std::string Status() const { return session.RowTrimmed(24); }

  TempDirectory dir;
  HeadlessSession session;
};

const std::vector<TestRow> kPeople = {
    {"Ann Smith", 10}, {"Bob Jones", 75}, {"Ann Smith", 20}, {"Cy Young", 50}, {"Dee Smithers", 5}};

TEST_F(FindTest, TheFieldGridMarksKeysAndTheOptionListFollows) {
  Open(kPeople);
  session.Press('F');
  const std::string grid = session.Screen();
  for (const char* line :
       {" Available Fields", "K  1 Number", "k  2 Name", "   3 Date", "   4 Time", "   5 Amount"}) {
    EXPECT_NE(grid.find(line), std::string::npos) << line << "\n" << grid;
  }
  session.Press(kKeyRight, kKeyEnter);
  const std::string options = session.Screen();
  EXPECT_NE(options.find("FIND OPTIONS"), std::string::npos) << options;
  for (const char* item : {"Equal to", "Greater/equal", "Less than", "Partial match"}) {
    EXPECT_NE(options.find(item), std::string::npos) << item;
  }
  // Esc in the option list ends Find; Esc in the grid too.
  session.Press(kKeyEsc);
  EXPECT_EQ(session.Text(2, 22, 9), "DATABASE:");
  session.Press('F', kKeyEsc);
  EXPECT_EQ(Status(), StatusLine("Sequential", 1, 1, 5, 5));
  session.Press('Q');
}

TEST_F(FindTest, EqualToOnAUniqueKeyShowsTheOneRecordOrSaysNoneAndStays) {
  Open(kPeople);
  Find(1, 'E');
  EXPECT_EQ(session.Text(1, 24, 11), "Find 000001");
  session.Type("000004");
  session.Press(kKeyEnter);
  EXPECT_EQ(Name(), "Cy Young            ");
  EXPECT_EQ(Status(), StatusLine("Sequential", 1, 4, 5, 5));  // the order is put back
  Find(1, 'E');
  session.Type("000009");
  session.Press(kKeyEnter);
  EXPECT_EQ(Status(), Message("No matching records found"));
  session.Press(kKeyEnter);
  EXPECT_EQ(Name(), "Cy Young            ");
  EXPECT_EQ(Status(), StatusLine("Sequential", 1, 4, 5, 5));
  session.Press('Q');
}

TEST_F(FindTest, EqualToOnDuplicatesShowsEachInTurnUntilTheEnd) {
  Open(kPeople);
  session.Press(kKeyF6);  // on Bob Jones: the value typed goes over his name
  Find(2, 'E');
  session.Type("Ann Smith");
  session.Press(kKeyEnter);
  EXPECT_EQ(Name(), "Ann Smith           ");
  EXPECT_EQ(Status(), Question("Match found, continue searching?"));
  session.Press('Y');
  EXPECT_EQ(Status(), Question("Match found, continue searching?"));
  EXPECT_EQ(session.Text(12, 4, 6), "000003");
  session.Press('Y');  // the rest of the name order holds no further Ann Smith
  EXPECT_EQ(Status(), Message("No more matches found"));
  session.Press(kKeyEnter);
  EXPECT_EQ(session.Text(12, 4, 6), "000003");
  EXPECT_EQ(Status(), StatusLine("Sequential", 1, 3, 5, 5));
  session.Press('Q');
}

TEST_F(FindTest, PartialMatchFindsTheTextInTheLastNameFirstKeyIgnoringCase) {
  Open(kPeople);
  Find(2, 'P');
  EXPECT_EQ(session.Text(1, 24, 26), "Find                      ");
  session.Type("smith");
  session.Press(kKeyEnter);
  // Name order: JONES BOB, SMITH ANN (1), SMITH ANN (3), SMITHERS DEE, YOUNG CY.
  EXPECT_EQ(session.Text(12, 4, 6), "000001");
  EXPECT_EQ(Status(), Question("Match found, continue searching?"));
  session.Press('Y');
  EXPECT_EQ(session.Text(12, 4, 6), "000003");
  session.Press('Y');
  EXPECT_EQ(Name(), "Dee Smithers        ");
  session.Press('N');  // the match stays current
  EXPECT_EQ(Status(), StatusLine("Sequential", 1, 5, 5, 5));

  // A first name is found too: the whole key form is searched.
  Find(2, 'P');
  session.Type("ann");
  session.Press(kKeyEnter);
  EXPECT_EQ(session.Text(12, 4, 6), "000001");
  session.Press('N');
  // A text no name holds: every record is passed, to the end.
  Find(2, 'P');
  session.Type("zed");
  session.Press(kKeyEnter);
  EXPECT_EQ(Status(), Message("No more matches found"));
  EXPECT_EQ(Name(), "Cy Young            ");  // YOUNG CY, the last in name order
  session.Press(kKeyEnter);
  EXPECT_EQ(Status(), StatusLine("Sequential", 1, 1, 5, 5));
  session.Press(kKeyEnter);
  // Blanks only: every record matches.
  Find(2, 'P');
  session.Press(kKeyEnter);
  EXPECT_EQ(session.Text(12, 4, 6), "000002");  // JONES BOB, first in name order
  EXPECT_EQ(Status(), Question("Match found, continue searching?"));
  session.Press('N', 'Q');
}

// The data file is read a run of records at a time: matches in the first
// run and in a later one are both found, in name order, and the free record
// between them is passed over though it still holds the text.
TEST_F(FindTest, PartialMatchFindsMatchesAcrossRunsOfRecordsInKeyOrder) {
  std::vector<TestRow> rows(1500, TestRow{"Ann Smith", 1});
  rows[1].name = "Zed Beta";      // record 2, key BETA ZED
  rows[699].name = "Zed Gamma";   // record 700, freed below
  rows[1399].name = "Zed Alpha";  // record 1400, key ALPHA ZED
  session.Start([rows] {
    StartServices();
    SeedTestDatabase(rows);
    // Record 700 goes on the free chain with its bytes after the link kept
    // and its keys removed, as a deletion leaves it.
    ASSERT_TRUE(db::LoadDefinition(kTestBase, false));
    ASSERT_TRUE(db::OpenDatabase());
    std::uint8_t record[db::kRecordBufferBytes] = {};
    db::ReadRecord(db::Loaded.DataFile, 700, record);
    for (int f = 1; f <= db::Loaded.FieldCount; ++f) {
      const db::FieldDef& field = db::Loaded.FieldList[f];
      if (field.KeyKind == db::kNotKey) continue;
      PString key = db::BuildKey(record + field.Offset, field);
      std::int32_t n = 700;
      db::RemoveKey(db::Loaded.KeyFiles[f], n, key);
    }
    db::DeleteRecord(db::Loaded.DataFile, 700);
    db::CloseDatabase();
    DatabaseMenu(kTestDatabase);
  });
  Find(2, 'P');
  session.Type("zed");
  session.Press(kKeyEnter);
  EXPECT_EQ(session.Text(12, 4, 6), "001400");
  EXPECT_EQ(Status(), Question("Match found, continue searching?"));
  session.Press('Y');
  EXPECT_EQ(session.Text(12, 4, 6), "000002");
  session.Press('Y');
  EXPECT_EQ(Status(), Message("No more matches found"));
  EXPECT_EQ(session.Text(12, 4, 6), "001500");  // the last of the key order
  session.Press(kKeyEnter, 'Q');
}

TEST_F(FindTest, FieldsThatAreNoKeyAreSearchedInRecordOrder) {
  Open(kPeople);
  // Amount >= 50: record 1 (10.00) is passed over, 2 (75.00) and 4 (50.00)
  // match.
  Find(5, 'G');
  EXPECT_EQ(session.Text(1, 24, 14), "Find 10.00    ");
  session.Type("50");  // a fresh entry replaces the amount shown
  session.Press(kKeyEnter);
  EXPECT_EQ(session.Text(12, 4, 6), "000002");
  EXPECT_EQ(Status(), Question("Match found, continue searching?"));
  session.Press('Y');
  EXPECT_EQ(session.Text(12, 4, 6), "000004");
  session.Press('Y');
  EXPECT_EQ(Status(), Message("No more matches found"));
  session.Press(kKeyEnter);
  EXPECT_EQ(Status(), StatusLine("Sequential", 1, 4, 5, 5));
  // Less than 6: only record 5, found after passing all the others.
  session.Press(kKeyCtrlHome);
  Find(5, 'L');
  session.Type("6");
  session.Press(kKeyEnter);
  EXPECT_EQ(Name(), "Dee Smithers        ");
  session.Press('Y');
  EXPECT_EQ(Status(), Message("No more matches found"));
  session.Press(kKeyEnter, 'Q');
}

TEST_F(FindTest, NothingHappensOnAnEmptyDatabase) {
  Open({});
  session.Press('F');
  EXPECT_EQ(session.Text(2, 22, 9), "DATABASE:");
  EXPECT_EQ(Status(), StatusLine("Sequential", 1, 0, 0, 0));
  session.Press('Q');
  EXPECT_TRUE(session.Ended());
}

// The partial match looks into the stored text where that decides, and into
// the key form otherwise: both ways must agree with the key form itself.
TEST(PartialMatchFound, AgreesWithTheKeyFormForNamesAndTexts) {
  const std::vector<std::string> names = {
      "John Q. Smith, Jr.", "Ann Smith",   "  Ann  Smith  ", "cher",
      "Mary-Lou O'Neil",    "Smith, Jane", "a b, c d"};
  const std::vector<std::string> texts = {
      "",           "SMITH", "SMITH JOHN", "Q.,",  "Q., JR", "JR.",      "ANN", "N S",   "CHER",
      "O'NEIL LOU", "LOU",   ", JANE",     "JANE", "B A",    "D A B, C", "ZZZ", "SMITHJ"};
  for (char type : {'N', 'A'}) {
    db::FieldDef field{};
    db::MakeFieldDef(field, "F", type, 20, 0, 1, 1, 1, 21, 4, 'E', false, false, 'N', KeySet(), "",
                     false);
    for (const std::string& name : names) {
      std::vector<std::uint8_t> value(21, 0);
      std::string padded = name;
      padded.resize(20, ' ');
      db::StorePString(value.data(), padded, 20);
      const std::string key = db::BuildKey(value.data(), field);
      for (const std::string& text : texts) {
        EXPECT_EQ(PartialMatchFound(value.data(), field, text), key.find(text) != std::string::npos)
            << type << " \"" << name << "\" key \"" << key << "\" text \"" << text << "\"";
      }
    }
  }
  // Texts of few letters in both cases, against every text of those letters
  // up to three long: a text found anywhere, or nowhere, in a stored value
  // is found by the search exactly when the key form holds it.
  std::mt19937 rng(11);
  const std::string letters = "aAbB ";
  std::vector<std::string> sought = {""};
  for (std::size_t i = 0; i < sought.size() && sought[i].size() < 3; ++i) {
    for (char c : std::string("AB ")) sought.push_back(sought[i] + c);
  }
  for (char type : {'A', 'N'}) {
    db::FieldDef field{};
    db::MakeFieldDef(field, "F", type, 12, 0, 1, 1, 1, 13, 4, 'E', false, false, 'N', KeySet(), "",
                     false);
    for (int trial = 0; trial < 300; ++trial) {
      std::string text(rng() % 13, ' ');
      for (char& c : text) c = letters[rng() % letters.size()];
      std::vector<std::uint8_t> value(13, 0);
      db::StorePString(value.data(), text, 12);
      const std::string key = db::BuildKey(value.data(), field);
      for (const std::string& s : sought) {
        if (!s.empty() && (s.front() == ' ' || s.back() == ' ')) continue;
        EXPECT_EQ(PartialMatchFound(value.data(), field, s), key.find(s) != std::string::npos)
            << type << " \"" << text << "\" key \"" << key << "\" text \"" << s << "\"";
      }
    }
  }

  // Letters beyond ASCII match in either case where the set holds both
  // (ü and Ü), in the stored text and in the name key; a letter without its
  // accent is another letter.
  struct Accented {
    char type;
    std::string value;  // CP437
    std::string sought;
    bool found;
  };
  const Accented accented[] = {
      {'N', "Jos\x82 M\x81ller", "M\x9ALLER", true},          // MÜLLER
      {'N', "Jos\x82 M\x81ller", "m\x81ll", true},            // müll
      {'N', "Jos\x82 M\x81ller", "M\x81LLER JOS\x90", true},  // the key, ü and É
      {'N', "Jos\x82 M\x81ller", "MULLER", false},
      {'A',
       "\x80"
       "afe Ni\xA4o",
       "\x87"
       "AFE NI\xA5O",
       true},  // Çafe Niño / çAFE NIÑO
      {'A',
       "Stra\xE1"
       "e",
       "STRA\xE1"
       "E",
       true},  // ß has no capital
      {'A',
       "Stra\xE1"
       "e",
       "STRASSE", false},
  };
  for (const Accented& c : accented) {
    db::FieldDef field{};
    db::MakeFieldDef(field, "F", c.type, 20, 0, 1, 1, 1, 21, 4, 'E', false, false, 'N', KeySet(),
                     "", false);
    std::vector<std::uint8_t> value(21, 0);
    db::StorePString(value.data(), screen::PadRight(c.value, ' ', 20), 20);
    EXPECT_EQ(PartialMatchFound(value.data(), field, c.sought), c.found)
        << c.type << " " << c.value << " / " << c.sought;
  }

  // A number is searched in what the user reads.
  db::FieldDef amount{};
  db::MakeFieldDef(amount, "A", 'R', 10, 2, 1, 1, 1, 6, 4, 'E', false, false, 'N', KeySet(), "",
                   false);
  std::vector<std::uint8_t> value(6, 0);
  screen::StoreReal48(value.data(), -1234.5);
  EXPECT_TRUE(PartialMatchFound(value.data(), amount, "-1234.50"));
  EXPECT_FALSE(PartialMatchFound(value.data(), amount, "99"));
}

}  // namespace
}  // namespace koru::workbench
