#include "workbench/store_record.h"

#include <gtest/gtest.h>

#include "platform/headless.h"
#include "workbench/navigation.h"
#include "workbench/workbench_test_fixture.h"

namespace koru::workbench {
namespace {

namespace db = koru::dbengine;
using platform::HeadlessSession;
using platform::TempDirectory;
using namespace koru::workbench::testing;

// RecordsInUse follows the data file through every operation, with no
// status line drawn in between.
TEST(RecordsInUse, FollowsStoreRemoveCloseAndOpenWithoutDrawing) {
  TempDirectory dir;
  HeadlessSession s;
  WriteTestDefinition();
  StartServices();
  ASSERT_TRUE(db::LoadDefinition(kTestBase, false));
  s.Press('Y');
  ASSERT_TRUE(db::OpenDatabase());
  EXPECT_EQ(db::Loaded.RecordsInUse, 0);
  AddTestRecord("000001", "Ann Smith");
  AddTestRecord("000002", "Bob Jones");
  AddTestRecord("000003", "Cy Young");
  EXPECT_EQ(db::Loaded.RecordsInUse, 3);

  // Storing a changed record removes it and adds it again: the count stays.
  GoToRecord(2, false);
  db::StorePString(db::Loaded.CurrentRecord + kNameOffset, "Bob Changed", 20);
  StoreRecord(false, false);
  EXPECT_EQ(db::Loaded.RecordsInUse, 3);
  EXPECT_EQ(db::Loaded.CurrentRecordNumber, 2);

  GoToRecord(1, false);
  RemoveCurrentRecord();
  EXPECT_EQ(db::Loaded.RecordsInUse, 2);
  FlushDatabase();

  db::CloseDatabase();
  EXPECT_EQ(db::Loaded.RecordsInUse, 0);
  EXPECT_EQ(ExpectTestFilesConsistent(), (std::vector<std::int32_t>{2, 3}));
  EXPECT_EQ(StoredText(2, kNameOffset), "Bob Changed");

  ASSERT_TRUE(db::OpenDatabase());
  EXPECT_EQ(db::Loaded.RecordsInUse, 2);
  db::CloseDatabase();
  EXPECT_EQ(s.Screen().find("Rec:"), std::string::npos) << "no status line was drawn";
}

}  // namespace
}  // namespace koru::workbench
