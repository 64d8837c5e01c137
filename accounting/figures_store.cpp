#include "accounting/figures_store.h"

#include <cassert>
#include <cstring>

#include "dbengine/database.h"
#include "dbengine/definition.h"
#include "dbengine/field_types.h"
#include "dbengine/record_file.h"
#include "workbench/store_record.h"

namespace koru::accounting {

namespace db = koru::dbengine;

namespace {

bool pendingCommit = false;

bool KeysUnchanged() {
  for (int f = 1; f <= db::Loaded.FieldCount; ++f) {
    const db::FieldDef& field = db::Loaded.FieldList[f];
    if (field.KeyKind == db::kNotKey) continue;
    if (db::BuildKey(db::Loaded.CurrentRecord + field.Offset, field) !=
        db::BuildKey(db::Loaded.SavedRecord + field.Offset, field)) {
      return false;
    }
  }
  return true;
}

}  // namespace

void StoreFigures() {
  assert(db::Loaded.DatabaseOpen && db::Loaded.CurrentRecordNumber >= 1 &&
         db::Loaded.CurrentRecordNumber < db::Loaded.DataFile.RecordCount);
  if (!KeysUnchanged()) {
    workbench::StoreRecord(false, false);
    return;
  }
  std::memset(db::Loaded.CurrentRecord, 0, db::kRecordStatusBytes);
  db::WriteRecord(db::Loaded.DataFile, db::Loaded.CurrentRecordNumber, db::Loaded.CurrentRecord);
  std::memcpy(db::Loaded.SavedRecord, db::Loaded.CurrentRecord, db::kRecordBufferBytes);
  pendingCommit = true;
}

void CommitFigures() {
  if (!pendingCommit) return;
  pendingCommit = false;
  db::FlushRecordFile(db::Loaded.DataFile);
}

}  // namespace koru::accounting
