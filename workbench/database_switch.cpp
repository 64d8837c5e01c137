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
  saved.base = db::Loaded.DatabaseName;
  saved.showStatusLine = db::Loaded.ShowStatusLine;
  std::memcpy(saved.current.data(), db::Loaded.CurrentRecord, db::kRecordBufferBytes);
  std::memcpy(saved.saved.data(), db::Loaded.SavedRecord, db::kRecordBufferBytes);
  std::memcpy(saved.blank.data(), db::Loaded.BlankRecord, db::kRecordBufferBytes);
  saved.recordNumber = db::Loaded.CurrentRecordNumber;
  saved.orderField = db::Loaded.OrderField;
  saved.screen = db::Loaded.CurrentScreen;
  // Already held by this process (it is open), so this only counts.
  saved.claim.Claim(saved.base);
}

bool SwitchToDatabase(const PString& base, std::uint8_t key) {
  db::CloseDatabase();
  if (!db::LoadDefinition(base, false) || !db::OpenDatabase()) return false;
  // A key that is not a key field of this database orders by record number.
  const bool keyField =
      key >= 1 && key <= db::Loaded.FieldCount && db::Loaded.FieldList[key].KeyKind != db::kNotKey;
  db::Loaded.OrderField = keyField ? key : 0;
  return true;
}

void RestoreLoadedDatabase(const SavedDatabase& saved) {
  db::CloseDatabase();
  if (!db::LoadDefinition(saved.base, saved.showStatusLine) || !db::OpenDatabase()) {
    screen::PressAnyKey("Fatal error: database " + saved.base + " could not be reopened");
    platform::EndProgram(kReopenFailedExitCode);
  }
  db::Loaded.OrderField = saved.orderField;
  GoToRecord(saved.recordNumber, false);
  std::memcpy(db::Loaded.CurrentRecord, saved.current.data(), db::kRecordBufferBytes);
  std::memcpy(db::Loaded.SavedRecord, saved.saved.data(), db::kRecordBufferBytes);
  std::memcpy(db::Loaded.BlankRecord, saved.blank.data(), db::kRecordBufferBytes);
}

}  // namespace koru::workbench
