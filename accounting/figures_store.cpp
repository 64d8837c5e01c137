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
  for (int f = 1; f <= db::FieldCount; ++f) {
    const db::FieldDef& field = db::FieldList[f];
    if (field.KeyKind == db::kNotKey) continue;
    if (db::BuildKey(db::CurrentRecord + field.Offset, field) !=
        db::BuildKey(db::SavedRecord + field.Offset, field)) {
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
  std::memset(db::CurrentRecord, 0, db::kRecordStatusBytes);
  db::WriteRecord(db::DataFile, db::CurrentRecordNumber, db::CurrentRecord);
  std::memcpy(db::SavedRecord, db::CurrentRecord, db::kRecordBufferBytes);
  pendingCommit = true;
}

void CommitFigures() {
  if (!pendingCommit) return;
  pendingCommit = false;
  db::FlushRecordFile(db::DataFile);
}

}  // namespace koru::accounting
