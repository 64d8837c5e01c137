// Shared pieces of the workbench tests: the start-up of the services the
// database menu stands on, a small test database written as a definition
// file, and a check of its files on disk with the independent reader.
//
// The test database is installed under the base name of database 6
// (KORURECS), for which nothing is computed, so its layout is free:
//
//   FIELD  NAME    TYPE      WIDTH  OFFSET  SIZE  SCREEN/ROW  KEY  RULES
//       1  Number  E            6       4     7   1 / 4       U    digits
//       2  Name    N           20      11    21   1 / 5       D    mandatory
//       3  Date    D           10      32    11   1 / 6       -    digits
//       4  Time    T            6      43     7   2 / 4       -    digits, a, p
//       5  Amount  R (2 dec.)   8      50     6   2 / 5       -    digits, - .
//
// Record length 56. Screen 1 is headed "TEST RECORDS  page 1", screen 2
// "TEST RECORDS  page 2"; every value starts in column 12 with its label at
// column 3.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "dbengine/database.h"
#include "dbengine/definition.h"
#include "dbengine/engine.h"
#include "dbengine/field_editor.h"
#include "dbengine/field_types.h"
#include "dbengine/index_file.h"
#include "dbengine/record_file.h"
#include "platform/files.h"
#include "platform/headless.h"
#include "platform/system.h"
#include "screen/menus.h"
#include "screen/messages.h"
#include "screen/real48.h"
#include "screen/screen.h"
#include "screen/settings.h"
#include "shell/wiring.h"
#include "workbench/disk_image_reader.h"
#include "workbench/navigation.h"
#include "workbench/store_record.h"

namespace koru::workbench::testing {

constexpr int kTestDatabase = dbengine::kRecordsDatabase;
constexpr const char* kTestBase = "KORURECS";
constexpr int kTestRecordLength = 56;
constexpr int kNumberOffset = 4;
constexpr int kNameOffset = 11;
constexpr int kDateOffset = 32;
constexpr int kTimeOffset = 43;
constexpr int kAmountOffset = 50;

// Free disk space the tests report: room for exactly 1000 test records.
constexpr std::uint64_t kTestFreeBytes = 1000 * kTestRecordLength;

// Brings up what the program's start-up would: delivered settings, menu
// state, insert mode, the record layer and the database layer.
inline void StartServices() {
  screen::Settings = screen::DeliveredSettings();
  screen::InitMenuState();
  screen::SetInsertActive(true);
  screen::Errors.CriticalError = 0;
  screen::Errors.EngineError = 0;
  platform::ClearIOResult();
  dbengine::InitRecordLayer();
  dbengine::InitDatabaseLayer();
  shell::InstallHooks();
  platform::SetFreeDiskSpaceForTest(kTestFreeBytes);
}

inline KeySet CharsOf(const std::string& chars) {
  KeySet keys;
  for (char c : chars) keys.set(static_cast<std::uint8_t>(c));
  return keys;
}

inline KeySet PrintableChars() {
  KeySet keys;
  for (int c = 32; c <= 126; ++c) keys.set(c);
  return keys;
}

// One 163-byte screen line record: text in colour code 2 (NormC) on a
// background of colour code 1 (LowC).
inline std::vector<std::uint8_t> ScreenLine(int screen, int row, const std::string& text) {
  std::vector<std::uint8_t> record(dbengine::kDefinitionRecordBytes, 0);
  record[0] = dbengine::kScreenLineRecord;
  record[1] = static_cast<std::uint8_t>(screen);
  record[2] = static_cast<std::uint8_t>(row);
  for (int col = 1; col <= 80; ++col) {
    std::size_t at = 3 + 2 * (col - 1);
    bool inText = col <= static_cast<int>(text.size());
    record[at] = inText ? static_cast<std::uint8_t>(text[col - 1]) : ' ';
    record[at + 1] =
        inText && text[col - 1] != ' ' ? dbengine::kColourCodeNorm : dbengine::kColourCodeLow;
  }
  return record;
}

inline std::vector<std::uint8_t> FieldRecord(const dbengine::FieldDef& field) {
  std::vector<std::uint8_t> record(dbengine::kDefinitionRecordBytes, 0);
  record[0] = dbengine::kFieldRecord;
  dbengine::PackFieldDef(field, record.data() + 1);
  return record;
}

// Writes KORURECS.DBD with the fields of the table above.
inline void WriteTestDefinition() {
  using dbengine::MakeFieldDef;
  std::vector<std::vector<std::uint8_t>> records;
  dbengine::FieldDef f{};
  const KeySet digits = CharsOf("0123456789");
  MakeFieldDef(f, "Number", 'E', 6, 0, 12, 4, 1, 7, kNumberOffset, 'E', false, false, 'U', digits,
               "", false);
  records.push_back(FieldRecord(f));
  MakeFieldDef(f, "Name", 'N', 20, 0, 12, 5, 1, 21, kNameOffset, 'E', true, false, 'D',
               PrintableChars(), "", false);
  records.push_back(FieldRecord(f));
  MakeFieldDef(f, "Date", 'D', 10, 0, 12, 6, 1, 11, kDateOffset, 'E', false, false, 'N', digits, "",
               false);
  records.push_back(FieldRecord(f));
  MakeFieldDef(f, "Time", 'T', 6, 0, 12, 4, 2, 7, kTimeOffset, 'L', false, false, 'N',
               CharsOf("0123456789apAP"), "", false);
  records.push_back(FieldRecord(f));
  MakeFieldDef(f, "Amount", 'R', 8, 2, 12, 5, 2, 6, kAmountOffset, 'E', false, false, 'N',
               CharsOf("0123456789-."), "", false);
  records.push_back(FieldRecord(f));
  for (int screen = 1; screen <= 2; ++screen) {
    for (int row = 1; row <= 20; ++row) {
      std::string text;
      if (row == 1) text = "  TEST RECORDS  page " + std::to_string(screen);
      if (screen == 1 && row == 3) text = "  Number:";
      if (screen == 1 && row == 4) text = "  Name:";
      if (screen == 1 && row == 5) text = "  Date:";
      if (screen == 2 && row == 3) text = "  Time:";
      if (screen == 2 && row == 4) text = "  Amount:";
      records.push_back(ScreenLine(screen, row, text));
    }
  }
  std::ofstream out(std::string(kTestBase) + ".DBD", std::ios::binary);
  for (const auto& record : records) {
    out.write(reinterpret_cast<const char*>(record.data()),
              static_cast<std::streamsize>(record.size()));
  }
}

// One record of the test database for SeedTestDatabase.
struct TestRow {
  std::string name;
  double amount = 0;
  std::string number;  // empty: the row's place in the list, from 000001
};

// Creates the test database (KORURECS.DB and its key files) holding rows in
// record order 1, 2, 3 ..., with their keys, and closes it again. Runs on the
// program thread after StartServices; leaves the definition loaded.
inline void SeedTestDatabase(const std::vector<TestRow>& rows) {
  namespace db = koru::dbengine;
  ASSERT_TRUE(db::LoadDefinition(kTestBase, false));
  ASSERT_TRUE(db::CreateDatabase());
  ASSERT_TRUE(db::OpenDatabase());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::uint8_t* record = db::Loaded.CurrentRecord;
    std::memcpy(record, db::Loaded.BlankRecord, db::kRecordBufferBytes);
    std::string number = rows[i].number;
    if (number.empty()) number = std::to_string(i + 1);
    number.insert(0, 6 - std::min<std::size_t>(6, number.size()), '0');
    db::StorePString(record + kNumberOffset, number, 6);
    std::string name = rows[i].name;
    name.resize(20, ' ');
    db::StorePString(record + kNameOffset, name, 20);
    screen::StoreReal48(record + kAmountOffset, rows[i].amount);
    std::int32_t n = 0;
    db::AddRecord(db::Loaded.DataFile, n, record);
    for (int f = 1; f <= db::Loaded.FieldCount; ++f) {
      const db::FieldDef& field = db::Loaded.FieldList[f];
      if (field.KeyKind == db::kNotKey) continue;
      PString key = db::BuildKey(record + field.Offset, field);
      db::InsertKey(db::Loaded.KeyFiles[f], n, key);
    }
  }
  db::CloseDatabase();
}

// Reads the test database's files with the independent reader and checks
// that the free chain holds exactly the records not in use and that each
// key file holds exactly one entry per record in use, in its key form.
// Returns the records in use for further checks.
inline std::vector<std::int32_t> ExpectTestFilesConsistent() {
  RecordFileImage data = ReadRecordFileImage(std::string(kTestBase) + ".DB", kTestRecordLength);
  EXPECT_EQ(data.error, "");
  if (!data.error.empty()) return {};
  std::vector<std::int32_t> used = RecordsInUse(data);
  std::vector<std::int32_t> free = data.freeChain;
  std::sort(free.begin(), free.end());
  std::vector<std::int32_t> notUsed;
  for (std::int32_t n = 1; n < static_cast<std::int32_t>(data.records.size()); ++n) {
    if (!std::binary_search(used.begin(), used.end(), n)) notUsed.push_back(n);
  }
  EXPECT_EQ(free, notUsed) << "the free chain must hold exactly the records not in use";

  std::vector<KeyEntry> numbers;
  std::vector<KeyEntry> names;
  for (std::int32_t n : used) {
    numbers.push_back({TextKey(TextAt(data.records[n], kNumberOffset), 6), n});
    names.push_back({NameKey(TextAt(data.records[n], kNameOffset), 20), n});
  }
  auto byKey = [](const KeyEntry& a, const KeyEntry& b) {
    return a.key != b.key ? a.key < b.key : a.record < b.record;
  };
  std::sort(numbers.begin(), numbers.end(), byKey);
  std::sort(names.begin(), names.end(), byKey);
  KeyFileImage numberFile = ReadKeyFileImage(std::string(kTestBase) + ".K01", 6);
  KeyFileImage nameFile = ReadKeyFileImage(std::string(kTestBase) + ".K02", 20);
  EXPECT_EQ(numberFile.error, "");
  EXPECT_EQ(nameFile.error, "");
  EXPECT_EQ(numberFile.entries, numbers);
  EXPECT_EQ(nameFile.entries, names);
  return used;
}

// The text of field `offset` of record n of the test data file.
inline std::string StoredText(std::int32_t n, int offset) {
  RecordFileImage data = ReadRecordFileImage(std::string(kTestBase) + ".DB", kTestRecordLength);
  if (!data.error.empty() || n < 1 || n >= static_cast<std::int32_t>(data.records.size())) {
    return "<no record " + std::to_string(n) + ">";
  }
  return TextAt(data.records[n], offset);
}

// The status line the database menu writes, as it stands on row 24 (with
// its leading blank), for any database: base name, order ("Sequential" or
// the field name padded to 10), page of pages, and the four record figures.
inline std::string StatusLineOf(const std::string& base, const std::string& order, int page,
                                int pages, std::int32_t current, std::int32_t inUse,
                                std::int32_t fileRecords, std::int32_t room) {
  return " File: " + base + "   Order: " + order + "   Page: " + std::to_string(page) + ":" +
         std::to_string(pages) + "   Rec: " + std::to_string(current) + ":" +
         std::to_string(inUse) + ":" + std::to_string(fileRecords) + ":" + std::to_string(room);
}

// The status line the database menu writes for the test database, with
// the free space the tests report (room for 1000 records).
inline std::string StatusLine(const std::string& order, int page, std::int32_t current,
                              std::int32_t inUse, std::int32_t fileRecords) {
  return StatusLineOf(kTestBase, order, page, 2, current, inUse, fileRecords,
                      1000 + (fileRecords - inUse) - 1);
}

// Opens the test database (creating it, with the Y the question needs, when
// its files are missing) on the test's thread and shows its first screen, as
// the database menu does.
inline void OpenTestDatabase(platform::HeadlessSession& s) {
  StartServices();
  ASSERT_TRUE(dbengine::LoadDefinition(kTestBase, true));
  if (!platform::PathExists(std::string(kTestBase) + ".DB")) s.Press('Y');
  ASSERT_TRUE(dbengine::OpenDatabase());
  ShowScreen(1);
}

// Stores a new test record with this number and name (no form, not shown).
inline void AddTestRecord(const std::string& number, const std::string& name) {
  std::memcpy(dbengine::Loaded.CurrentRecord, dbengine::Loaded.BlankRecord,
              dbengine::kRecordBufferBytes);
  dbengine::StorePString(dbengine::Loaded.CurrentRecord + kNumberOffset, number, 6);
  dbengine::StorePString(dbengine::Loaded.CurrentRecord + kNameOffset, name, 20);
  StoreRecord(true, false);
}

// The name of the current record.
inline std::string CurrentTestName() {
  return dbengine::LoadPString(dbengine::Loaded.CurrentRecord + kNameOffset, 20);
}

}  // namespace koru::workbench::testing
