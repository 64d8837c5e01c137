#include "workbench/record_form.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/key_codes.h"
#include "workbench/database_menu.h"
#include "workbench/delete_record.h"
#include "workbench/workbench_test_fixture.h"

namespace koru::workbench {
namespace {

using platform::HeadlessSession;
using platform::TempDirectory;
using namespace koru::workbench::testing;

// Runs the database menu on the test database.
void RunTestDatabase() {
  StartServices();
  DatabaseMenu(kTestDatabase);
}

std::string Message(const std::string& text) { return " " + text + " (press any key)"; }
std::string Question(const std::string& text) { return " " + text + " (Y/N)"; }

// The test database, created on the first open, with its menu waiting.
class RecordFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteTestDefinition();
    session.Start(RunTestDatabase);
    ASSERT_EQ(session.RowTrimmed(24), Question("Database KORURECS.DB not found, Ok to create?"));
    session.Press('Y');
  }
  // Enter: accepts the proposed number, types name and stores with F10.
  void EnterName(const std::string& name) {
    session.Press('E', kKeyEnter);
    session.Type(name);
    session.Press(kKeyF10);
  }
  void Quit() {
    session.Press('Q');
    ASSERT_TRUE(session.Ended()) << session.Screen();
  }
  std::string Value(int row, int width) const { return session.Text(12, row, width); }

  TempDirectory dir;
  HeadlessSession session;
};

TEST_F(RecordFormTest, EnterNumbersNewRecordsAndStoresThemWithTheirKeys) {
  EXPECT_EQ(session.RowTrimmed(24), StatusLine("Sequential", 1, 0, 0, 0));
  session.Press('E');
  EXPECT_EQ(Value(4, 6), "000001");
  EXPECT_EQ(session.Text(2, 22, 7), "F1=Date");  // the command line of Enter
  session.Press(kKeyEnter);
  session.Type("Ann Smith");
  session.Press(kKeyF10);
  EXPECT_EQ(session.RowTrimmed(24), StatusLine("Sequential", 1, 1, 1, 1));
  EXPECT_EQ(Value(5, 20), "Ann Smith           ");

  // F6 stores and offers the next new record with the next number.
  session.Press('E');
  EXPECT_EQ(Value(4, 6), "000002");
  session.Press(kKeyEnter);
  session.Type("Bob Jones");
  session.Press(kKeyF6);
  EXPECT_EQ(Value(4, 6), "000003");
  EXPECT_EQ(Value(5, 20), std::string(20, ' '));
  // Abandoning the new record shows the record stored last.
  session.Press(kKeyEsc);
  EXPECT_EQ(session.RowTrimmed(24), Question("Are you sure you want to abandon?"));
  session.Press('Y');
  EXPECT_EQ(Value(5, 20), "Bob Jones           ");
  EXPECT_EQ(session.RowTrimmed(24), StatusLine("Sequential", 1, 2, 2, 2));
  Quit();

  EXPECT_EQ(ExpectTestFilesConsistent(), (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ(StoredText(1, kNumberOffset), "000001");
  EXPECT_EQ(StoredText(2, kNumberOffset), "000002");
  EXPECT_EQ(StoredText(2, kNameOffset), "Bob Jones           ");
}

TEST_F(RecordFormTest, NumberingStartsAgainAtOneAfterSixNines) {
  session.Press('E');
  session.Type("999999");  // typed over the proposed 000001; the field is full
  session.Type("Big Number");
  session.Press(kKeyF10);
  EXPECT_EQ(Value(4, 6), "999999");
  session.Press('E');
  EXPECT_EQ(Value(4, 6), "000001");
  session.Press(kKeyEnter);
  session.Type("Wrapped");
  session.Press(kKeyF10);
  Quit();
  ExpectTestFilesConsistent();
  EXPECT_EQ(StoredText(1, kNumberOffset), "999999");
  EXPECT_EQ(StoredText(2, kNumberOffset), "000001");
}

TEST_F(RecordFormTest, RefusesAMissingMandatoryFieldAndATakenUniqueKey) {
  EnterName("Ann Smith");

  session.Press('E', kKeyF10);  // the mandatory Name is still blank
  EXPECT_EQ(session.RowTrimmed(24), Message("Mandatory field not entered"));
  session.Press(kKeyEnter);
  // The cursor is on Name now: what is typed lands there.
  session.Type("Cy Young");
  EXPECT_EQ(Value(5, 20), "Cy Young            ");
  // Number 000001 belongs to Ann.
  session.Press(kKeyUp, kKeyF8);
  session.Type("000001");
  session.Press(kKeyF10);
  EXPECT_EQ(session.RowTrimmed(24), Message("Duplicate entry on unique key field"));
  session.Press(kKeyEnter);
  session.Press(kKeyF8);
  session.Type("000007");
  session.Press(kKeyF10);
  EXPECT_EQ(session.RowTrimmed(24), StatusLine("Sequential", 1, 2, 2, 2));
  Quit();
  ExpectTestFilesConsistent();
  EXPECT_EQ(StoredText(2, kNumberOffset), "000007");
  EXPECT_EQ(StoredText(2, kNameOffset), "Cy Young            ");
}

TEST_F(RecordFormTest, RefusedValuesKeepTheFormOnTheField) {
  session.Press('E', kKeyEnter);
  session.Type("Dee Dee");
  session.Press(kKeyEnter);
  session.Type("02301990");
  EXPECT_EQ(session.RowTrimmed(24), Message("Illegal date entered"));
  session.Press(kKeyEnter);
  EXPECT_EQ(Value(6, 10), "00/00/0000");
  session.Type("02281990");  // accepted; the cursor wraps round to Number
  session.Press(kKeyPgDn);   // on to the Time field of screen 2
  EXPECT_EQ(session.Text(3, 2, 20), "TEST RECORDS  page 2");
  session.Type("2561a");
  EXPECT_EQ(session.RowTrimmed(24), Message("Illegal time entered -- enter another"));
  session.Press(kKeyEnter);
  session.Type("0930a");
  session.Type("12345678");  // 12345678.00 is wider than the field
  EXPECT_EQ(session.RowTrimmed(24), Message("Value entered is out of acceptable range"));
  session.Press(kKeyEnter);
  session.Type("12.5");
  session.Press(kKeyF10);
  // Stored from screen 2: the form goes back to the first field's screen.
  EXPECT_EQ(session.Text(3, 2, 20), "TEST RECORDS  page 1");
  EXPECT_EQ(session.RowTrimmed(24), StatusLine("Sequential", 1, 1, 1, 1));
  Quit();
  ExpectTestFilesConsistent();
  EXPECT_EQ(StoredText(1, kDateOffset), "02/28/1990");
  EXPECT_EQ(StoredText(1, kTimeOffset), "09:30a");
}

TEST_F(RecordFormTest, AbandonAsksAndNoKeepsEditing) {
  EnterName("Ann Smith");
  session.Press('U', kKeyEnter);
  session.Press(kKeyF8);
  session.Type("Changed");
  session.Press(kKeyEsc);
  EXPECT_EQ(session.RowTrimmed(24), Question("Are you sure you want to abandon?"));
  session.Press('N');
  session.Type("More ");  // still editing the same field, from its stored value
  EXPECT_EQ(Value(5, 20), "More Ann Smith      ");
  session.Press(kKeyEsc, 'Y');
  EXPECT_EQ(Value(5, 20), "Ann Smith           ");
  Quit();
  ExpectTestFilesConsistent();
  EXPECT_EQ(StoredText(1, kNameOffset), "Ann Smith           ");
}

TEST_F(RecordFormTest, UpdateStoresTheRecordUnderItsOwnNumber) {
  EnterName("Ann Smith");
  EnterName("Bob Jones");
  session.Press(kKeyCtrlHome);
  // Unchanged: deleted and added again as record 1 with the same keys.
  session.Press('U', kKeyF10);
  EXPECT_EQ(session.RowTrimmed(24), StatusLine("Sequential", 1, 1, 2, 2));
  // The own unique key is no conflict; another record's is.
  session.Press('U', kKeyF8);
  session.Type("000002");
  session.Press(kKeyF10);
  EXPECT_EQ(session.RowTrimmed(24), Message("Duplicate entry on unique key field"));
  session.Press(kKeyEnter, kKeyF8);
  session.Type("000005");  // the field is full: on to Name
  session.Press(kKeyF8);
  session.Type("Ann Smythe");
  session.Press(kKeyF10);
  EXPECT_EQ(session.RowTrimmed(24), StatusLine("Sequential", 1, 1, 2, 2));
  Quit();
  EXPECT_EQ(ExpectTestFilesConsistent(), (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ(StoredText(1, kNumberOffset), "000005");
  EXPECT_EQ(StoredText(1, kNameOffset), "Ann Smythe          ");
}

TEST_F(RecordFormTest, UpdateStepsWithF5AndF6AndAsksAtTheEnds) {
  EnterName("Ann Smith");
  EnterName("Bob Jones");
  EnterName("Cy Young");
  session.Press(kKeyCtrlHome, 'U');
  session.Press(kKeyF6);  // store record 1, go on with record 2
  EXPECT_EQ(Value(5, 20), "Bob Jones           ");
  session.Press(kKeyF6, kKeyF6);
  EXPECT_EQ(session.RowTrimmed(24), Question("End of database, continue with update?"));
  session.Press('Y');  // keeps updating record 3
  EXPECT_EQ(Value(5, 20), "Cy Young            ");
  session.Press(kKeyF5, kKeyF5, kKeyF5);
  EXPECT_EQ(session.RowTrimmed(24), Question("Beginning of database, continue with update?"));
  session.Press('N');
  EXPECT_EQ(session.RowTrimmed(24), StatusLine("Sequential", 1, 1, 3, 3));
  // Enter mode has no F5: the key is refused with a beep.
  int bells = session.Bells();
  session.Press('E', kKeyF5);
  EXPECT_EQ(session.Bells(), bells + 1);
  session.Press(kKeyEsc, 'Y');
  Quit();
  EXPECT_EQ(ExpectTestFilesConsistent(), (std::vector<std::int32_t>{1, 2, 3}));
}

TEST_F(RecordFormTest, FormIsRefusedWithoutRecordsOrRoom) {
  session.Press('U');
  EXPECT_EQ(session.RowTrimmed(24), Message("No database records available to update"));
  session.Press(kKeyEnter);
  // Room for two more records on the disk: 2 - 1 = 1 is not enough.
  platform::SetFreeDiskSpaceForTest(2 * kTestRecordLength);
  session.Press(kKeyPgDn);  // rewrites the status line with the new room
  session.Press('E');
  EXPECT_EQ(session.RowTrimmed(24), Message("No more disk space available for database records"));
  session.Press(kKeyEnter);
  platform::SetFreeDiskSpaceForTest(kTestFreeBytes);
  Quit();
}

TEST(StoreRecord, ReusesTheFreedRecordAndKeepsOneKeyEntryPerRecord) {
  TempDirectory dir;
  HeadlessSession s;
  WriteTestDefinition();
  StartServices();
  ASSERT_TRUE(dbengine::LoadDefinition(kTestBase, false));
  s.Press('Y');
  ASSERT_TRUE(dbengine::OpenDatabase());
  const char* names[] = {"Ann Smith", "Bob Jones", "Cy Young", "Dee Dee", "Eve Adams"};
  for (const char* name : names) {
    std::memcpy(dbengine::Loaded.CurrentRecord, dbengine::Loaded.BlankRecord,
                dbengine::kRecordBufferBytes);
    dbengine::StorePString(dbengine::Loaded.CurrentRecord + kNameOffset, name, 20);
    dbengine::StorePString(dbengine::Loaded.CurrentRecord + kNumberOffset,
                           "00000" + std::to_string(dbengine::Loaded.CurrentRecordNumber + 1), 6);
    StoreRecord(true, false);
  }
  // Change record 3: it comes back as record 3 with its new keys.
  GoToRecord(3, false);
  dbengine::StorePString(dbengine::Loaded.CurrentRecord + kNameOffset, "Cy Zimmer", 20);
  StoreRecord(false, false);
  EXPECT_EQ(dbengine::Loaded.CurrentRecordNumber, 3);
  dbengine::CloseDatabase();
  EXPECT_EQ(ExpectTestFilesConsistent(), (std::vector<std::int32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(StoredText(3, kNameOffset), "Cy Zimmer");
}

TEST(StoreRecord, AnySequenceOfEntersUpdatesAndDeletesLeavesExactFiles) {
  TempDirectory dir;
  HeadlessSession s;
  WriteTestDefinition();
  StartServices();
  ASSERT_TRUE(dbengine::LoadDefinition(kTestBase, false));
  s.Press('Y');
  ASSERT_TRUE(dbengine::OpenDatabase());

  // A model of what the data file must hold: record number -> name. Few
  // distinct names, so the name key file holds many duplicates; enough
  // records for its pages to split and merge.
  const char* pool[] = {"Ann Smith", "Bob Jones", "Cy Young", "Dee Dee", "Eve Adams", "Al Smith"};
  std::map<std::int32_t, std::string> model;
  std::mt19937 random(20240315);
  int nextNumber = 1;
  auto freshNumber = [&] {
    std::string digits = std::to_string(nextNumber++);
    return std::string(6 - digits.size(), '0') + digits;
  };
  auto anyRecord = [&] {
    auto it = model.begin();
    std::advance(it, random() % model.size());
    return it->first;
  };
  for (int step = 0; step < 600; ++step) {
    dbengine::Loaded.OrderField = (step / 50) % 2 == 0 ? 0 : 2;  // both orders in turn
    const int action = model.empty() ? 0 : static_cast<int>(random() % 3);
    const std::string name = pool[random() % 6];
    if (action == 0 || (action == 1 && model.size() < 40)) {
      std::memcpy(dbengine::Loaded.CurrentRecord, dbengine::Loaded.BlankRecord,
                  dbengine::kRecordBufferBytes);
      dbengine::StorePString(dbengine::Loaded.CurrentRecord + kNumberOffset, freshNumber(), 6);
      dbengine::StorePString(dbengine::Loaded.CurrentRecord + kNameOffset, name, 20);
      StoreRecord(true, false);
      ASSERT_EQ(model.count(dbengine::Loaded.CurrentRecordNumber), 0u);
      model[dbengine::Loaded.CurrentRecordNumber] = name;
    } else if (action == 1) {
      const std::int32_t n = anyRecord();
      GoToRecord(n, false);
      dbengine::StorePString(dbengine::Loaded.CurrentRecord + kNameOffset, name, 20);
      if (random() % 2 == 0) {
        dbengine::StorePString(dbengine::Loaded.CurrentRecord + kNumberOffset, freshNumber(), 6);
      }
      StoreRecord(false, false);
      ASSERT_EQ(dbengine::Loaded.CurrentRecordNumber, n);  // the freed record comes back
      model[n] = name;
    } else {
      const std::int32_t n = anyRecord();
      GoToRecord(n, false);
      s.Press('Y');
      DeleteCurrentRecord();
      model.erase(n);
      if (!model.empty()) {
        ASSERT_EQ(model.count(dbengine::Loaded.CurrentRecordNumber), 1u);
      }
    }
  }
  dbengine::CloseDatabase();

  std::vector<std::int32_t> used = ExpectTestFilesConsistent();
  std::vector<std::int32_t> expected;
  for (const auto& [n, name] : model) expected.push_back(n);
  EXPECT_EQ(used, expected);
  for (const auto& [n, name] : model) EXPECT_EQ(StoredText(n, kNameOffset), name) << n;
}

}  // namespace
}  // namespace koru::workbench
