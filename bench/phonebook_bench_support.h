// What the benchmarks that print or walk a generated phonebook share: the
// median of the runs, a file read back whole, the program's services started
// on the headless console, and a phonebook of generated names.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dbengine/database.h"
#include "dbengine/definition.h"
#include "dbengine/engine.h"
#include "dbengine/field_types.h"
#include "dbengine/index_file.h"
#include "dbengine/layouts.h"
#include "dbengine/record_file.h"
#include "platform/headless.h"
#include "screen/menus.h"
#include "screen/settings.h"
#include "shell/wiring.h"

namespace koru::bench {

inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The whole file as text, byte for byte; empty when it cannot be read.
inline std::string ReadWholeFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The delivered settings, the menus, the engine and every hook, as the
// program starts them.
inline void StartServices() {
  screen::Settings = screen::DeliveredSettings();
  screen::InitMenuState();
  screen::Errors.CriticalError = 0;
  screen::Errors.EngineError = 0;
  dbengine::InitRecordLayer();
  dbengine::InitDatabaseLayer();
  shell::InstallHooks();
}

// Stores text, blank-filled to width, as the field's length-prefixed value.
inline void StoreText(std::uint8_t* record, int offset, int width, std::string text) {
  text.resize(static_cast<std::size_t>(width), ' ');
  dbengine::StorePString(record + offset, text, width);
}

// Writes KORUPHON with `records` names (in a scrambled order) into the
// current directory, from the definition the build made.
inline void SeedPhonebook(int records) {
  namespace db = dbengine;
  using N = db::NameRecord;
  platform::HeadlessSession s;
  StartServices();
  std::filesystem::copy_file(std::string(KORU_DEFINITIONS_DIR) + "/KORUPHON.DBD", "KORUPHON.DBD");
  db::LoadDefinition("KORUPHON", false);
  db::CreateDatabase();
  db::OpenDatabase();
  for (int i = 0; i < records; ++i) {
    std::uint8_t* r = db::Loaded.CurrentRecord;
    std::memcpy(r, db::Loaded.BlankRecord, db::kRecordBufferBytes);
    StoreText(r, N::kName, 30, "Name" + std::to_string(100000 + (i * 7919) % records));
    StoreText(r, N::kAddress1, 30, std::to_string(i) + " Long Street");
    StoreText(r, N::kCity, 20, "Springfield");
    StoreText(r, N::kState, 2, "IL");
    StoreText(r, N::kZip, 10, "62704");
    StoreText(r, N::kComment1, 30, "a comment line");
    std::int32_t n = 0;
    db::AddRecord(db::Loaded.DataFile, n, r);
    for (int f = 1; f <= db::Loaded.FieldCount; ++f) {
      const db::FieldDef& field = db::Loaded.FieldList[f];
      if (field.KeyKind == db::kNotKey) continue;
      PString key = db::BuildKey(r + field.Offset, field);
      db::InsertKey(db::Loaded.KeyFiles[f], n, key);
    }
  }
  db::CloseDatabase();
}

}  // namespace koru::bench
