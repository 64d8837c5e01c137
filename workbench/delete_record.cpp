#include "workbench/delete_record.h"

#include <cstdint>
#include <cstring>

#include "dbengine/database.h"
#include "dbengine/definition.h"
#include "dbengine/engine.h"
#include "dbengine/field_types.h"
#include "dbengine/index_file.h"
#include "dbengine/record_file.h"
#include "screen/messages.h"
#include "workbench/navigation.h"
#include "workbench/store_record.h"

namespace koru::workbench {

namespace db = koru::dbengine;

namespace {

// Shows, after an interactive delete in key order, the record whose entry
// followed the deleted one; the last record when there is none. The entries
// with the deleted key and a lower record number came before it and are
// passed over.
void ShowFollowingInKeyOrder(std::int32_t deleted) {
  const db::FieldDef& field = db::Loaded.FieldList[db::Loaded.OrderField];
  db::IndexFile& index = db::Loaded.KeyFiles[db::Loaded.OrderField];
  PString key = db::BuildKey(db::Loaded.CurrentRecord + field.Offset, field);
  const PString wanted = key.substr(0, index.KeyLength);
  std::int32_t n = 0;
  bool onEntry = db::FindKeyAtLeast(index, n, key);
  std::int32_t steps = db::FileLength(db::Loaded.DataFile);
  while (onEntry && key == wanted &&
         static_cast<std::uint32_t>(n) < static_cast<std::uint32_t>(deleted) && steps-- > 0) {
    onEntry = db::NextEntry(index, n, key);
  }
  if (onEntry) {
    GoToRecord(n, true);
  } else {
    LastRecord(true);
  }
}

}  // namespace

void DeleteCurrentRecord() {
  if (db::Loaded.RecordsInUse <= 0) return;
  const std::int32_t deleted = db::Loaded.CurrentRecordNumber;
  if (deleted < 1 || deleted >= db::FileLength(db::Loaded.DataFile)) return;
  if (!screen::AskYesNo("Are you sure you want to delete this record?")) return;
  // The keys and the record go in one commit.
  db::BeginUpdate();
  RemoveRecord(deleted, db::Loaded.CurrentRecord);
  FlushDatabase();
  db::CommitUpdate();

  if (db::UsedRecords(db::Loaded.DataFile) <= 0) {
    std::memcpy(db::Loaded.CurrentRecord, db::Loaded.BlankRecord, db::kRecordBufferBytes);
    std::memcpy(db::Loaded.SavedRecord, db::Loaded.BlankRecord, db::kRecordBufferBytes);
    db::Loaded.CurrentRecordNumber = 0;
    ShowScreen(1);
  } else if (db::Loaded.OrderField != 0) {
    ShowFollowingInKeyOrder(deleted);
  } else if (NextRecord(false)) {
    ShowScreen(db::Loaded.CurrentScreen);
  } else {
    LastRecord(true);
  }
}

}  // namespace koru::workbench
