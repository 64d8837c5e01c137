#include "workbench/database_menu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "dbengine/database.h"
#include "dbengine/definition.h"
#include "dbengine/index_file.h"
#include "platform/headless.h"
#include "platform/key_codes.h"
#include "workbench/delete_record.h"
#include "workbench/record_form.h"
#include "workbench/workbench_test_fixture.h"

namespace koru::workbench {
namespace {

namespace db = koru::dbengine;
using platform::HeadlessSession;
using platform::TempDirectory;
using namespace koru::workbench::testing;

std::string Question(const std::string& text) { return " " + text + " (Y/N)"; }

// ---------------------------------------------------------------------------
// Through the menu
// ---------------------------------------------------------------------------

class DatabaseMenuTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteTestDefinition(); }
  void EnterName(const std::string& name) {
    session.Press('E', kKeyEnter);
    session.Type(name);
    session.Press(kKeyF10);
  }
  std::string Name() const { return session.Text(12, 5, 20); }
  std::string Status() const { return session.RowTrimmed(24); }

  TempDirectory dir;
  HeadlessSession session;
};

TEST_F(DatabaseMenuTest, EmptyDatabaseShowsTheBlankRecordAndBeepsAtF5AndF6) {
  session.Start([] {
    StartServices();
    DatabaseMenu(kTestDatabase);
  });
  session.Press('Y');
  EXPECT_EQ(session.Text(3, 2, 20), "TEST RECORDS  page 1");
  EXPECT_EQ(Name(), std::string(20, ' '));
  EXPECT_EQ(Status(), StatusLine("Sequential", 1, 0, 0, 0));
  EXPECT_EQ(session.Attr(2, 24), screen::Settings.LowC);
  EXPECT_EQ(session.Attr(12, 5), screen::Settings.InvC);  // values stand in InvC
  int bells = session.Bells();
  session.Press(kKeyF5, kKeyF6);
  EXPECT_EQ(session.Bells(), bells + 2);
  session.Press(kKeyEsc);  // Esc quits like Q
  EXPECT_TRUE(session.Ended());
}

TEST_F(DatabaseMenuTest, SequentialOrderPassesOverDeletedRecords) {
  session.Start([] {
    StartServices();
    DatabaseMenu(kTestDatabase);
  });
  session.Press('Y');
  EnterName("Ann Smith");
  EnterName("Bob Jones");
  EnterName("Cy Young");
  EnterName("Dee Dee");
  // Delete record 2 from record 2: the following record 3 is shown.
  session.Press(kKeyCtrlHome, kKeyF6, 'D');
  EXPECT_EQ(Status(), Question("Are you sure you want to delete this record?"));
  session.Press('Y');
  EXPECT_EQ(Name(), "Cy Young            ");
  EXPECT_EQ(Status(), StatusLine("Sequential", 1, 3, 3, 4));
  int bells = session.Bells();
  session.Press(kKeyF5);
  EXPECT_EQ(Name(), "Ann Smith           ");
  session.Press(kKeyF5);  // the first record in use: beep, stay
  EXPECT_EQ(session.Bells(), bells + 1);
  EXPECT_EQ(Status(), StatusLine("Sequential", 1, 1, 3, 4));
  session.Press(kKeyF6);
  EXPECT_EQ(Name(), "Cy Young            ");
  session.Press(kKeyCtrlEnd);
  EXPECT_EQ(Name(), "Dee Dee             ");
  session.Press(kKeyF6);
  EXPECT_EQ(session.Bells(), bells + 2);
  // Deleting the last record shows the one before it.
  session.Press('D', 'Y');
  EXPECT_EQ(Name(), "Cy Young            ");
  EXPECT_EQ(Status(), StatusLine("Sequential", 1, 3, 2, 4));
  session.Press('Q');
  ASSERT_TRUE(session.Ended());
  EXPECT_EQ(ExpectTestFilesConsistent(), (std::vector<std::int32_t>{1, 3}));
}

TEST_F(DatabaseMenuTest, PageKeysStopAtTheFirstAndLastScreen) {
  session.Start([] {
    StartServices();
    DatabaseMenu(kTestDatabase);
  });
  session.Press('Y');
  EnterName("Ann Smith");
  session.Press(kKeyPgDn);
  EXPECT_EQ(session.Text(3, 2, 20), "TEST RECORDS  page 2");
  EXPECT_EQ(session.Text(3, 4, 5), "Time:");
  EXPECT_EQ(Status(), StatusLine("Sequential", 2, 1, 1, 1));
  // PgDn on the last screen redraws the fields: a stray write is gone.
  screen::FastWrite("XXXXXXXX", 5, 12, screen::Settings.LowC);
  session.Press(kKeyPgDn);
  EXPECT_EQ(session.Text(3, 2, 20), "TEST RECORDS  page 2");
  EXPECT_EQ(session.Text(12, 5, 8), "    0.00");
  EXPECT_EQ(Status(), StatusLine("Sequential", 2, 1, 1, 1));
  session.Press(kKeyPgUp, kKeyPgUp);
  EXPECT_EQ(session.Text(3, 2, 20), "TEST RECORDS  page 1");
  EXPECT_EQ(Name(), "Ann Smith           ");
  EXPECT_EQ(Status(), StatusLine("Sequential", 1, 1, 1, 1));
  session.Press('Q');
}

TEST_F(DatabaseMenuTest, ReopeningAfterQuitHighlightsBrowseAndKeepsTheRecords) {
  session.Start([] {
    StartServices();
    DatabaseMenu(kTestDatabase);
    DatabaseMenu(kTestDatabase);
  });
  session.Press('Y');
  EnterName("Ann Smith");
  EnterName("Bob Jones");
  session.Press(kKeyRight, kKeyRight);  // highlight on Enter
  session.Press('Q');
  // "DATABASE:  Browse" - Browse is highlighted from the blank before it.
  EXPECT_EQ(session.Attr(12, 22), screen::Settings.InvC);
  EXPECT_EQ(session.Attr(13, 22), screen::Settings.InvC);
  EXPECT_NE(session.Attr(21, 22), screen::Settings.InvC);
  EXPECT_EQ(session.RowTrimmed(25), " BROWSE - Show database records in tabular format");
  EXPECT_EQ(Name(), "Ann Smith           ");
  EXPECT_EQ(Status(), StatusLine("Sequential", 1, 1, 2, 2));
  session.Press('Q');
  EXPECT_TRUE(session.Ended());
}

TEST_F(DatabaseMenuTest, DeletingTheOnlyRecordLeavesTheBlankFormOnScreenOne) {
  session.Start([] {
    StartServices();
    DatabaseMenu(kTestDatabase);
  });
  session.Press('Y');
  EnterName("Ann Smith");
  session.Press(kKeyPgDn, 'D', 'N');  // No keeps the record
  EXPECT_EQ(Status(), StatusLine("Sequential", 2, 1, 1, 1));
  session.Press('D', 'Y');
  EXPECT_EQ(session.Text(3, 2, 20), "TEST RECORDS  page 1");
  EXPECT_EQ(Name(), std::string(20, ' '));
  EXPECT_EQ(Status(), StatusLine("Sequential", 1, 0, 0, 1));
  session.Press('Q');
  ASSERT_TRUE(session.Ended());
  EXPECT_EQ(ExpectTestFilesConsistent(), std::vector<std::int32_t>{});
}

// ---------------------------------------------------------------------------
// Key order, called directly
// ---------------------------------------------------------------------------

// Records 1-5; in name order (last name first): Adams 4, Jones 2, then the
// three Ann Smiths 1, 3 and 5 (duplicates, in record-number order).
void AddNamedRecords() {
  AddTestRecord("000001", "Ann Smith");
  AddTestRecord("000002", "Bob Jones");
  AddTestRecord("000003", "Ann Smith");
  AddTestRecord("000004", "Eve Adams");
  AddTestRecord("000005", "Ann Smith");
}

TEST(KeyOrder, StepsThroughTheKeyFileAndKeepsTheEndRecords) {
  TempDirectory dir;
  WriteTestDefinition();
  HeadlessSession s;
  OpenTestDatabase(s);
  AddNamedRecords();
  db::Loaded.OrderField = 2;

  ASSERT_TRUE(FirstRecord(true));
  EXPECT_EQ(db::Loaded.CurrentRecordNumber, 4);
  EXPECT_EQ(s.RowTrimmed(24), StatusLine("Name      ", 1, 4, 5, 5));
  std::vector<std::int32_t> order = {4};
  while (NextRecord(false)) order.push_back(db::Loaded.CurrentRecordNumber);
  EXPECT_EQ(order, (std::vector<std::int32_t>{4, 2, 1, 3, 5}));
  // F6 on the last entry kept it; F5 moves to the entry before it.
  EXPECT_EQ(db::Loaded.CurrentRecordNumber, 5);
  ASSERT_TRUE(PreviousRecord(false));
  EXPECT_EQ(db::Loaded.CurrentRecordNumber, 3);
  ASSERT_TRUE(LastRecord(false));
  EXPECT_EQ(db::Loaded.CurrentRecordNumber, 5);
  ASSERT_TRUE(FirstRecord(false));
  EXPECT_FALSE(PreviousRecord(false));
  EXPECT_EQ(db::Loaded.CurrentRecordNumber, 4);
  ASSERT_TRUE(NextRecord(false));
  EXPECT_EQ(db::Loaded.CurrentRecordNumber, 2);

  // GoToRecord passes over the duplicates with lower record numbers.
  GoToRecord(3, false);
  EXPECT_EQ(db::Loaded.CurrentRecordNumber, 3);
  ASSERT_TRUE(NextRecord(false));
  EXPECT_EQ(db::Loaded.CurrentRecordNumber, 5);
  GoToRecord(3, false);
  ASSERT_TRUE(PreviousRecord(false));
  EXPECT_EQ(db::Loaded.CurrentRecordNumber, 1);
  EXPECT_EQ(std::memcmp(db::Loaded.SavedRecord, db::Loaded.CurrentRecord, db::kRecordBufferBytes),
            0);
  db::CloseDatabase();
}

TEST(KeyOrder, DeleteShowsTheRecordThatFollowedInKeyOrder) {
  TempDirectory dir;
  WriteTestDefinition();
  HeadlessSession s;
  OpenTestDatabase(s);
  AddNamedRecords();
  db::Loaded.OrderField = 2;
  // Smith 3 is followed by Smith 5, its duplicate with a higher number.
  GoToRecord(3, true);
  s.Press('Y');
  DeleteCurrentRecord();
  EXPECT_EQ(db::Loaded.CurrentRecordNumber, 5);
  // Smith 5 has the greatest key: the last record (now Smith 1) is shown.
  s.Press('Y');
  DeleteCurrentRecord();
  EXPECT_EQ(db::Loaded.CurrentRecordNumber, 1);
  EXPECT_EQ(s.RowTrimmed(24), StatusLine("Name      ", 1, 1, 3, 5));
  // Jones 2 is followed by Smith 1.
  GoToRecord(2, false);
  s.Press('Y');
  DeleteCurrentRecord();
  EXPECT_EQ(db::Loaded.CurrentRecordNumber, 1);
  EXPECT_EQ(s.Text(12, 5, 9), "Ann Smith");
  db::CloseDatabase();
  EXPECT_EQ(ExpectTestFilesConsistent(), (std::vector<std::int32_t>{1, 4}));
}

// Replaces the name key file with one page whose single entry names record
// `record` (an empty file for record 0).
void WriteNameKeyFile(std::int32_t record) {
  const int k = 20;
  const int length = db::PageRecordLength(k);
  std::vector<std::uint8_t> bytes(2 * length, 0);
  auto put32 = [&](std::size_t at, std::int32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  put32(0, -1);  // no free pages
  put32(8, record == 0 ? 0 : 1);
  bytes[12] = static_cast<std::uint8_t>(length);
  bytes[13] = static_cast<std::uint8_t>(length >> 8);
  if (record == 0) {
    bytes.resize(length);
  } else {
    bytes[length] = 1;  // one entry, a leaf
    put32(length + 5, record);
    bytes[length + 13] = k;
    std::string key = NameKey("Ann Smith", k);
    std::memcpy(bytes.data() + length + 14, key.data(), k);
  }
  std::ofstream out(std::string(kTestBase) + ".K02", std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

TEST(KeyOrder, DamagedKeyFileNeverHangsOrReadsOutsideTheDataFile) {
  for (std::int32_t named : {0, 99, 3}) {
    SCOPED_TRACE("key file naming record " + std::to_string(named));
    TempDirectory dir;
    WriteTestDefinition();
    HeadlessSession s;
    OpenTestDatabase(s);
    AddTestRecord("000001", "Ann Smith");
    AddTestRecord("000002", "Bob Jones");
    AddTestRecord("000003", "Cy Young");
    GoToRecord(3, false);
    s.Press('Y');
    DeleteCurrentRecord();  // record 3 is free now
    db::CloseDatabase();
    WriteNameKeyFile(named);
    ASSERT_TRUE(db::LoadDefinition(kTestBase, true));
    ASSERT_TRUE(db::OpenDatabase());
    db::Loaded.OrderField = 2;

    EXPECT_TRUE(FirstRecord(true));
    EXPECT_EQ(db::Loaded.CurrentRecordNumber, 1);
    EXPECT_TRUE(LastRecord(false));
    EXPECT_EQ(db::Loaded.CurrentRecordNumber, 2);
    GoToRecord(2, false);
    EXPECT_EQ(db::Loaded.CurrentRecordNumber, 2);
    EXPECT_EQ(CurrentTestName(), "Bob Jones");
    NextRecord(false);
    PreviousRecord(false);
    EXPECT_GE(db::Loaded.CurrentRecordNumber, 1);
    EXPECT_LE(db::Loaded.CurrentRecordNumber, 2);
    db::CloseDatabase();
  }
}

}  // namespace
}  // namespace koru::workbench
