#include "workbench/database_switch.h"

#include <cassert>
#include <cstring>

#include "dbengine/database.h"
#include "platform/system.h"
#include "screen/messages.h"
#include "workbench/navigation.h"

namespace koru::workbench {

namespace db = koru::dbengine;

void SaveLoadedDatabase(SavedDatabase& saved) {
  assert(db::Loaded.DatabaseOpen);
  saved.base = db::DatabaseName;
  saved.showStatusLine = db::ShowStatusLine;
  std::memcpy(saved.current.data(), db::CurrentRecord, db::kRecordBufferBytes);
  std::memcpy(saved.saved.data(), db::SavedRecord, db::kRecordBufferBytes);
  std::memcpy(saved.blank.data(), db::BlankRecord, db::kRecordBufferBytes);
  saved.recordNumber = db::CurrentRecordNumber;
  saved.orderField = db::OrderField;
  saved.screen = db::CurrentScreen;
  // Already held by this process (it is open), so this only counts.
  saved.claim.Claim(saved.base);
}

bool SwitchToDatabase(const PString& base, std::uint8_t key) {
  db::CloseDatabase();
  if (!db::LoadDefinition(base, false) || !db::OpenDatabase()) return false;
  // A key that is not a key field of this database orders by record number.
  const bool keyField =
      key >= 1 && key <= db::FieldCount && db::FieldList[key].KeyKind != db::kNotKey;
  db::OrderField = keyField ? key : 0;
  return true;
}

void RestoreLoadedDatabase(const SavedDatabase& saved) {
  db::CloseDatabase();
  if (!db::LoadDefinition(saved.base, saved.showStatusLine) || !db::OpenDatabase()) {
    screen::PressAnyKey("Fatal error: database " + saved.base + " could not be reopened");
    platform::EndProgram(kReopenFailedExitCode);
  }
  db::OrderField = saved.orderField;
  GoToRecord(saved.recordNumber, false);
  std::memcpy(db::CurrentRecord, saved.current.data(), db::kRecordBufferBytes);
  std::memcpy(db::SavedRecord, saved.saved.data(), db::kRecordBufferBytes);
  std::memcpy(db::BlankRecord, saved.blank.data(), db::kRecordBufferBytes);
}

}  // namespace koru::workbench
