#include "accounting/database_switch.h"

#include <cassert>

#include "dbengine/catalogue.h"
#include "dbengine/definition.h"
#include "dbengine/field_types.h"
#include "dbengine/layouts.h"
#include "platform/system.h"
#include "screen/convert.h"
#include "screen/messages.h"
#include "workbench/navigation.h"

namespace koru::accounting {

namespace db = koru::dbengine;

namespace {

constexpr int kAccountTitleKey = db::AccountRecord::kTitleField;

}  // namespace

bool SwitchToAccounts(DatabaseSwitch& sw, const PString& outOfMemory) {
  // Checked before anything is allocated or closed, so a refusal leaves the open database as it
  // was.
  if (platform::LargestFreeBlock() < sizeof(workbench::SavedDatabase)) {
    screen::PressAnyKey(outOfMemory);
    return false;
  }
  sw.kept = std::make_unique<workbench::SavedDatabase>();
  workbench::SaveLoadedDatabase(*sw.kept);
  sw.accountsOpen =
      workbench::SwitchToDatabase(db::DatabaseBaseName(db::kAccountsDatabase), kAccountTitleKey);
  return true;
}

void SwitchBack(DatabaseSwitch& sw) {
  sw.accountsOpen = false;
  workbench::RestoreLoadedDatabase(*sw.kept);
  // A kept screen number below 1 falls back to the first screen.
  workbench::ShowScreen(sw.kept->screen >= 1 ? sw.kept->screen : 1);
}

PString AccountTitleKey(const PString& title) {
  assert(db::Loaded.DatabaseName == db::DatabaseBaseName(db::kAccountsDatabase));
  const db::FieldDef& field = db::Loaded.FieldList[kAccountTitleKey];
  std::uint8_t value[256] = {};
  db::StorePString(value, title, field.Size - 1);
  return db::BuildKey(value, field);
}

PString TrimBlanks(const PString& text) {
  return screen::StripTrailing(screen::StripLeading(text, ' '), ' ');
}

}  // namespace koru::accounting
