#include "accounting/database_switch.h"

#include <cstring>

#include "dbengine/database.h"
#include "dbengine/definition.h"
#include "dbengine/field_types.h"
#include "dbengine/layouts.h"
#include "platform/system.h"
#include "screen/convert.h"
#include "screen/messages.h"
#include "workbench/database_menu.h"

namespace koru::accounting {

namespace db = koru::dbengine;

namespace {

constexpr int kAccountTitleKey = db::AccountRecord::kTitleField;

// Loads the definition of database 1-7 and opens it; false when either
// fails (the message has been shown).
bool LoadAndOpen(int database, bool showStatus) {
  return db::LoadDefinition(db::DatabaseBaseName(database), showStatus) && db::OpenDatabase();
}

}  // namespace

bool SwitchToAccounts(DatabaseSwitch& sw, int database, const PString& outOfMemory) {
  if (platform::LargestFreeBlock() < 3 * db::kRecordBufferBytes) {
    screen::PressAnyKey(outOfMemory);
    return false;
  }
  sw.database = database;
  sw.screen = db::CurrentScreen;
  sw.recordNumber = db::CurrentRecordNumber;
  sw.order = db::OrderField;
  sw.showStatus = db::ShowStatusLine;
  sw.current.assign(db::CurrentRecord, db::CurrentRecord + db::kRecordBufferBytes);
  sw.saved.assign(db::SavedRecord, db::SavedRecord + db::kRecordBufferBytes);
  sw.blank.assign(db::BlankRecord, db::BlankRecord + db::kRecordBufferBytes);

  db::CloseDatabase();
  sw.accountsOpen = LoadAndOpen(db::kAccountsDatabase, false);
  if (sw.accountsOpen) db::OrderField = kAccountTitleKey;
  return true;
}

void SwitchBack(DatabaseSwitch& sw) {
  if (sw.accountsOpen) db::CloseDatabase();
  sw.accountsOpen = false;
  if (!LoadAndOpen(sw.database, sw.showStatus)) {
    screen::PressAnyKey("Fatal error: database " + db::DatabaseBaseName(sw.database) +
                        " could not be reopened");
    platform::EndProgram(kReopenFailedExitCode);
  }
  db::OrderField = sw.order;
  workbench::GoToRecord(sw.recordNumber, false);
  std::memcpy(db::CurrentRecord, sw.current.data(), db::kRecordBufferBytes);
  std::memcpy(db::SavedRecord, sw.saved.data(), db::kRecordBufferBytes);
  std::memcpy(db::BlankRecord, sw.blank.data(), db::kRecordBufferBytes);
  sw.current.clear();
  sw.saved.clear();
  sw.blank.clear();
  workbench::ShowScreen(sw.screen >= 1 ? sw.screen : 1);
}

PString AccountTitleKey(const PString& title) {
  const db::FieldDef& field = db::FieldList[kAccountTitleKey];
  std::uint8_t value[db::kRecordBufferBytes] = {};
  db::StorePString(value, title, field.Size - 1);
  return db::BuildKey(value, field);
}

PString TrimBlanks(const PString& text) {
  return screen::StripTrailing(screen::StripLeading(text, ' '), ' ');
}

}  // namespace koru::accounting
