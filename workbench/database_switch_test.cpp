#include "workbench/database_switch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/headless.h"
#include "platform/process_test_support.h"
#include "workbench/navigation.h"
#include "workbench/workbench_test_fixture.h"

namespace koru::workbench {
namespace {

namespace db = koru::dbengine;
using platform::HeadlessSession;
using platform::TempDirectory;
using namespace koru::workbench::testing;

// The second database of these tests: the test definition under another
// base name, with three records of its own.
constexpr const char* kOtherBase = "KORUINS";

void MakeOtherDatabase(HeadlessSession& s) {
  std::filesystem::copy_file(std::string(kTestBase) + ".DBD", std::string(kOtherBase) + ".DBD");
  ASSERT_TRUE(db::LoadDefinition(kOtherBase, false));
  s.Press('Y');
  ASSERT_TRUE(db::OpenDatabase());
  AddTestRecord("000001", "Zed Other");
  AddTestRecord("000002", "Yan Other");
  AddTestRecord("000003", "Xia Other");
  db::CloseDatabase();
}

TEST(DatabaseSwitch, BringsBackOrderRecordAndAnUnsavedChange) {
  TempDirectory dir;
  HeadlessSession s;
  WriteTestDefinition();
  StartServices();
  MakeOtherDatabase(s);
  OpenTestDatabase(s);
  AddTestRecord("000001", "Ann Smith");
  AddTestRecord("000002", "Bob Jones");
  AddTestRecord("000003", "Cy Young");
  AddTestRecord("000004", "Dee Dee");
  db::Loaded.OrderField = 2;  // name order
  GoToRecord(2, true);
  // A change typed into the form but not stored yet.
  db::StorePString(db::Loaded.CurrentRecord + kNameOffset, "Bob Changed", 20);
  const std::string screenBefore = s.RowTrimmed(5);

  SavedDatabase saved;
  SaveLoadedDatabase(saved);
  ASSERT_TRUE(SwitchToDatabase(kOtherBase, 2));
  EXPECT_EQ(db::Loaded.DatabaseName, kOtherBase);
  EXPECT_EQ(db::Loaded.OrderField, 2);
  EXPECT_EQ(db::Loaded.RecordsInUse, 3);
  ASSERT_TRUE(FirstRecord(false));
  EXPECT_EQ(CurrentTestName(), "Xia Other");

  RestoreLoadedDatabase(saved);
  EXPECT_EQ(db::Loaded.DatabaseName, kTestBase);
  EXPECT_TRUE(db::Loaded.ShowStatusLine);
  EXPECT_EQ(db::Loaded.OrderField, 2);
  EXPECT_EQ(db::Loaded.CurrentRecordNumber, 2);
  EXPECT_EQ(db::Loaded.RecordsInUse, 4);
  EXPECT_EQ(CurrentTestName(), "Bob Changed");
  EXPECT_EQ(db::LoadPString(db::Loaded.SavedRecord + kNameOffset, 20), "Bob Jones");
  EXPECT_EQ(db::Loaded.CurrentScreen, 0);
  ShowScreen(saved.screen);
  EXPECT_EQ(db::Loaded.CurrentScreen, 1);
  EXPECT_EQ(s.RowTrimmed(2), "  TEST RECORDS  page 1");
  EXPECT_EQ(s.RowTrimmed(24), StatusLine("Name      ", 1, 2, 4, 4));
  EXPECT_NE(s.RowTrimmed(5), screenBefore) << "the unsaved change is on the form again";
  EXPECT_EQ(s.RowTrimmed(5), "  Name:    Bob Changed");

  // The key position came back with the record: the next in name order
  // after Jones is the first Smith... and after him Young.
  ASSERT_TRUE(NextRecord(false));
  EXPECT_EQ(CurrentTestName(), "Ann Smith");
  ASSERT_TRUE(NextRecord(false));
  EXPECT_EQ(CurrentTestName(), "Cy Young");
  db::CloseDatabase();
}

TEST(DatabaseSwitch, AMissingOtherDatabaseLeavesNothingOpenAndTheFirstComesBack) {
  TempDirectory dir;
  HeadlessSession s;
  WriteTestDefinition();
  OpenTestDatabase(s);
  AddTestRecord("000001", "Ann Smith");
  SavedDatabase saved;
  SaveLoadedDatabase(saved);
  s.Press(kKeySpace);  // the not-found message of the definition
  EXPECT_FALSE(SwitchToDatabase("KORUNONE", 1));
  EXPECT_FALSE(db::Loaded.DatabaseOpen);
  EXPECT_EQ(db::Loaded.RecordsInUse, 0);
  RestoreLoadedDatabase(saved);
  EXPECT_TRUE(db::Loaded.DatabaseOpen);
  EXPECT_EQ(db::Loaded.CurrentRecordNumber, 1);
  EXPECT_EQ(CurrentTestName(), "Ann Smith");
  db::CloseDatabase();
}

// What another process gets when it claims base now.
platform::LockResult ClaimedElsewhere(const char* base) {
  platform::testing::OtherProcess other([base] {
    db::DatabaseClaim claim;
    return static_cast<int>(claim.Claim(base));
  });
  return static_cast<platform::LockResult>(other.result());
}

// No other process can take the first database while the other one is
// open, so it can always be reopened; each goes when this process is done.
TEST(DatabaseSwitch, TheDatabaseSwitchedAwayFromStaysClaimed) {
  TempDirectory dir;
  HeadlessSession s;
  WriteTestDefinition();
  StartServices();
  MakeOtherDatabase(s);
  OpenTestDatabase(s);
  {
    SavedDatabase saved;
    SaveLoadedDatabase(saved);
    ASSERT_TRUE(SwitchToDatabase(kOtherBase, 2));
    EXPECT_EQ(ClaimedElsewhere(kTestBase), platform::LockResult::kInUse);
    EXPECT_EQ(ClaimedElsewhere(kOtherBase), platform::LockResult::kInUse);
    RestoreLoadedDatabase(saved);
    EXPECT_EQ(ClaimedElsewhere(kOtherBase), platform::LockResult::kLocked);
  }
  EXPECT_EQ(ClaimedElsewhere(kTestBase), platform::LockResult::kInUse);
  db::CloseDatabase();
  EXPECT_EQ(ClaimedElsewhere(kTestBase), platform::LockResult::kLocked);
}

TEST(DatabaseSwitch, ADatabaseThatCannotBeReopenedEndsTheProgram) {
  TempDirectory dir;
  WriteTestDefinition();
  HeadlessSession s([] {
    StartServices();
    ASSERT_TRUE(db::LoadDefinition(kTestBase, false));
    ASSERT_TRUE(db::OpenDatabase());  // answered below
    SavedDatabase saved;
    SaveLoadedDatabase(saved);
    db::CloseDatabase();
    std::filesystem::remove(std::string(kTestBase) + ".DBD");
    RestoreLoadedDatabase(saved);
  });
  s.Press('Y');  // create the data file
  ASSERT_EQ(s.RowTrimmed(24), " Database definition file KORURECS.DBD not found  (press any key)");
  s.Press(kKeySpace);
  ASSERT_EQ(s.RowTrimmed(24),
            " Fatal error: database KORURECS could not be reopened (press any key)");
  EXPECT_FALSE(s.Ended());
  s.Press(kKeySpace);
  EXPECT_TRUE(s.Ended());
  EXPECT_EQ(s.ExitCode(), kReopenFailedExitCode);
}

}  // namespace
}  // namespace koru::workbench
