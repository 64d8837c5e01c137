#include "workbench/keys_order.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "dbengine/database.h"
#include "dbengine/definition.h"
#include "dbengine/index_file.h"
#include "dbengine/record_file.h"
#include "platform/system.h"
#include "screen/convert.h"
#include "screen/menus.h"
#include "screen/messages.h"
#include "workbench/find.h"
#include "workbench/key_build.h"
#include "workbench/navigation.h"
#include "workbench/progress.h"
#include "workbench/scope_guard.h"

namespace koru::workbench {

namespace db = koru::dbengine;
namespace scr = koru::screen;

namespace {

// The field name between double quotes, trailing blanks removed.
PString QuotedName(int f) {
  return "\"" + scr::StripTrailing(db::FieldName(db::Loaded.FieldList[f]), ' ') + "\"";
}

PString KeyFileName(int f) {
  return db::DatabaseFileName(db::Loaded.DatabaseName, db::DatabaseFile::kKey, f);
}

// Shows each record on the form while a key file is built from it.
void ShowBuiltRecord(std::int32_t n, const std::uint8_t* record) {
  std::copy(record, record + db::Loaded.DataRecordLength, db::Loaded.CurrentRecord);
  db::Loaded.CurrentRecordNumber = n;
  ShowProgress();
}

// How building a new key file for field f ended.
enum class NewKey { kBuilt, kBuildFailed, kNotSaved };

// Creates and builds the key file of field f and records the key in the
// definition. The new key file is erased on every return but the one that
// records it.
NewKey BuildNewKey(int f) {
  db::FieldDef& field = db::Loaded.FieldList[f];
  db::IndexFile& index = db::Loaded.KeyFiles[f];
  db::CreateIndexFile(index, KeyFileName(f), field.Width, true);
  AtScopeExit eraseNew([&index] { db::EraseIndexFile(index); });
  scr::ShowHelpLine("Creating new index file -- DO NOT INTERRUPT!");
  const std::vector<std::int32_t> failed =
      BuildKeyFile(db::Loaded.DataFile, {f}, KeyNumbering::kAsInFile, &ShowBuiltRecord);
  if (!failed.empty()) {
    scr::PressAnyKey("Error creating index, possibly insufficient disk space");
    return NewKey::kBuildFailed;
  }
  db::FlushIndexFile(index);
  field.KeyKind = db::kDuplicateKey;
  if (!db::SaveDefinition(db::Loaded.DatabaseName)) {
    field.KeyKind = db::kNotKey;
    return NewKey::kNotSaved;
  }
  eraseNew.Dismiss();
  return NewKey::kBuilt;
}

}  // namespace

bool AddKeyField(int f, bool choose) {
  if (db::KeyFieldCount() >= kMaxKeyFields) {
    scr::PressAnyKey("Maximum number of keys have already been defined for this database");
    return false;
  }
  if (choose) f = ChooseField();
  if (f < 1 || f > db::Loaded.FieldCount) return false;
  db::FieldDef& field = db::Loaded.FieldList[f];
  if (field.KeyKind != db::kNotKey) {
    scr::PressAnyKey("Selected field " + QuotedName(f) + " is already a key field");
    return false;
  }
  const std::uint64_t needed =
      static_cast<std::uint64_t>(db::UsedRecords(db::Loaded.DataFile)) * field.Size * 2u;
  if (needed > platform::FreeDiskSpace()) {
    scr::PressAnyKey("Insufficient disk space to add new key");
    return false;
  }

  switch (BuildNewKey(f)) {
    case NewKey::kBuildFailed:
      scr::CheckIOError(false);
      GoToRecord(db::Loaded.CurrentRecordNumber, true);
      return false;
    case NewKey::kNotSaved:
      scr::CheckIOError(false);
      FirstRecord(true);
      return false;
    case NewKey::kBuilt:
      break;
  }
  FirstRecord(true);
  return true;
}

bool RemoveKeyField(int f, bool choose) {
  if (db::KeyFieldCount() == 0) {
    scr::PressAnyKey("No keys have been defined for this database");
    return false;
  }
  if (choose) f = ChooseField();
  if (f < 1 || f > db::Loaded.FieldCount) return false;
  db::FieldDef& field = db::Loaded.FieldList[f];
  if (field.KeyKind == db::kNotKey) {
    scr::PressAnyKey("Selected field " + QuotedName(f) + " is not a key field");
    return false;
  }
  if (field.KeyKind == db::kUniqueKey) {
    scr::PressAnyKey("Selected field is a unique key and cannot be removed");
    return false;
  }
  if (!scr::AskYesNo("Are you sure you want to remove " + QuotedName(f) + " as a key field?")) {
    return false;
  }
  field.KeyKind = db::kNotKey;
  if (!db::SaveDefinition(db::Loaded.DatabaseName)) {
    field.KeyKind = db::kDuplicateKey;
    return false;
  }
  db::EraseIndexFile(db::Loaded.KeyFiles[f]);
  if (scr::CheckIOError(false)) scr::PressAnyKey("Error erasing key file " + KeyFileName(f));
  if (db::Loaded.OrderField == f) db::Loaded.OrderField = 0;
  FirstRecord(true);
  return true;
}

void KeyCommand() {
  switch (scr::PickFromList("KEY OPTIONS", {"Add new key", "Remove key"}, 45, 16)) {
    case 1:
      AddKeyField(0, true);
      break;
    case 2:
      RemoveKeyField(0, true);
      break;
    default:
      break;
  }
}

void OrderCommand() {
  const int option =
      scr::PickFromList("ORDER OPTIONS", {"Sequential order", "Key field order"}, 50, 16);
  if (option == 1) {
    if (db::Loaded.OrderField != 0) {
      db::Loaded.OrderField = 0;
      FirstRecord(true);
    }
    return;
  }
  if (option != 2) return;
  const int f = ChooseField();
  if (f == 0 || f == db::Loaded.OrderField) return;
  if (db::Loaded.FieldList[f].KeyKind != db::kNotKey) {
    db::Loaded.OrderField = static_cast<std::uint8_t>(f);
    FirstRecord(true);
    return;
  }
  if (db::KeyFieldCount() >= kMaxKeyFields) {
    scr::PressAnyKey("Maximum number of keys already defined for this database");
    return;
  }
  if (scr::AskYesNo(QuotedName(f) + " is not a key field, Ok to add as a key?") &&
      AddKeyField(f, false)) {
    db::Loaded.OrderField = static_cast<std::uint8_t>(f);
    FirstRecord(true);
  }
}

}  // namespace koru::workbench
