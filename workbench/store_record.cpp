#include "workbench/store_record.h"

#include <cassert>
#include <cstring>

#include "dbengine/database.h"
#include "dbengine/definition.h"
#include "dbengine/engine.h"
#include "dbengine/field_types.h"
#include "dbengine/index_file.h"
#include "dbengine/record_file.h"
#include "workbench/navigation.h"

namespace koru::workbench {

namespace db = koru::dbengine;

void StoreRecord(bool newRecord, bool show) {
  assert(db::Loaded.DatabaseOpen);
  // The old record's removal, the new record and all its keys are one
  // commit: a kill at any moment leaves the record as it was or as stored.
  db::BeginUpdate();
  if (!newRecord) RemoveCurrentRecord();
  std::memset(db::Loaded.CurrentRecord, 0, db::kRecordStatusBytes);
  std::int32_t n = 0;
  db::AddRecord(db::Loaded.DataFile, n, db::Loaded.CurrentRecord);
  db::Loaded.CurrentRecordNumber = n;
  db::FlushRecordFile(db::Loaded.DataFile);
  for (int f = 1; f <= db::Loaded.FieldCount; ++f) {
    const db::FieldDef& field = db::Loaded.FieldList[f];
    if (field.KeyKind == db::kNotKey) continue;
    PString key = db::BuildKey(db::Loaded.CurrentRecord + field.Offset, field);
    db::InsertKey(db::Loaded.KeyFiles[f], n, key);
    db::FlushIndexFile(db::Loaded.KeyFiles[f]);
  }
  db::CommitUpdate();
  GoToRecord(n, show);
}

void RemoveRecord(std::int32_t n, const std::uint8_t* keysFrom) {
  if (n < 1 || n >= db::FileLength(db::Loaded.DataFile)) return;
  for (int f = 1; f <= db::Loaded.FieldCount; ++f) {
    const db::FieldDef& field = db::Loaded.FieldList[f];
    if (field.KeyKind == db::kNotKey) continue;
    PString key = db::BuildKey(keysFrom + field.Offset, field);
    std::int32_t entry = n;
    db::RemoveKey(db::Loaded.KeyFiles[f], entry, key);
  }
  db::DeleteRecord(db::Loaded.DataFile, n);
}

void RemoveCurrentRecord() {
  if (db::Loaded.RecordsInUse <= 0) return;
  RemoveRecord(db::Loaded.CurrentRecordNumber, db::Loaded.SavedRecord);
}

void FlushDatabase() {
  for (int f = 1; f <= db::Loaded.FieldCount; ++f) {
    if (db::Loaded.FieldList[f].KeyKind != db::kNotKey) db::FlushIndexFile(db::Loaded.KeyFiles[f]);
  }
  db::FlushRecordFile(db::Loaded.DataFile);
}

}  // namespace koru::workbench
