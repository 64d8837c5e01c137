// Helpers for the check and backup tests: a phonebook with records made through the
// engine, in the current directory.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "dbengine/database.h"
#include "dbengine/definition.h"
#include "dbengine/engine.h"
#include "dbengine/field_types.h"
#include "dbengine/globals.h"
#include "dbengine/index_file.h"
#include "dbengine/record_file.h"
#include "platform/headless.h"

namespace koru::exchange::check_testing {

// Copies the shipped definition of base into the current directory.
inline void InstallDefinition(const std::string& base) {
  std::filesystem::copy_file(std::string(KORU_DEFINITIONS_DIR) + "/" + base + ".DBD", base + ".DBD",
                             std::filesystem::copy_options::overwrite_existing);
}

// Creates the database base in the current directory from its shipped
// definition, with one record per row (record numbers 1, 2, 3 ...): row[i]
// is the text of field i + 1 (text fields only), and an entry in every key
// file. Then deletes the records numbered in `deleted` (keys removed,
// records on the free chain).
inline void MakeDatabase(const std::string& base, const std::vector<std::vector<std::string>>& rows,
                         const std::vector<std::int32_t>& deleted = {}) {
  using namespace dbengine;
  InstallDefinition(base);
  platform::HeadlessSession session;
  struct ShowMessage {
    platform::HeadlessSession& s;
    ~ShowMessage() {
      if (std::uncaught_exceptions() > 0) ADD_FAILURE() << "stopped at: " << s.RowTrimmed(24);
    }
  } show{session};
  InitRecordLayer();
  InitDatabaseLayer();
  ASSERT_TRUE(LoadDefinition(base, false));
  ASSERT_TRUE(CreateDatabase());
  ASSERT_TRUE(OpenDatabase());
  auto forEachKey = [](std::int32_t n, bool insert) {
    for (int f = 1; f <= Loaded.FieldCount; ++f) {
      if (Loaded.FieldList[f].KeyKind == kNotKey) continue;
      PString key =
          BuildKey(Loaded.CurrentRecord + Loaded.FieldList[f].Offset, Loaded.FieldList[f]);
      if (insert) {
        InsertKey(Loaded.KeyFiles[f], n, key);
      } else {
        RemoveKey(Loaded.KeyFiles[f], n, key);
      }
      ASSERT_TRUE(EngineOK) << "record " << n << " field " << f;
    }
  };
  BeginUpdate();
  for (const std::vector<std::string>& row : rows) {
    std::memcpy(Loaded.CurrentRecord, Loaded.BlankRecord, Loaded.DataRecordLength);
    for (std::size_t i = 0; i < row.size(); ++i) {
      const FieldDef& field = Loaded.FieldList[i + 1];
      StorePString(Loaded.CurrentRecord + field.Offset, row[i], field.Width);
    }
    std::int32_t n = 0;
    AddRecord(Loaded.DataFile, n, Loaded.CurrentRecord);
    forEachKey(n, true);
  }
  for (std::int32_t n : deleted) {
    ReadRecord(Loaded.DataFile, n, Loaded.CurrentRecord);
    forEachKey(n, false);
    DeleteRecord(Loaded.DataFile, n);
  }
  CommitUpdate();
  CloseDatabase();
}

// The phonebook with one record per name.
inline void MakePhonebook(const std::vector<std::string>& names,
                          const std::vector<std::int32_t>& deleted = {}) {
  std::vector<std::vector<std::string>> rows;
  for (const std::string& name : names) rows.push_back({name});
  MakeDatabase("KORUPHON", rows, deleted);
}

// Names "Name 01" ... for count records.
inline std::vector<std::string> Names(int count) {
  std::vector<std::string> names;
  for (int i = 1; i <= count; ++i) {
    names.push_back("Person" + std::string(i < 10 ? "0" : "") + std::to_string(i) + " Smith");
  }
  return names;
}

}  // namespace koru::exchange::check_testing
