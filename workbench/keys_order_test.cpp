#include "workbench/keys_order.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dbengine/definition.h"
#include "platform/headless.h"
#include "platform/key_codes.h"
#include "platform/system.h"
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

// Keys that pick field f in the grid (Right steps one on), then Enter.
std::string GridTo(int f) {
  return std::string(static_cast<std::size_t>(f - 1), static_cast<char>(kKeyRight)) + "\r";
}

// The key kinds of the fields of KORURECS.DBD as the file holds them.
std::string KeyKindsOnDisk() {
  std::vector<std::uint8_t> bytes = ReadWholeFile(std::string(kTestBase) + ".DBD");
  std::string kinds;
  for (std::size_t at = 0; at + db::kDefinitionRecordBytes <= bytes.size();
       at += db::kDefinitionRecordBytes) {
    if (bytes[at] != db::kFieldRecord) continue;
    kinds += static_cast<char>(bytes[at + 1 + offsetof(db::FieldDef, KeyKind)]);
  }
  return kinds;
}

const std::vector<TestRow> kPeople = {
    {"Cy Young", 10}, {"Ann Smith", 75}, {"Bob Jones", 20}, {"Ann Smith", 50}};

class KeysOrderTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteTestDefinition(); }
  // Seeds the database and runs its menu (`runs` times over).
  void Open(const std::vector<TestRow>& rows, int runs = 1) {
    session.Start([rows, runs] {
      StartServices();
      SeedTestDatabase(rows);
      for (int i = 0; i < runs; ++i) DatabaseMenu(kTestDatabase);
    });
  }
  void AddKey(int f) {
    session.Press('K', 'A');
    session.PressKeys(GridTo(f));
  }
  void RemoveKey(int f) {
    session.Press('K', 'R');
    session.PressKeys(GridTo(f));
  }
  void KeyOrder(int f) {
    session.Press('O', 'K');
    session.PressKeys(GridTo(f));
  }
  std::string Status() const { return session.RowTrimmed(24); }
  std::string Number() const { return session.Text(12, 4, 6); }

  TempDirectory dir;
  HeadlessSession session;
};

TEST_F(KeysOrderTest, AddingAKeyBuildsItsFileFromEveryRecordAndSavesTheDefinition) {
  Open(kPeople, 2);
  EXPECT_EQ(KeyKindsOnDisk(), "UDNNN");
  session.Press(kKeyCtrlEnd);
  AddKey(5);                                                  // Amount
  EXPECT_EQ(Status(), StatusLine("Sequential", 1, 1, 4, 4));  // the first record again
  EXPECT_EQ(KeyKindsOnDisk(), "UDNND");
  KeyFileImage amounts = ReadKeyFileImage(std::string(kTestBase) + ".K05", 8);
  EXPECT_EQ(amounts.error, "");
  EXPECT_EQ(
      amounts.entries,
      (std::vector<KeyEntry>{{"   10.00", 1}, {"   20.00", 3}, {"   50.00", 4}, {"   75.00", 2}}));
  // The grid marks the new key with duplicates.
  session.Press('F');
  EXPECT_NE(session.Screen().find("k  5 Amount"), std::string::npos) << session.Screen();
  session.Press(kKeyEsc);

  // A key cannot be added twice.
  AddKey(2);
  EXPECT_EQ(Status(), Message("Selected field \"Name\" is already a key field"));
  session.Press(kKeyEnter, 'Q');
  ExpectTestFilesConsistent();

  // The definition loads again with the new key, and the database opens.
  EXPECT_EQ(Status(), StatusLine("Sequential", 1, 1, 4, 4));
  session.Press('F');
  EXPECT_NE(session.Screen().find("k  5 Amount"), std::string::npos) << session.Screen();
  session.Press(kKeyEsc, 'Q');
  EXPECT_TRUE(session.Ended());
}

TEST_F(KeysOrderTest, RemovingKeysAsksFirstAndRefusesUniqueAndNonKeys) {
  Open(kPeople);
  RemoveKey(1);
  EXPECT_EQ(Status(), Message("Selected field is a unique key and cannot be removed"));
  session.Press(kKeyEnter);
  RemoveKey(3);
  EXPECT_EQ(Status(), Message("Selected field \"Date\" is not a key field"));
  session.Press(kKeyEnter);
  RemoveKey(2);
  EXPECT_EQ(Status(), Question("Are you sure you want to remove \"Name\" as a key field?"));
  session.Press('N');
  EXPECT_TRUE(std::filesystem::exists("KORURECS.K02"));
  RemoveKey(2);
  session.Press('Y');
  EXPECT_FALSE(std::filesystem::exists("KORURECS.K02"));
  EXPECT_EQ(KeyKindsOnDisk(), "UNNNN");
  EXPECT_EQ(Status(), StatusLine("Sequential", 1, 1, 4, 4));
  session.Press('Q');
  EXPECT_TRUE(session.Ended());
}

TEST_F(KeysOrderTest, OrderFollowsAKeyAndFallsBackWhenItsKeyIsRemoved) {
  Open(kPeople);
  KeyOrder(2);
  // Name order: JONES BOB (3), SMITH ANN (2), SMITH ANN (4), YOUNG CY (1).
  EXPECT_EQ(Status(), StatusLine("Name      ", 1, 3, 4, 4));
  session.Press(kKeyF6);
  EXPECT_EQ(Number(), "000002");
  session.Press(kKeyF6, kKeyF6);
  EXPECT_EQ(Number(), "000001");
  // The order already in force: nothing happens.
  KeyOrder(2);
  EXPECT_EQ(Number(), "000001");
  // Sequential order starts at record 1.
  session.Press(kKeyF5);
  session.Press('O', 'S');
  EXPECT_EQ(Status(), StatusLine("Sequential", 1, 1, 4, 4));
  // Back to name order; removing the key switches back to Sequential.
  KeyOrder(2);
  RemoveKey(2);
  session.Press('Y');
  EXPECT_EQ(Status(), StatusLine("Sequential", 1, 1, 4, 4));
  session.Press(kKeyF6);
  EXPECT_EQ(Number(), "000002");
  session.Press('Q');
}

TEST_F(KeysOrderTest, OrderOnAFieldThatIsNoKeyOffersToAddIt) {
  Open(kPeople);
  KeyOrder(5);
  EXPECT_EQ(Status(), Question("\"Amount\" is not a key field, Ok to add as a key?"));
  session.Press('N');
  EXPECT_FALSE(std::filesystem::exists("KORURECS.K05"));
  EXPECT_EQ(Status(), StatusLine("Sequential", 1, 1, 4, 4));
  KeyOrder(5);
  session.Press('Y');
  EXPECT_EQ(Status(), StatusLine("Amount    ", 1, 1, 4, 4));  // 10.00 comes first
  session.Press(kKeyF6);
  EXPECT_EQ(Number(), "000003");  // 20.00
  session.Press('Q');
  ASSERT_TRUE(session.Ended());
  EXPECT_EQ(KeyKindsOnDisk(), "UDNND");
}

TEST_F(KeysOrderTest, AKeyWithoutRoomOnTheDiskIsRefused) {
  Open(kPeople);
  // Four records of a six-byte amount: 4 x 6 x 2 = 48 bytes wanted.
  platform::SetFreeDiskSpaceForTest(47);
  AddKey(5);
  EXPECT_EQ(Status(), Message("Insufficient disk space to add new key"));
  session.Press(kKeyEnter);
  EXPECT_FALSE(std::filesystem::exists("KORURECS.K05"));
  EXPECT_EQ(KeyKindsOnDisk(), "UDNNN");
  platform::SetFreeDiskSpaceForTest(48);
  AddKey(5);
  EXPECT_EQ(KeyKindsOnDisk(), "UDNND");
  session.Press('Q');
  EXPECT_TRUE(session.Ended());
}

// A definition of eleven text fields, the first ten of them keys already.
void WriteTenKeyDefinition() {
  std::vector<std::vector<std::uint8_t>> records;
  for (int f = 1; f <= 11; ++f) {
    db::FieldDef field{};
    db::MakeFieldDef(field, "Field" + std::to_string(f), 'A', 4, 0, 12, f + 2, 1, 5,
                     4 + 5 * (f - 1), 'E', false, false, f <= 10 ? 'D' : 'N', PrintableChars(), "",
                     false);
    records.push_back(FieldRecord(field));
  }
  for (int row = 1; row <= 20; ++row)
    records.push_back(ScreenLine(1, row, row == 1 ? "  TEN" : ""));
  std::ofstream out(std::string(kTestBase) + ".DBD", std::ios::binary);
  for (const auto& record : records) {
    out.write(reinterpret_cast<const char*>(record.data()),
              static_cast<std::streamsize>(record.size()));
  }
}

TEST_F(KeysOrderTest, AnEleventhKeyIsRefused) {
  WriteTenKeyDefinition();
  session.Start([] {
    StartServices();
    DatabaseMenu(kTestDatabase);
  });
  session.Press('Y');  // create the database
  session.Press('K', 'A');
  // The message is longer than the row: the row shows its first 80 columns.
  EXPECT_EQ(
      Status(),
      Message("Maximum number of keys have already been defined for this database").substr(0, 80));
  session.Press(kKeyEnter);
  KeyOrder(11);
  EXPECT_EQ(Status(), Message("Maximum number of keys already defined for this database"));
  session.Press(kKeyEnter);
  // A field that is a key still orders the database.
  KeyOrder(10);
  EXPECT_NE(Status().find("Order: Field10   "), std::string::npos) << Status();
  session.Press('Q');
  EXPECT_TRUE(session.Ended());
}

}  // namespace
}  // namespace koru::workbench
