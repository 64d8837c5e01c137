#include "workbench/key_build.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "dbengine/database.h"
#include "dbengine/definition.h"
#include "dbengine/engine.h"
#include "dbengine/field_types.h"
#include "dbengine/globals.h"
#include "dbengine/index_file.h"
#include "dbengine/record_file.h"
#include "platform/headless.h"
#include "workbench/workbench_test_fixture.h"

namespace koru::workbench {
namespace {

using namespace testing;
namespace db = koru::dbengine;

// The build as the fixup describes it: record by record in record order,
// every key inserted in field order, a record dropped at its first refused
// insert with its entries so far taken out again.
std::vector<std::int32_t> RecordOrderBuild(db::RecordFile& source, const std::vector<int>& fields,
                                           KeyNumbering numbering) {
  std::vector<std::int32_t> dropped;
  std::vector<std::uint8_t> record(db::kRecordBufferBytes);
  std::int32_t kept = 0;
  for (std::int32_t n = 1; n < db::FileLength(source); ++n) {
    db::ReadRecord(source, n, record.data());
    if (record[0] != 0 || record[1] != 0 || record[2] != 0 || record[3] != 0) continue;
    const std::int32_t entry = numbering == KeyNumbering::kAsInFile ? n : kept + 1;
    std::size_t i = 0;
    for (; i < fields.size(); ++i) {
      const db::FieldDef& field = db::Loaded.FieldList[fields[i]];
      PString key = db::BuildKey(record.data() + field.Offset, field);
      db::InsertKey(db::Loaded.KeyFiles[fields[i]], entry, key);
      if (!db::EngineOK) break;
    }
    if (i == fields.size()) {
      ++kept;
      continue;
    }
    while (i-- > 0) {
      const db::FieldDef& field = db::Loaded.FieldList[fields[i]];
      PString key = db::BuildKey(record.data() + field.Offset, field);
      std::int32_t removed = entry;
      db::RemoveKey(db::Loaded.KeyFiles[fields[i]], removed, key);
    }
    dropped.push_back(n);
  }
  return dropped;
}

std::vector<std::pair<PString, std::int32_t>> EntriesOf(db::IndexFile& index) {
  std::vector<std::pair<PString, std::int32_t>> entries;
  PString key;
  std::int32_t n = 0;
  db::ResetPosition(index);
  for (db::NextEntry(index, n, key); db::EngineOK; db::NextEntry(index, n, key)) {
    entries.emplace_back(key, n);
  }
  return entries;
}

void OpenKeyFiles(const std::string& prefix, const std::vector<int>& fields,
                  const std::vector<bool>& unique) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    db::CreateIndexFile(db::Loaded.KeyFiles[fields[i]], prefix + ".K0" + std::to_string(fields[i]),
                        db::Loaded.FieldList[fields[i]].Width, !unique[i]);
  }
}

// Sorted building drops exactly the records that record-order insertion
// drops and leaves the same entries, with unique keys whose conflicts
// interact: a record dropped for one key frees its other keys for later
// records. Checked on hand-made cases and on random data.
TEST(KeyBuild, SortedBuildDropsTheSameRecordsAsRecordOrder) {
  platform::TempDirectory dir;
  platform::HeadlessSession s;
  WriteTestDefinition();
  StartServices();
  ASSERT_TRUE(db::LoadDefinition(kTestBase, false));
  // Fields 1 (Number), 2 (Name) and 3 (Date) as keys: the test chooses
  // which take duplicates.
  const std::vector<int> fields = {1, 2, 3};
  struct Row {
    const char* number;
    const char* name;
    const char* date;
  };
  // r2 is dropped for its number, which frees its name Y for r3; r4 then
  // meets r3's name; r6 is dropped for its date only.
  const std::vector<Row> handMade = {
      {"000001", "X", "01/01/2000"}, {"000001", "Y", "01/01/2001"}, {"000002", "Y", "01/01/2002"},
      {"000003", "Y", "01/01/2003"}, {"000004", "Z", "01/01/2004"}, {"000005", "W", "01/01/2004"},
  };
  std::mt19937 random(42);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<Row> rows = handMade;
    std::vector<std::string> texts;
    texts.reserve(3000);
    if (round > 0) {
      rows.clear();
      for (int i = 0; i < 300; ++i) {
        texts.push_back("00000" + std::to_string(random() % 8));
        const char* number = texts.back().c_str();
        texts.push_back(std::string(1, static_cast<char>('A' + random() % 6)));
        const char* name = texts.back().c_str();
        texts.push_back("01/0" + std::to_string(1 + random() % 9) + "/2000");
        rows.push_back({number, name, texts.back().c_str()});
      }
    }
    const std::vector<bool> unique = {round % 3 != 2, round % 2 == 0 || round == 0, round != 4};
    db::RecordFile source;
    db::CreateRecordFile(source, "SRC.DB", kTestRecordLength);
    for (const Row& row : rows) {
      std::memcpy(db::Loaded.CurrentRecord, db::Loaded.BlankRecord, db::kRecordBufferBytes);
      db::StorePString(db::Loaded.CurrentRecord + kNumberOffset, row.number, 6);
      db::StorePString(db::Loaded.CurrentRecord + kNameOffset, row.name, 20);
      db::StorePString(db::Loaded.CurrentRecord + kDateOffset, row.date, 10);
      std::int32_t n = 0;
      db::AddRecord(source, n, db::Loaded.CurrentRecord);
    }
    if (round > 0) {
      for (int i = 0; i < 20; ++i) {
        const std::int32_t n = 1 + static_cast<std::int32_t>(random() % rows.size());
        std::vector<std::uint8_t> record(kTestRecordLength);
        db::ReadRecord(source, n, record.data());
        if (record[0] == 0 && record[1] == 0 && record[2] == 0 && record[3] == 0) {
          db::DeleteRecord(source, n);
        }
      }
    }
    // Both ways: one reading for every file, and a reading of its own for
    // each file that takes duplicates.
    for (const std::size_t onePassBytes : {std::size_t{0}, std::size_t{1}}) {
      for (KeyNumbering numbering : {KeyNumbering::kAsInFile, KeyNumbering::kCondensed}) {
        SCOPED_TRACE(onePassBytes == 0 ? "one reading" : "a reading per file");
        SetKeyBuildOnePassBytesForTest(onePassBytes);
        OpenKeyFiles("REF", fields, unique);
        const std::vector<std::int32_t> expectedDrops = RecordOrderBuild(source, fields, numbering);
        std::vector<std::vector<std::pair<PString, std::int32_t>>> expected;
        for (int f : fields) {
          expected.push_back(EntriesOf(db::Loaded.KeyFiles[f]));
          db::CloseIndexFile(db::Loaded.KeyFiles[f]);
        }
        OpenKeyFiles("NEW", fields, unique);
        EXPECT_EQ(BuildKeyFile(source, fields, numbering, nullptr), expectedDrops);
        for (std::size_t i = 0; i < fields.size(); ++i) {
          EXPECT_EQ(EntriesOf(db::Loaded.KeyFiles[fields[i]]), expected[i])
              << "field " << fields[i];
          db::CloseIndexFile(db::Loaded.KeyFiles[fields[i]]);
        }
        if (round == 0) {
          EXPECT_EQ(expectedDrops, (std::vector<std::int32_t>{2, 4, 6}));
        }
      }
    }
    SetKeyBuildOnePassBytesForTest(0);
    db::CloseRecordFile(source);
  }
}

// Keys longer than the part of a key an entry holds itself sort by their
// bytes too: names of 40 characters sharing their first 32 and differing
// after them, in length or in a byte, duplicates among them.
TEST(KeyBuild, LongKeysSortByAllTheirBytes) {
  platform::TempDirectory dir;
  platform::HeadlessSession s;
  WriteTestDefinition();
  StartServices();
  ASSERT_TRUE(db::LoadDefinition(kTestBase, false));
  const int kWide = 40;  // the name widened over the fields after it
  db::Loaded.FieldList[2].Width = kWide;
  db::Loaded.FieldList[2].Size = kWide + 1;
  const std::vector<int> fields = {1, 2};
  std::mt19937 random(9);
  for (bool uniqueNames : {false, true}) {
    SCOPED_TRACE(uniqueNames ? "unique names" : "duplicate names");
    db::RecordFile source;
    db::CreateRecordFile(source, "SRC.DB", kTestRecordLength);
    for (int i = 0; i < 400; ++i) {
      std::string name(32, 'M');
      const std::size_t tail = random() % 9;
      for (std::size_t k = 0; k < tail; ++k) name += static_cast<char>('A' + random() % 3);
      if (random() % 8 == 0) name.resize(30 + random() % 3);  // no longer than the part held
      std::memcpy(db::Loaded.CurrentRecord, db::Loaded.BlankRecord, db::kRecordBufferBytes);
      db::StorePString(db::Loaded.CurrentRecord + kNumberOffset, std::to_string(100000 + i), 6);
      db::StorePString(db::Loaded.CurrentRecord + kNameOffset, name, kWide);
      std::int32_t n = 0;
      db::AddRecord(source, n, db::Loaded.CurrentRecord);
    }
    const std::vector<bool> unique = {true, uniqueNames};
    OpenKeyFiles("REF", fields, unique);
    const std::vector<std::int32_t> expectedDrops =
        RecordOrderBuild(source, fields, KeyNumbering::kAsInFile);
    std::vector<std::vector<std::pair<PString, std::int32_t>>> expected;
    for (int f : fields) {
      expected.push_back(EntriesOf(db::Loaded.KeyFiles[f]));
      db::CloseIndexFile(db::Loaded.KeyFiles[f]);
    }
    EXPECT_GT(expected[1].size(), 100u);
    EXPECT_GT(expected[1].back().first.size(), 32u);
    for (const std::size_t onePassBytes : {std::size_t{0}, std::size_t{1}}) {
      SetKeyBuildOnePassBytesForTest(onePassBytes);
      OpenKeyFiles(onePassBytes == 0 ? "NEW" : "PER", fields, unique);
      EXPECT_EQ(BuildKeyFile(source, fields, KeyNumbering::kAsInFile, nullptr), expectedDrops);
      for (std::size_t i = 0; i < fields.size(); ++i) {
        EXPECT_EQ(EntriesOf(db::Loaded.KeyFiles[fields[i]]), expected[i]) << "field " << fields[i];
        db::CloseIndexFile(db::Loaded.KeyFiles[fields[i]]);
      }
    }
    SetKeyBuildOnePassBytesForTest(0);
    db::CloseRecordFile(source);
  }
}

}  // namespace
}  // namespace koru::workbench
