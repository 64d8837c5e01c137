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
#include "dbengine/index_file.h"
#include "dbengine/record_file.h"
#include "platform/headless.h"

namespace koru::exchange::check_testing {

// Copies the shipped definition of base into the current directory.
inline void InstallDefinition(const std::string& base) {
  std::filesystem::copy_file(std::string(KORU_DEFINITIONS_DIR) + "/" + base + ".DBD", base + ".DBD",
                             std::filesystem::copy_options::overwrite_existing);
}

// Creates KORUPHON in the current directory with one record per name (record
// numbers 1, 2, 3 ...), its name key in KORUPHON.K01, then deletes the
// records numbered in `deleted` (keys removed, records on the free chain).
inline void MakePhonebook(const std::vector<std::string>& names,
                          const std::vector<std::int32_t>& deleted = {}) {
  using namespace dbengine;
  InstallDefinition("KORUPHON");
  platform::HeadlessSession session;
  struct ShowMessage {
    platform::HeadlessSession& s;
    ~ShowMessage() {
      if (std::uncaught_exceptions() > 0) ADD_FAILURE() << "stopped at: " << s.RowTrimmed(24);
    }
  } show{session};
  InitRecordLayer();
  InitDatabaseLayer();
  ASSERT_TRUE(LoadDefinition("KORUPHON", false));
  ASSERT_TRUE(CreateDatabase());
  ASSERT_TRUE(OpenDatabase());
  BeginUpdate();
  for (const std::string& name : names) {
    std::memcpy(CurrentRecord, BlankRecord, DataRecordLength);
    StorePString(CurrentRecord + FieldList[1].Offset, name, FieldList[1].Width);
    std::int32_t n = 0;
    AddRecord(DataFile, n, CurrentRecord);
    PString key = BuildKey(CurrentRecord + FieldList[1].Offset, FieldList[1]);
    InsertKey(KeyFiles[1], n, key);
    ASSERT_TRUE(EngineOK) << name;
  }
  for (std::int32_t n : deleted) {
    ReadRecord(DataFile, n, CurrentRecord);
    PString key = BuildKey(CurrentRecord + FieldList[1].Offset, FieldList[1]);
    RemoveKey(KeyFiles[1], n, key);
    ASSERT_TRUE(EngineOK) << n;
    DeleteRecord(DataFile, n);
  }
  CommitUpdate();
  CloseDatabase();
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
